#!/usr/bin/env python3
"""Whole-process benchmark of vorrandel against a floor and common peers.

Every measurement runs the real programs as whole processes, side by side in
one run: the rounds are interleaved (tool A, tool B, ..., then again, in
an order shuffled afresh each round), the folders are made before each run
and removed after it outside the timed span, and every result is checked
(each folder renamed exactly once to the prefix followed by its old name,
exit status 0, nothing on standard error). A wrong result stops the
benchmark with exit status 1.

This script builds only what it needs from bench/: the floor program
(bench/floor.cpp, compiled with $CXX or c++ into build/bench/). It builds
vorrandel only when --build is given, which runs `cmake --workflow --preset
release` first; otherwise the binary is taken from --binary (default
build/release/vorrandel).

Full run (about ten minutes):  python3 bench/bench.py --build
Smoke check for CI:            python3 bench/bench.py --smoke --binary PATH
The smoke check makes a few hundred folders, runs only vorrandel and the
floor, times nothing, and exits non-zero when a result is wrong.

--compare NAME=PATH adds another vorrandel binary (an older build, say) to
every measurement, so that before and after are measured in the same run.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(REPO, "bench")

PREFIX = "x"
# 'é!' repeated: cleaning drops every byte of it. 89,478,485 copies of these
# three bytes are 256 MiB less one byte; there is no line feed.
DROPPED_UNIT = "é!".encode()
DROPPED_COPIES = 89_478_485
DROPPED_BYTES = len(DROPPED_UNIT) * DROPPED_COPIES
DROPPED_LABEL = "256 MiB dropped line"
# Random bytes (line feeds made into 'a'): about a quarter of them are kept,
# so that the test of each byte cannot be predicted.
MIXED_BYTES = 64 * 2**20
MIXED_LABEL = "64 MiB mixed line"
ALLOWED = (b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
           b"-_ ")

SCALE_ROUNDS = {1_000: 31, 10_000: 9, 100_000: 13}
START_ROUNDS = 31
# The shell loop starts one mv process per folder: it takes part in the first
# rounds only, and only up to 10,000 folders.
SLOW_ROUNDS = 3
SLOW_MAX_N = 10_000
CLEAN_ROUNDS = 7
MEMORY_ROUNDS = 3
SMOKE_N = 300

# Targets, as ratios and sizes.
FLOOR_RATIO_TARGET = 1.05
FLAT_TARGET = 1.25
FOLDERS_RSS_TARGET_MIB = 32
LINE_RSS_TARGET_MIB = 16

RULE = "_" * 74
EMPTY_RUN_TRANSCRIPT = "\n".join([
    "Vorrandel v1 (23-04-2020)", RULE, "",
    "Write this in front of all folder names (space a-z A-Z 0-9 _ - allowed): ",
    "", "They will be named like this:", RULE, "", RULE, "",
    "You can not undo this! To abort, press CTRL+C or close this window.", "",
    "Press ENTER to confirm...", ""
])


class WrongResult(Exception):
    pass


class Tool:
    """One program under test. `vorrandel` marks our own binaries, which
    read the prefix and the confirmation from standard input."""

    def __init__(self, name, argv, stdinPath, vorrandel=False, maxN=None,
                 rounds=None):
        self.name = name
        self.argv = argv
        self.stdinPath = stdinPath
        self.vorrandel = vorrandel
        self.maxN = maxN
        self.rounds = rounds


class Run:
    def __init__(self, seconds, cpu, round=0):
        self.seconds = seconds
        self.cpu = cpu
        self.round = round


def progress(text):
    sys.stderr.write("\r" + text + " " * 8)
    sys.stderr.flush()


def folderNames(n):
    """d000001 ... made in a shuffled (but fixed) order, so that the
    directory does not list them sorted."""
    names = ["d%06d" % i for i in range(1, n + 1)]
    random.Random(n).shuffle(names)
    return names


def makeFolders(path, names):
    os.mkdir(path)
    for name in names:
        os.mkdir(os.path.join(path, name))


def spawn(argv, cwd, stdinPath, stdoutPath, stderrPath):
    """Runs argv in cwd as one process. Returns (wall seconds, exit status,
    user+system seconds), timed from just before the spawn to the reaped
    exit. (Its ru_maxrss is not used: a child spawned from this process
    inherits this process's high-water mark.)"""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, stdinPath, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdoutPath,
         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, stderrPath,
         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    back = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        seconds = time.perf_counter() - start
    finally:
        os.chdir(back)
    return (seconds, os.waitstatus_to_exitcode(status),
            usage.ru_utime + usage.ru_stime)


def peakKib(argv, cwd, stdinPath, work):
    """Runs argv under GNU time, whose own small process starts it, and
    returns (exit status, peak resident KiB, standard error)."""
    report = os.path.join(work, "peak")
    errPath = os.path.join(work, "stderr")
    _, status, _ = spawn(["/usr/bin/time", "-o", report, "-f", "%M"] + argv,
                         cwd, stdinPath, os.devnull, errPath)
    with open(report) as text:
        lines = text.read().split()
    with open(errPath, "rb") as err:
        errors = err.read()
    return status, int(lines[-1]), errors


def checkRenamed(tool, path, names, status, errors):
    problems = []
    if status != 0:
        problems.append("exit status %d" % status)
    if errors:
        problems.append("standard error: %r" % errors[:200])
    found = sorted(os.listdir(path))
    wanted = sorted(PREFIX + name for name in names)
    if found != wanted:
        missing = sorted(set(wanted) - set(found))[:3]
        extra = sorted(set(found) - set(wanted))[:3]
        problems.append("folders differ: missing %s, unexpected %s" %
                        (missing, extra))
    if problems:
        raise WrongResult("%s with %d folders: %s" %
                          (tool.name, len(names), "; ".join(problems)))


def readErrors(errPath):
    with open(errPath, "rb") as err:
        return err.read()


def roundOrder(tools, r):
    """The tools of round r, in an order shuffled afresh each round (but the
    same in every run of the script), so that no tool always follows the
    same neighbour."""
    order = list(tools)
    random.Random(r).shuffle(order)
    return order


def runScale(tools, sizes, roundsFor, work, quiet=False):
    """Returns {(tool name, n): [Run, ...]}."""
    results = {}
    errPath = os.path.join(work, "stderr")
    path = os.path.join(work, "folders")
    for n in sizes:
        names = folderNames(n)
        active = [t for t in tools if t.maxN is None or n <= t.maxN]
        rounds = roundsFor(n)
        for r in range(rounds):
            for tool in roundOrder(active, r):
                if tool.rounds is not None and r >= tool.rounds:
                    continue
                makeFolders(path, names)
                seconds, status, cpu = spawn(tool.argv, path, tool.stdinPath,
                                             os.devnull, errPath)
                checkRenamed(tool, path, names, status, readErrors(errPath))
                shutil.rmtree(path)
                results.setdefault((tool.name, n), []).append(
                    Run(seconds, cpu, r))
            if not quiet:
                progress("%d folders: round %d of %d" % (n, r + 1, rounds))
    if not quiet:
        sys.stderr.write("\n")
    return results


def runStart(tools, work):
    """Each of our own programs in an empty folder: what a run costs before
    the first folder. Returns {tool name: [Run, ...]}."""
    ours = [t for t in tools if t.vorrandel or t.name == "floor"]
    path = os.path.join(work, "empty-start")
    os.mkdir(path)
    errPath = os.path.join(work, "stderr")
    results = {}
    for r in range(START_ROUNDS):
        for tool in roundOrder(ours, r):
            seconds, status, cpu = spawn(tool.argv, path, tool.stdinPath,
                                         os.devnull, errPath)
            checkRenamed(tool, path, [], status, readErrors(errPath))
            results.setdefault(tool.name, []).append(Run(seconds, cpu))
    os.rmdir(path)
    return results


def runFolderMemory(tools, n, work):
    """Peak resident size of each tool renaming n folders, the largest of a
    few interleaved runs. Returns {tool name: KiB}."""
    names = folderNames(n)
    path = os.path.join(work, "folders")
    active = [t for t in tools if t.maxN is None or n <= t.maxN]
    peaks = {}
    for r in range(MEMORY_ROUNDS):
        for tool in roundOrder(active, r):
            makeFolders(path, names)
            status, peak, errors = peakKib(tool.argv, path, tool.stdinPath,
                                           work)
            checkRenamed(tool, path, names, status, errors)
            shutil.rmtree(path)
            peaks[tool.name] = max(peaks.get(tool.name, 0), peak)
        progress("memory, %d folders: round %d of %d" %
                 (n, r + 1, MEMORY_ROUNDS))
    sys.stderr.write("\n")
    return peaks


def checkLineRun(binary, work, inputPath):
    """One untimed run on a line without a line feed, in an empty folder,
    with the output kept: nothing is there to preview or rename, so the
    transcript is the empty preview whatever the prefix."""
    path = os.path.join(work, "empty")
    os.makedirs(path, exist_ok=True)
    outPath = os.path.join(work, "transcript")
    errPath = os.path.join(work, "stderr")
    _, status, _ = spawn([binary], path, inputPath, outPath, errPath)
    with open(outPath, encoding="utf-8", errors="replace") as out:
        transcript = out.read()
    if (status != 0 or readErrors(errPath) or os.listdir(path) or
            transcript != EMPTY_RUN_TRANSCRIPT):
        raise WrongResult("%s on %s: status %d, transcript %r" %
                          (binary, inputPath, status, transcript[:300]))
    return path


def makeLines(work):
    """The lines to clean, each in a file: (label, path, the bytes a prefix
    keeps of it)."""
    dropped = os.path.join(work, "dropped-line")
    with open(dropped, "wb") as line:
        left = DROPPED_COPIES
        while left > 0:
            line.write(DROPPED_UNIT * min(left, 1_000_000))
            left -= 1_000_000
    mixed = os.path.join(work, "mixed-line")
    data = random.Random(7).randbytes(MIXED_BYTES).replace(b"\n", b"a")
    with open(mixed, "wb") as line:
        line.write(data)
    kept = data.translate(None, bytes(set(range(256)) - set(ALLOWED)))
    return [(DROPPED_LABEL, dropped, b""), (MIXED_LABEL, mixed, kept)]


def runCleaning(vorrandels, lines, work, rounds):
    """Every tool reads each line from a file in an empty folder, output to
    /dev/null. Returns ({(line label, tool name): [Run, ...]},
    {tool name: peak KiB on the dropped line})."""
    tr = Tool("tr -cd", ["tr", "-cd", "a-zA-Z0-9_ -"], None)
    tools = list(vorrandels) + [tr]
    errPath = os.path.join(work, "stderr")
    for label, inputPath, kept in lines:
        for tool in vorrandels:
            path = checkLineRun(tool.argv[0], work, inputPath)
        trOut = os.path.join(work, "tr-output")
        _, status, _ = spawn(tr.argv, path, inputPath, trOut, errPath)
        with open(trOut, "rb") as out:
            if status != 0 or out.read() != kept:
                raise WrongResult("tr -cd on the %s: wrong output" % label)
        os.unlink(trOut)

    def check(tool, label, status, errors):
        if status != 0 or errors or os.listdir(path):
            raise WrongResult("%s on the %s: status %d, %r" %
                              (tool.name, label, status, errors[:200]))

    results = {}
    for r in range(rounds):
        for label, inputPath, _ in lines:
            for tool in roundOrder(tools, r):
                seconds, status, cpu = spawn(tool.argv, path, inputPath,
                                             os.devnull, errPath)
                check(tool, label, status, readErrors(errPath))
                results.setdefault((label, tool.name), []).append(
                    Run(seconds, cpu, r))
        progress("cleaning: round %d of %d" % (r + 1, rounds))
    peaks = {}
    label, inputPath, _ = lines[0]
    for r in range(MEMORY_ROUNDS):
        for tool in roundOrder(tools, r):
            status, peak, errors = peakKib(tool.argv, path, inputPath, work)
            check(tool, label, status, errors)
            peaks[tool.name] = max(peaks.get(tool.name, 0), peak)
        progress("memory, dropped line: round %d of %d" %
                 (r + 1, MEMORY_ROUNDS))
    sys.stderr.write("\n")
    return results, peaks


def buildFloor():
    outDir = os.path.join(REPO, "build", "bench")
    os.makedirs(outDir, exist_ok=True)
    floor = os.path.join(outDir, "floor")
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-std=c++20", "-O2", "-Wall", "-Wextra",
                    "-Werror", "-fno-exceptions", "-fno-rtti",
                    "-Wl,--as-needed", "-o", floor,
                    os.path.join(BENCH, "floor.cpp")], check=True)
    return floor


