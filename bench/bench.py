#!/usr/bin/env python3
"""Whole-process benchmark of vorrandel against the floor program.

hyperfine times every run; this script only makes the folders, checks the
results, measures peak memory with GNU time, and writes the figures into
bench/README.md and the chart into bench/scale.png.

Full run:          python3 bench/bench.py [--build] [--compare NAME=PATH]
Smoke check (CI):  python3 bench/bench.py --smoke --binary PATH
The smoke check runs each program once on a few hundred folders and on a
long prefix line, times nothing, and exits with status 1 on a wrong result.

Each timed command is `sh -c 'cd DIR && exec PROGRAM < INPUT > /dev/null'`;
before every run hyperfine calls `bench.py remake DIR N`, which checks the
folders the last run left (each one renamed once, nothing else) and makes
them afresh, so every run starts from the same N unrenamed folders.
"""

import argparse
import json
import os
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(REPO, "bench")
SCRIPT = os.path.abspath(__file__)
README = os.path.join(BENCH, "README.md")
BEGIN, END = "<!-- figures: begin -->", "<!-- figures: end -->"

PREFIX = "x"
SIZES = [100, 1_000, 10_000, 100_000]
RATIO_SIZES = [100, 1_000, 100_000]  # the start-up target is set at these
RATIO_TARGET = 1.10
# How far the ratio of the same program moves between runs on the benchmark
# machine (see bench/README.md): a ratio closer to the target than this
# shows neither that the target is met nor that it is missed.
RATIO_NOISE = 0.10
# (rounds, runs a round) at each N
ROUNDS = {100: (12, 5), 1_000: (10, 4), 10_000: (6, 3), 100_000: (6, 2)}
MEMORY_N = 100_000
LINE_MIB = 256
LINE_FOLDERS = 3
SMOKE_N = 300
SMOKE_LINE_BYTES = 300_000


class WrongResult(Exception):
    pass


def names(n):
    """d000001 ..., in a shuffled but fixed order, so that the directory
    does not list them sorted."""
    result = ["d%06d" % i for i in range(1, n + 1)]
    random.Random(n).shuffle(result)
    return result


def makeFolders(path, n):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name in names(n):
        os.mkdir(os.path.join(path, name))


def checkFolders(path, wanted):
    found = sorted(os.listdir(path))
    wanted = sorted(wanted)
    if found != wanted:
        missing = sorted(set(wanted) - set(found))[:3]
        extra = sorted(set(found) - set(wanted))[:3]
        raise WrongResult("%s: missing %s, unexpected %s" %
                          (path, missing, extra))


def remake(path, n):
    """hyperfine's --prepare: the last run must have renamed every folder."""
    if os.path.exists(path):
        checkFolders(path, [PREFIX + name for name in names(n)])
    makeFolders(path, n)


def runOnce(argv, cwd, inputPath, wantStatus):
    """Runs argv untimed; returns standard output, or raises WrongResult."""
    with open(inputPath, "rb") as stdin:
        done = subprocess.run(argv, cwd=cwd, stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != wantStatus or done.stderr:
        raise WrongResult("%s: exit status %d (wanted %d), standard error %r" %
                          (argv[0], done.returncode, wantStatus,
                           done.stderr[:200]))
    return done.stdout


def peakMib(argv, path, folders, inputPath, wantStatus):
    """Peak resident size under GNU time, largest of three runs, each on
    `folders` folders made afresh in `path`. Returns MiB."""
    peaks = []
    report = os.path.join(os.path.dirname(path), "peak")
    for _ in range(3):
        makeFolders(path, folders)
        runOnce(["/usr/bin/time", "-q", "-o", report, "-f", "%M"] + argv, path,
                inputPath, wantStatus)
        with open(report) as text:
            peaks.append(int(text.read().split()[-1]) / 1024)
    return max(peaks)


def writeInputs(work):
    """The dialogue's input, the prefix and ENTER twice, in WORK/x.in; its
    path under the key "x". (The long prefix lines are made by writeLine
    where they are used.)"""
    paths = {"x": os.path.join(work, "x.in")}
    with open(paths["x"], "wb") as out:
        out.write(PREFIX.encode() + b"\n\n")
    return paths


def writeLine(path, size, byte):
    """A prefix line of SIZE bytes, each BYTE, then ENTER twice."""
    with open(path, "wb") as out:
        chunk = byte * 2**20
        for _ in range(size // len(chunk)):
            out.write(chunk)
        out.write(byte * (size % len(chunk)) + b"\n\n")


def buildFloor():
    out = os.path.join(REPO, "build", "bench")
    os.makedirs(out, exist_ok=True)
    floor = os.path.join(out, "floor")
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-O2", "-std=c++20", "-fno-exceptions",
                    "-fno-rtti", "-Wl,--as-needed", "-o", floor,
                    os.path.join(BENCH, "floor.cpp")], check=True)
    return floor