def scaleTools(vorrandels, floor, ourOwnOnly):
    tools = list(vorrandels) + [Tool("floor", [floor, PREFIX], os.devnull)]
    if ourOwnOnly:
        return tools
    peers = [
        ("file-rename", Tool("file-rename", [
            "sh", "-c", "file-rename -- 's/^/%s/' */" % PREFIX], os.devnull)),
        ("mmv", Tool("mmv", ["mmv", "-r", "*", PREFIX + "#1"], os.devnull)),
        ("rename.ul", Tool("rename.ul", [
            "sh", "-c", "rename.ul d %sd d*" % PREFIX], os.devnull)),
        ("mv", Tool("mv -n loop", [
            "sh", "-c", 'for d in */; do mv -n -- "$d" "%s$d"; done' % PREFIX],
            os.devnull, maxN=SLOW_MAX_N, rounds=SLOW_ROUNDS)),
    ]
    for command, tool in peers:
        if shutil.which(command) is None:
            print("note: %s is not installed, left out" % command)
        else:
            tools.append(tool)
    return tools


def machineLine(work):
    model = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    fsType = subprocess.run(["stat", "-f", "-c", "%T", work],
                            capture_output=True, text=True).stdout.strip()
    return "%s, %d cores, Linux %s, folders on %s (%s)" % (
        model, os.cpu_count(), os.uname().release, fsType,
        os.path.dirname(work))


def median(runs, field="seconds"):
    return statistics.median(getattr(r, field) for r in runs)


def spread(runs):
    seconds = [r.seconds for r in runs]
    return min(seconds), max(seconds)


def pairedRatio(runs, baseRuns):
    """The median over the rounds of the ratio of the two tools' times in
    the same round: less sensitive than the ratio of the medians to load
    that comes and goes between rounds."""
    base = {r.round: r.seconds for r in baseRuns}
    return statistics.median(r.seconds / base[r.round] for r in runs
                             if r.round in base)


def mib(kib):
    return kib / 1024


def verdict(met):
    return "met" if met else "MISSED"


def report(scale, start, cleaning, folderPeaks, linePeaks, tools, sizes,
           chartPath):
    main = tools[0].name
    print()
    print("### Scale: prefixing N empty folders")
    print()
    print("Medians of interleaved rounds; CPU is user + system time.")
    print()
    print("| tool | N | rounds | median s | min-max s | CPU s | µs/folder | "
          "ratio to %s | per-round ratio |" % main)
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in sizes:
        base = median(scale[(main, n)])
        for tool in tools:
            runs = scale.get((tool.name, n))
            if runs is None:
                print("| %s | %d | | not run | | | | | |" % (tool.name, n))
                continue
            low, high = spread(runs)
            print("| %s | %d | %d | %.4f | %.4f-%.4f | %.4f | %.2f | %.2f | "
                  "%.2f |" %
                  (tool.name, n, len(runs), median(runs), low, high,
                   median(runs, "cpu"), median(runs) / n * 1e6,
                   median(runs) / base, pairedRatio(runs, scale[(main, n)])))

    print()
    print("Start-up, in an empty folder (%d rounds): " % START_ROUNDS +
          ", ".join("%s %.2f ms" % (name, median(runs) * 1e3)
                    for name, runs in start.items()))
    print()
    print("### Per-folder time against N, µs (medians; chart %s)" %
          os.path.relpath(chartPath, REPO))
    print()
    print("| tool | " + " | ".join("N = %d" % n for n in sizes) + " |")
    print("|---|" + "---:|" * len(sizes))
    for tool in tools:
        cells = []
        for n in sizes:
            runs = scale.get((tool.name, n))
            cells.append("%.2f" % (median(runs) / n * 1e6) if runs else "-")
        print("| %s | %s |" % (tool.name, " | ".join(cells)))
    for name, runs in start.items():
        cells = ["%.2f" % ((median(scale[(name, n)]) - median(runs)) / n * 1e6)
                 for n in sizes]
        print("| %s, less start-up | %s |" % (name, " | ".join(cells)))

    print()
    print("### Memory: peak resident size, largest of %d runs" % MEMORY_ROUNDS)
    print()
    print("| run | tool | peak RSS MiB |")
    print("|---|---|---:|")
    for name, kib in folderPeaks.items():
        print("| %d folders | %s | %.1f |" % (max(sizes), name, mib(kib)))
    for name, kib in linePeaks.items():
        print("| 256 MiB dropped line, empty folder | %s | %.1f |" %
              (name, mib(kib)))

    print()
    print("### Cleaning: each line from a file, output to /dev/null")
    print()
    print("| line | tool | rounds | median s | min-max s | CPU s | MiB/s | "
          "ratio to %s |" % main)
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for label, size in ((DROPPED_LABEL, DROPPED_BYTES),
                        (MIXED_LABEL, MIXED_BYTES)):
        base = median(cleaning[(label, main)])
        for (line, name), runs in cleaning.items():
            if line != label:
                continue
            low, high = spread(runs)
            print("| %s | %s | %d | %.3f | %.3f-%.3f | %.3f | %.0f | %.2f |" %
                  (label, name, len(runs), median(runs), low, high,
                   median(runs, "cpu"), size / 2**20 / median(runs),
                   median(runs) / base))

    biggest = max(sizes)
    floorRatio = median(scale[(main, biggest)]) / median(scale[("floor",
                                                                  biggest)])
    peers = [t.name for t in tools if not t.vorrandel and t.name != "floor"]
    slower = [(p, n) for p in peers for n in sizes
              if (p, n) in scale and
              median(scale[(p, n)]) <= median(scale[(main, n)])]
    net = [(median(scale[(main, n)]) - median(start[main])) / n
           for n in sizes]
    flat = max(net) / min(net)
    print()
    print("### Targets (%s)" % main)
    print()
    print("- at most %.2f times the floor at N = %d: %.3f (per-round ratio "
          "%.3f), %s" %
          (FLOOR_RATIO_TARGET, biggest, floorRatio,
           pairedRatio(scale[(main, biggest)], scale[("floor", biggest)]),
           verdict(floorRatio <= FLOOR_RATIO_TARGET)))
    print("- faster than every peer at every N: %s%s" %
          (verdict(not slower), "" if not slower else " (not faster than: " +
           ", ".join("%s at %d" % s for s in slower) + ")"))
    print("- per-folder time flat, largest over smallest of the per-folder "
          "times less start-up at most %.2f: %.2f, %s" %
          (FLAT_TARGET, flat, verdict(flat <= FLAT_TARGET)))
    print("- peak RSS at most %d MiB at N = %d: %.1f MiB, %s" %
          (FOLDERS_RSS_TARGET_MIB, biggest, mib(folderPeaks[main]),
           verdict(mib(folderPeaks[main]) <= FOLDERS_RSS_TARGET_MIB)))
    print("- peak RSS at most %d MiB for the dropped line: %.1f MiB, %s" %
          (LINE_RSS_TARGET_MIB, mib(linePeaks[main]),
           verdict(mib(linePeaks[main]) <= LINE_RSS_TARGET_MIB)))
    for label in (DROPPED_LABEL, MIXED_LABEL):
        trRatio = (median(cleaning[(label, "tr -cd")]) /
                   median(cleaning[(label, main)]))
        print("- cleaning the %s at least as fast as tr -cd: tr takes %.2f "
              "times as long, %s" % (label, trRatio, verdict(trRatio >= 1)))