def programs(args, floor):
    """(name, argv) of every program: vorrandel, the compared builds, the
    floor. The floor takes the prefix as its argument."""
    result = [("vorrandel", [os.path.abspath(args.binary)])]
    for pair in args.compare:
        name, _, path = pair.partition("=")
        result.append((name, [os.path.abspath(path)]))
    return result + [("floor", [floor, PREFIX])]


def smoke(tools, work, inputs):
    path = os.path.join(work, "folders")
    for name, argv in tools:
        makeFolders(path, SMOKE_N)
        runOnce(argv, path, inputs["x"], 0)
        checkFolders(path, [PREFIX + n for n in names(SMOKE_N)])
    # A prefix so long that no new name fits: a failure, nothing renamed.
    # A line that cleaning drops entirely, in an empty folder: status 0.
    line = os.path.join(work, "line.in")
    for byte, folders, status in ((b"a", LINE_FOLDERS, 1), (b"!", 0, 0)):
        writeLine(line, SMOKE_LINE_BYTES, byte)
        for name, argv in tools[:-1]:
            makeFolders(path, folders)
            runOnce(argv, path, line, status)
            checkFolders(path, names(folders))


def hyperfine(argv, stdin, path, n, export, runs):
    """One hyperfine call timing one program; returns its result."""
    prepare = [sys.executable, SCRIPT, "remake", path, str(n)]
    command = "cd %s && exec %s < %s > /dev/null" % (
        shlex.quote(path), " ".join(shlex.quote(part) for part in argv),
        shlex.quote(stdin))
    subprocess.run(["hyperfine", "--style", "none", "--runs", str(runs),
                    "--warmup", "1", "--export-json", export, "--prepare",
                    " ".join(shlex.quote(part) for part in prepare), command], check=True, stdout=subprocess.DEVNULL)
    with open(export) as text:
        return json.load(text)["results"][0]


def timeAll(tools, n, work, inputs):
    """Times every tool at n folders in interleaved rounds: each round calls
    hyperfine once per tool, in an order shuffled afresh, so that a load that
    comes and goes on the machine falls on every tool alike. Returns {name:
    {times, median, min, max, ratio}}, ratio being the median over the rounds
    of the tool's median over the floor's."""
    path = os.path.join(work, "folders")
    shutil.rmtree(path, ignore_errors=True)
    rounds, runs = ROUNDS[n] if n in ROUNDS else (5, 3)
    times = {name: [] for name, _ in tools}
    ratios = {name: [] for name, _ in tools}
    for r in range(rounds):
        order = list(tools)
        random.Random(r).shuffle(order)
        medians = {}
        for name, argv in order:
            sys.stderr.write("\rN = %d, round %d of %d: %s        " %
                             (n, r + 1, rounds, name))
            stdin = "/dev/null" if name == "floor" else inputs["x"]
            result = hyperfine(argv, stdin, path, n,
                               os.path.join(work, "run.json"), runs)
            times[name] += result["times"]
            medians[name] = result["median"]
        for name in medians:
            ratios[name].append(medians[name] / medians["floor"])
    sys.stderr.write("\n")
    remake(path, n)  # checks the last run
    return {name: {"times": times[name],
                   "median": statistics.median(times[name]),
                   "min": min(times[name]), "max": max(times[name]),
                   "ratio": statistics.median(ratios[name])}
            for name, _ in tools}


def memory(tools, work, inputs):
    """Rows (what, tool, MiB) of peak resident size."""
    rows = []
    path = os.path.join(work, "folders")
    for name, argv in tools:
        rows.append(("%d folders" % MEMORY_N, name,
                     peakMib(argv, path, MEMORY_N, inputs["x"], 0)))
    # No new name fits the file system, so the run fails with nothing renamed.
    line = os.path.join(work, "line.in")
    writeLine(line, LINE_MIB * 2**20, b"a")
    for name, argv in tools[:-1]:
        rows.append(("%d MiB prefix kept, %d folders" %
                     (LINE_MIB, LINE_FOLDERS), name,
                     peakMib(argv, path, LINE_FOLDERS, line, 1)))
        checkFolders(path, names(LINE_FOLDERS))
    os.remove(line)
    return rows


def tables(timings, rows, tools, command):
    bound = 1.25 * LINE_MIB + 16
    out = ["Generated by `%s`; do not edit by hand." % command, "",
           "### Time: prefixing N empty folders", "",
           "Median and range of all hyperfine runs of each program; the ratio",
           "is the median over the rounds of the program's median over the",
           "floor's median in the same round.", "",
           "| N | program | runs | median ms | min-max ms | ratio to floor |",
           "|---:|---|---:|---:|---:|---:|"]
    for n, results in timings.items():
        for name, _ in tools:
            r = results[name]
            out.append("| %d | %s | %d | %.2f | %.2f-%.2f | %.3f |" %
                       (n, name, len(r["times"]), r["median"] * 1e3,
                        r["min"] * 1e3, r["max"] * 1e3, r["ratio"]))
    out += ["", "### Peak resident size, largest of 3 runs", "",
            "| run | program | peak RSS MiB |", "|---|---|---:|"]
    out += ["| %s | %s | %.1f |" % row for row in rows]
    out += ["", "### Targets", "", "| target | figure | |", "|---|---|---|"]
    for n in RATIO_SIZES:
        if n in timings:
            ratio = timings[n]["vorrandel"]["ratio"]
            if ratio <= RATIO_TARGET - RATIO_NOISE:
                verdict = "met"
            elif ratio > RATIO_TARGET + RATIO_NOISE:
                verdict = "missed"
            else:
                verdict = ("not shown: within %.2f of the target, the ratio's "
                           "run-to-run spread" % RATIO_NOISE)
            out.append("| at most %.2f times the floor at N = %d | %.3f | %s |"
                       % (RATIO_TARGET, n, ratio, verdict))
    for what, name, mib in rows:
        if name == "vorrandel" and "prefix kept" in what:
            out.append("| peak RSS at most 1.25 x %d MiB + 16 MiB = %d MiB "
                       "for the kept prefix | %.1f MiB | %s |" %
                       (LINE_MIB, bound, mib, "met" if mib <= bound else
                        "missed"))
    return "\n".join(out)


def rewriteReadme(text):
    with open(README) as readme:
        old = readme.read()
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    with open(README, "w") as readme:
        readme.write(pattern.sub(lambda _: BEGIN + "\n" + text + "\n" + END,
                                 old))


def chart(timings, tools, work):
    """Microseconds per folder against N, log-log, one line a program."""
    data = os.path.join(work, "scale.dat")
    with open(data, "w") as out:
        for name, _ in tools:
            out.write("# %s\n" % name)
            for n, results in timings.items():
                out.write("%d %.4f\n" % (n, results[name]["median"] * 1e6 / n))
            out.write("\n\n")
    plots = ", ".join('"%s" index %d with linespoints title "%s"' %
                      (data, i, name) for i, (name, _) in enumerate(tools))
    script = ("set terminal pngcairo size 800,500; set output '%s';"
              "set logscale xy; set xlabel 'folders (N)';"
              "set ylabel 'microseconds per folder (median)'; set grid;"
              "plot %s" % (os.path.join(BENCH, "scale.png"), plots))
    subprocess.run(["gnuplot", "-e", script], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default="build/release/vorrandel")
    parser.add_argument("--compare", action="append", default=[],
                        metavar="NAME=PATH", help="another vorrandel to time")
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--work", default="/dev/shm/vorrandel-bench")
    parser.add_argument("--build", action="store_true",
                        help="cmake --workflow --preset release first")
    parser.add_argument("--smoke", action="store_true")
    if len(sys.argv) == 4 and sys.argv[1] == "remake":
        try:
            remake(sys.argv[2], int(sys.argv[3]))
        except WrongResult as wrong:
            sys.exit("bench: wrong result: %s" % wrong)
        return
    args = parser.parse_args()
    os.chdir(REPO)
    if args.build:
        subprocess.run(["cmake", "--workflow", "--preset", "release"],
                       check=True)
    tools = programs(args, buildFloor())
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    inputs = writeInputs(args.work)
    try:
        if args.smoke:
            smoke(tools, args.work, inputs)
            print("bench smoke: every result correct")
            return
        timings = {n: timeAll(tools, n, args.work, inputs)
                   for n in map(int, args.sizes.split(","))}
        rows = memory(tools, args.work, inputs)
    except WrongResult as wrong:
        sys.exit("bench: wrong result: %s" % wrong)
    except subprocess.CalledProcessError:
        sys.exit("bench: hyperfine stopped: a run failed or left a wrong "
                 "result")
    finally:
        shutil.rmtree(os.path.join(args.work, "folders"), ignore_errors=True)
    command = "python3 bench/bench.py " + " ".join(
        shlex.quote(a) for a in sys.argv[1:])
    text = tables(timings, rows, tools, command)
    print(text)
    rewriteReadme(text)
    chart(timings, tools, args.work)


if __name__ == "__main__":
    main()