# Line styles of the chart: ours stand out, the floor is dashed.
CHART_STYLES = {
    "vorrandel": "lc rgb '#c0392b' lw 3 pt 7",
    "floor": "lc rgb 'black' lw 2 dt 2 pt 6",
    "file-rename": "lc rgb '#2471a3' lw 2 pt 5",
    "mmv": "lc rgb '#239b56' lw 2 pt 9",
    "rename.ul": "lc rgb '#d68910' lw 2 pt 11",
    "mv -n loop": "lc rgb '#7d3c98' lw 2 pt 13",
}


def drawChart(scale, tools, sizes, chartPath, dataPath):
    if shutil.which("gnuplot") is None:
        print("note: gnuplot is not installed, no chart")
        return
    with open(dataPath, "w") as data:
        for tool in tools:
            data.write("# %s\n" % tool.name)
            for n in sizes:
                runs = scale.get((tool.name, n))
                if runs:
                    data.write("%d %.4f\n" % (n, median(runs) / n * 1e6))
            data.write("\n\n")
    plotChart([t.name for t in tools], sizes, chartPath, dataPath)


def plotChart(names, sizes, chartPath, dataPath):
    plots = ["'%s' index %d with linespoints %s title '%s'" %
             (dataPath, index, CHART_STYLES.get(name, "lw 2 pt 7"), name)
             for index, name in enumerate(names)]
    script = "\n".join([
        "set terminal pngcairo size 720,420 font 'sans,10'",
        "set output '%s'" % chartPath,
        "set title 'Prefixing N empty folders on tmpfs, whole process "
        "(medians)'",
        "set logscale xy",
        "set xlabel 'folders (N)'",
        "set ylabel 'microseconds per folder'",
        "set xtics (%s)" % ", ".join("'%d' %d" % (n, n) for n in sizes),
        "set xrange [%g:%g]" % (min(sizes) / 1.5, max(sizes) * 1.5),
        "set grid",
        "set key outside right",
        "plot " + ", ".join(plots),
        "",
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n")[0],
        epilog="Builds the floor from bench/floor.cpp; builds vorrandel only "
        "with --build.")
    parser.add_argument("--binary",
                        default=os.path.join(REPO, "build", "release",
                                             "vorrandel"),
                        help="the vorrandel binary (default: %(default)s)")
    parser.add_argument("--build", action="store_true",
                        help="run cmake --workflow --preset release first")
    parser.add_argument("--compare", action="append", default=[],
                        metavar="NAME=PATH",
                        help="another vorrandel binary to measure alongside")
    parser.add_argument("--smoke", action="store_true",
                        help="check results only: %d folders, vorrandel and "
                        "the floor, no timing" % SMOKE_N)
    parser.add_argument("--work", default="/dev/shm",
                        help="where the folders are made (default: "
                        "%(default)s, a tmpfs)")
    parser.add_argument("--sizes", default=",".join(map(str, SCALE_ROUNDS)),
                        help="folder counts to measure, comma-separated "
                        "(default: %(default)s)")
    parser.add_argument("--no-peers", action="store_true",
                        help="measure only vorrandel and the floor")
    parser.add_argument("--chart", default=os.path.join(BENCH, "scale.png"),
                        help="chart to write (default: %(default)s)")
    args = parser.parse_args()

    if args.build:
        subprocess.run(["cmake", "--workflow", "--preset", "release"],
                       cwd=REPO, check=True, stdout=subprocess.DEVNULL)
    binaries = [("vorrandel", args.binary)]
    binaries += [tuple(c.split("=", 1)) for c in args.compare]
    for name, binary in binaries:
        if not os.access(binary, os.X_OK):
            sys.exit("no vorrandel binary at %s (build it, or pass --build "
                     "or --binary)" % binary)
    floor = buildFloor()
    workRoot = args.work if os.path.isdir(args.work) else None
    work = tempfile.mkdtemp(prefix="vorrandel-bench-", dir=workRoot)
    try:
        inputPath = os.path.join(work, "input")
        with open(inputPath, "w") as answers:
            answers.write(PREFIX + "\n\n")
        vorrandels = [Tool(name, [os.path.abspath(binary)], inputPath,
                           vorrandel=True) for name, binary in binaries]
        tools = scaleTools(vorrandels, floor, args.smoke or args.no_peers)
        if args.smoke:
            runScale(tools, [SMOKE_N], lambda n: 2, work, quiet=True)
            smallLine = os.path.join(work, "small-line")
            with open(smallLine, "wb") as line:
                line.write(DROPPED_UNIT * 100_000)
            for tool in vorrandels:
                checkLineRun(tool.argv[0], work, smallLine)
            print("bench smoke: every result correct")
            return 0
        print("machine: " + machineLine(work))
        for name, binary in binaries:
            print("%s: %s" % (name, os.path.abspath(binary)))
        sizes = sorted(int(n) for n in args.sizes.split(","))
        start = runStart(tools, work)
        scale = runScale(tools, sizes, lambda n: SCALE_ROUNDS.get(n, 7), work)
        folderPeaks = runFolderMemory(tools, max(sizes), work)
        lines = makeLines(work)
        cleaning, linePeaks = runCleaning(vorrandels, lines, work,
                                          CLEAN_ROUNDS)
        for _, path, _ in lines:
            os.unlink(path)
        dataPath = os.path.join(REPO, "build", "bench", "scale.dat")
        drawChart(scale, tools, sizes, args.chart, dataPath)
        report(scale, start, cleaning, folderPeaks, linePeaks, tools, sizes,
               args.chart)
        return 0
    except WrongResult as wrong:
        print("bench: wrong result: %s" % wrong)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
