#!/usr/bin/env python3
"""Mutation sweep of vorrandel's sources: how many small faults the tests catch.

Each mutant is one small change to one source file of src/: a relational
operator moved to a neighbour, `==`/`!=` or `&&`/`||` swapped, a condition
negated, an integer constant or an index moved by one, a binary `+`/`-`
swapped, an expression statement deleted, a `break` or `continue` dropped, a
returned bool inverted (NEIGHBOURS below says exactly which). The sweep
applies one mutant, builds incrementally, runs the tests cheapest first and
stops at the first failure, puts the file back byte for byte, checks that the
tree is clean, and goes on to the next. A mutant the tests fail on is caught;
one they pass is a survivor, a fault no test would notice.

Running it
----------
The sweep edits files of src/ in the working tree, so it refuses to start
while src/ has uncommitted changes. Run it in a clone of its own, so that
work can go on in the original meanwhile:

    git clone . /tmp/sweep && cd /tmp/sweep
    tools/mutation-sweep.py --list --sample 60 --seed 1     # what would run
    nohup tools/mutation-sweep.py --sample 60 --seed 1 > build/sweep.log 2>&1 &
    tools/mutation-sweep.py --report                        # at any time

The mutants are enumerated in a fixed order (file, then place in the file).
`--sample N --seed S` draws N of them with random.Random(S), holding at
least MIN_PER_FILE (3) of each file that has any, or all it has if fewer, so
a small N may give more; the same sources and seed give the same sample.
`--all` takes every one. `--file`, `--match` (on the key) and `--operator`
narrow the choice first; `--list` prints it, with counts per file and per
kind, and runs nothing. `--part K/N` keeps every N-th mutant of the choice
from the K-th on, so that one sample can run in N clones at once, each with
a results file of its own; the report reads them together.

It builds trees of its own from the project's presets, without -Werror
(-DVORRANDEL_WERROR=OFF), with the tests, through ccache (Debian package
`ccache`; the sweep stops if it is missing): build/mutation-linux (the dev
preset), build/mutation-portable (portable: clang, the POSIX layer without
Linux's own calls) and build/mutation-mingw (the Windows build, its tests
under Wine). src/os-win32.cpp is swept against the mingw build only. Every
other file is swept against the Linux build; a mutant in code that build does
not compile (the preprocessed output, -E with the flags of the build's
compile_commands.json, of every unit that includes the file stays the same)
goes to the portable build instead, and one neither compiles is "not
reachable". A mutant that survives where it ran is tried as well on the
other builds that compile its code (the portable build, the mingw build
under Wine), which take paths of their own through code they share; it
counts as caught if any of them catches it. A mutant whose build fails is stillborn if a unit that includes
it does not compile (-fsyntax-only); if all compile, a later build step
failed on it (the test listing runs the programs), and it counts as caught.

The tests run in a fixed order, cheapest first, and stop at the first
failure: the unit tests (one run of their program with --gtest_fail_fast,
which under Wine saves a start per test), then through ctest, test by test
as the project runs them (--stop-on-failure): the fuzz seed replays, the
run, memory, terminal and fault tests, and then any other program's tests
(in the mingw build: the end-to-end tests under Wine and the executable's
checks). Before the first mutant of a build, the unmutated suite must pass
there; the time of each group of tests sets that group's time limit for
every mutant (three times it, at least 30 s; --timeout overrides), so that
a fault that hangs the unit tests is known in seconds, not after the whole
suite's time. A mutant that runs out of time is run once more before it
counts as caught by time-out; the whole process tree of a timed-out run is
killed. One that runs out of time twice is run a third time with
LONG_RUN_FACTOR (10) times the limits, and its record keeps how that ended
(a hang times out again; a slow mutant finishes, caught or not), so that a
loaded machine's slowness is told from a hang; it counts as caught by
time-out either way. The logs of the last build and test run of each
build tree are in build/mutation-logs/.

Stop it at any time (Ctrl+C, or `kill PID`): the mutated file is put back
first. `--resume` then skips the mutants the results file already has. Each
mutant's line is appended to the results file (build/mutation-results.jsonl
unless --results says otherwise) as soon as it is known. One sweep runs in a
tree at a time (build/mutation-sweep.lock).

How long it takes, on a 2-core machine: the first build of a tree takes
about a minute, and each start runs the unmutated suite once per build used
(Linux 60-100 s, mingw about 35 s). A mutant then costs a recompile of its
file through ccache and the links (Linux 2-5 s, mingw 6-10 s), and its tests
up to the first failure: seconds for most caught mutants, the whole suite
(60-100 s) for a survivor or one only the fault or Wine tests catch. A
stillborn one costs a second or two; a time-out twice the time limit. A
sample of 60 takes roughly 30-60 minutes; every mutant (--all, some 1,600)
takes most of a day.

Reading the report
------------------
`--report [RESULTS ...]` reads one or more results files, so that samples
run one after another are judged together. It counts, overall and per
file, the mutants caught, survived, timed out (caught by time-out),
stillborn (did not compile: left out of every figure) and not reachable (no
build here compiles them). It lists each survivor with its file, line,
original line and mutated text, and each time-out with the group of tests
it timed out in and how its run with the larger limits ended. The figure is
the survivors as a percentage of the mutants that compiled and ran (caught
+ survived + timed out), overall and per file, after the three reviewed
lists beside this script are applied:

  tools/mutation-equivalent.txt    mutants no input, environment or system
                                   can tell from the original, each with
                                   why;
  tools/mutation-unreachable.txt   mutants of paths these machines never
                                   take (real Windows, another system), each
                                   with why and where they would be caught;
  tools/mutation-known.txt         mutants that make the program act
                                   otherwise where no test here can show it,
                                   each with why.

A survivor that an entry of the first two matches is reported apart and is
out of the figure (both its numerator and its denominator). One that the
known list matches stays in the figure, and is reported apart with its why.

The report judges the results against src/ as the checked-out commit holds
it (git show HEAD:...), not the working tree, so it is safe at any time:
while a sweep in the same tree has a mutant in place, and while src/ holds
edits not yet committed, which it does not see. A result whose line the
commit no longer has is left out as stale, and shown.

Adding an entry to a list
-------------------------
Entries are keyed by file, the line's text and the mutation, never by line
number, so they survive edits elsewhere in the file. The report prints each
unlisted survivor as an entry ready to paste; add its reason:

    file: src/utf8.cpp
    line: if (lead < 0x80) return {lead, 1};
    mutation: '<' -> '<=' #0
    why: ...
    caught: ...        (unreachable list only: where it would be caught)

`#0` is the occurrence among identical mutations of lines with that text in
the file; leave it out to match every occurrence, or write `any` for every mutation
of the line (a line that no path here takes). The header of each list
says the same.

What is never mutated: comments, string and character literals (raw ones
too), preprocessor lines, attributes, template argument lists and their
brackets, `->`, `<<`, `>>`, operator names (`operator<`), and the insides of
static_assert, decltype, sizeof, alignof, noexcept and typeid. A `break` just
before the end of its switch is not dropped: that changes nothing. An index
that is a constant or ends in one (`a[2]`, `a[i + 1]`) is not moved as an
index: the constant's own mutants move it the same way. Files whose first
lines say "Generated" and the files of EXCLUDED_FILES are left out.
"""

import argparse
import bisect
import collections
import contextlib
import datetime
import fcntl
import hashlib
import json
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(ROOT, 'tools')
DEFAULT_RESULTS = os.path.join(ROOT, 'build', 'mutation-results.jsonl')
EQUIVALENT_LIST = os.path.join(TOOLS, 'mutation-equivalent.txt')
UNREACHABLE_LIST = os.path.join(TOOLS, 'mutation-unreachable.txt')
KNOWN_LIST = os.path.join(TOOLS, 'mutation-known.txt')

# Source files, relative to the repository, that are not swept although they
# are sources, each with why. Generated files need no entry: any file whose
# first lines say "Generated" is skipped (a generated table is checked
# against its generator, not by mutating it).
EXCLUDED_FILES = {
    # 'src/example-table.h': 'data only: a table a test compares whole',
}
GENERATED_MARK = re.compile(r'\bGenerated\b')
GENERATED_LINES = 5

# A sample holds at least this many mutants of each file that has any (or
# all it has, if fewer), so that no file goes unjudged in a small sample.
MIN_PER_FILE = 3

# The time limit of each group of a mutant's tests: this many times the
# group's time in the unmutated suite, and never less than the floor.
TIMEOUT_FACTOR = 3
TIMEOUT_FLOOR = 30
# A mutant that runs out of time twice runs once more with limits this many
# times larger, so that the report tells a hang from a slow run (such as one
# on a loaded machine).
LONG_RUN_FACTOR = 10

# The build trees, each configured from a preset of CMakePresets.json.
BUILDS = {
    'linux': {'preset': 'dev', 'dir': 'build/mutation-linux'},
    'portable': {'preset': 'portable', 'dir': 'build/mutation-portable'},
    'mingw': {'preset': 'mingw', 'dir': 'build/mutation-mingw'},
}
CONFIGURE_OPTIONS = [
    '-DVORRANDEL_WERROR=OFF',
    '-DBUILD_TESTING=ON',
    '-DCMAKE_CXX_COMPILER_LAUNCHER=ccache',
    '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON',
]
# Files only the Windows build compiles; every other file is tried against
# the Linux build first and the portable one second.
WINDOWS_ONLY = {'src/os-win32.cpp'}

# The tests, in the order they run for each mutant: cheapest first, grouped
# by the program a test runs. Programs not named here run last, by name.
TEST_ORDER = ['unit_tests', 'fuzz', 'run_tests', 'memory_tests',
              'terminal_tests', 'fault_tests']

# Every operator mutation, as data: an operator and what it becomes.
NEIGHBOURS = {
    '<': ['<=', '>'],
    '<=': ['<', '>='],
    '>': ['>=', '<'],
    '>=': ['>', '<='],
    '==': ['!='],
    '!=': ['=='],
    '&&': ['||'],
    '||': ['&&'],
    '+': ['-'],
    '-': ['+'],
    '+=': ['-='],
    '-=': ['+='],
}
OPERATOR_KIND = {
    '<': 'relational', '<=': 'relational', '>': 'relational',
    '>=': 'relational', '==': 'equality', '!=': 'equality',
    '&&': 'logical', '||': 'logical', '+': 'arithmetic', '-': 'arithmetic',
    '+=': 'arithmetic', '-=': 'arithmetic',
}
# The other kinds, in the order the counts are shown.
KINDS = ['relational', 'equality', 'logical', 'arithmetic', 'condition',
         'constant', 'index', 'statement', 'jump', 'return']

# --- C++ tokens -------------------------------------------------------------

KEYWORDS = set('''
alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr
constinit const_cast continue co_await co_return co_yield decltype default
delete do double dynamic_cast else enum explicit export extern false float for
friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast
requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while xor xor_eq'''.split())
# Keywords that end an operand, as an identifier does.
OPERAND_KEYWORDS = {'this', 'true', 'false', 'nullptr'}
CASTS = {'static_cast', 'dynamic_cast', 'const_cast', 'reinterpret_cast',
         'bit_cast'}
# Keywords that may start an expression statement.
EXPRESSION_KEYWORDS = CASTS | OPERAND_KEYWORDS | {
    'delete', 'new', 'co_await', 'sizeof', 'typeid', 'alignof', 'noexcept'}
TYPE_KEYWORDS = set('''auto bool char char8_t char16_t char32_t double float
int long short signed unsigned void wchar_t const volatile'''.split())
# Keywords that start a declaration, not an expression.
DECLARATION_KEYWORDS = TYPE_KEYWORDS | set('''constexpr constinit consteval
static thread_local extern inline struct class union enum typedef using
typename register static_assert namespace template friend virtual explicit
mutable asm'''.split())
# Keywords whose parenthesised operand is never mutated: changing it either
# does not compile or changes nothing the tests run.
UNEVALUATED = {'static_assert', 'decltype', 'sizeof', 'alignof', 'noexcept',
               'typeid'}
ASSIGNMENTS = {'=', '+=', '-=', '*=', '/=', '%=', '&=', '|=', '^=', '<<=',
               '>>='}
# Binary operators that bind less tightly than `+`: an index holding one is
# parenthesised before 1 is added.
BELOW_ADDITIVE = {'<<', '>>', '<', '>', '<=', '>=', '<=>', '==', '!=', '&',
                  '^', '|', '&&', '||', '?', ':', ','} | ASSIGNMENTS
PUNCTUATORS = ['<=>', '<<=', '>>=', '->*', '...', '::', '->', '++', '--', '<<',
               '>>', '<=', '>=', '==', '!=', '&&', '||', '+=', '-=', '*=',
               '/=', '%=', '&=', '|=', '^=', '.*', '##']
STRING_PREFIXES = {'R', 'u8', 'u', 'U', 'L', 'u8R', 'uR', 'UR', 'LR'}

Token = collections.namedtuple('Token', 'kind text start end')


class ParseError(Exception):
    """The blocks of a file could not be followed (unbalanced brackets)."""


def is_word_char(c):
    return c.isalnum() or c == '_' or ord(c) > 127


def end_of_line_comment(text, i):
    """Where a // comment ends: at its newline, following continuations."""
    while True:
        j = text.find('\n', i)
        if j < 0:
            return len(text)
        k = j - 1
        if k >= 0 and text[k] == '\r':
            k -= 1
        if k >= 0 and text[k] == '\\':
            i = j + 1
            continue
        return j


def end_of_block_comment(text, i):
    j = text.find('*/', i + 2)
    return len(text) if j < 0 else j + 2


def end_of_quoted(text, i, quote):
    """The end of a string or character literal starting at `i`; an
    unterminated one ends at its line's end."""
    j = i + 1
    while j < len(text):
        c = text[j]
        if c == '\\':
            j += 2
        elif c == quote:
            return j + 1
        elif c == '\n':
            return j
        else:
            j += 1
    return len(text)


def end_of_raw_string(text, i):
    """The end of a raw string whose opening quote is at `i`."""
    m = re.compile(r'"([^()\\\s]{0,16})\(').match(text, i)
    if not m:
        return end_of_quoted(text, i, '"')
    close = text.find(')' + m.group(1) + '"', m.end())
    return len(text) if close < 0 else close + len(m.group(1)) + 2


def end_of_directive(text, i):
    """Where a preprocessor line starting at `i` ends, with its continuations
    and any comment in it."""
    j = i
    while j < len(text):
        c = text[j]
        if c == '\n':
            k = j - 1
            if k >= 0 and text[k] == '\r':
                k -= 1
            if k >= i and text[k] == '\\':
                j += 1
                continue
            return j
        if text.startswith('/*', j):
            j = end_of_block_comment(text, j)
        elif text.startswith('//', j):
            j = end_of_line_comment(text, j)
        elif c in '"\'':
            j = end_of_quoted(text, j, c)
        else:
            j += 1
    return j


def end_of_number(text, i):
    """The end of a preprocessing number (digit separators included)."""
    j = i + 1
    while j < len(text):
        c = text[j]
        if c in 'eEpP' and j + 1 < len(text) and text[j + 1] in '+-':
            j += 2
        elif is_word_char(c) or c == '.':
            j += 1
        elif c == "'" and j + 1 < len(text) and text[j + 1].isalnum():
            j += 2
        else:
            break
    return j


def tokenize(text):
    """The tokens of C++ source text, without comments and preprocessor
    lines. Literals are single tokens; `->`, `<<` and `>>` are tokens of
    their own."""
    tokens = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == '\n':
            line_start = True
            i += 1
        elif c in ' \t\r\f\v':
            i += 1
        elif c == '\\' and text.startswith('\n', i + 1):
            i += 2
        elif text.startswith('//', i):
            i = end_of_line_comment(text, i)
        elif text.startswith('/*', i):
            i = end_of_block_comment(text, i)
        elif c == '#' and line_start:
            i = end_of_directive(text, i)
        else:
            line_start = False
            i = read_token(text, i, tokens)
    return tokens


def read_token(text, i, tokens):
    """Appends the token at `i` and returns where it ends."""
    n = len(text)
    c = text[i]
    if is_word_char(c) and not c.isdigit():
        j = i
        while j < n and is_word_char(text[j]):
            j += 1
        word = text[i:j]
        if j < n and word in STRING_PREFIXES and text[j] == '"':
            end = (end_of_raw_string(text, j) if word.endswith('R')
                   else end_of_quoted(text, j, '"'))
            return add_literal(text, tokens, 'string', i, end)
        if j < n and word in STRING_PREFIXES and text[j] == "'" \
                and not word.endswith('R'):
            return add_literal(text, tokens, 'char', i,
                               end_of_quoted(text, j, "'"))
        tokens.append(Token('ident', word, i, j))
        return j
    if c.isdigit() or (c == '.' and i + 1 < n and text[i + 1].isdigit()):
        j = end_of_number(text, i)
        tokens.append(Token('number', text[i:j], i, j))
        return j
    if c == '"':
        return add_literal(text, tokens, 'string', i,
                           end_of_quoted(text, i, '"'))
    if c == "'":
        return add_literal(text, tokens, 'char', i,
                           end_of_quoted(text, i, "'"))
    for p in PUNCTUATORS:
        if text.startswith(p, i):
            tokens.append(Token('punct', p, i, i + len(p)))
            return i + len(p)
    tokens.append(Token('punct', c, i, i + 1))
    return i + 1


def add_literal(text, tokens, kind, start, end):
    """A literal with any user-defined suffix (`"..."sv`) as one token."""
    while end < len(text) and is_word_char(text[end]):
        end += 1
    tokens.append(Token(kind, text[start:end], start, end))
    return end


def drop_attributes(tokens):
    """The tokens without attributes: `[[...]]`, and the GNU and Microsoft
    forms `__attribute__((...))` and `__declspec(...)`, and `alignas(...)`."""
    out = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        nxt = tokens[i + 1].text if i + 1 < len(tokens) else ''
        if (t.text == '[' and nxt == '[') or (
                t.text in ('__attribute__', '__declspec', 'alignas')
                and nxt == '('):
            opener = '[' if t.text == '[' else '('
            closer = ']' if opener == '[' else ')'
            j = i if opener == '[' else i + 1
            depth = 0
            while j < len(tokens):
                if tokens[j].text == opener:
                    depth += 1
                elif tokens[j].text == closer:
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            i = j + 1
            continue
        out.append(t)
        i += 1
    return out


def bracket_pairs(tokens):
    """Each bracket's partner, both ways, for (), [] and {}."""
    pairs = {}
    stack = []
    closers = {')': '(', ']': '[', '}': '{'}
    for i, t in enumerate(tokens):
        if t.kind == 'punct' and t.text in ('(', '[', '{'):
            stack.append(i)
        elif t.kind == 'punct' and t.text in closers:
            if not stack or tokens[stack[-1]].text != closers[t.text]:
                raise ParseError('unbalanced %r at offset %d' % (t.text,
                                                                 t.start))
            j = stack.pop()
            pairs[i], pairs[j] = j, i
    if stack:
        raise ParseError('unclosed %r at offset %d' % (
            tokens[stack[-1]].text, tokens[stack[-1]].start))
    return pairs


def ends_operand(t):
    """Whether `t` can end an operand, so that a `+`, `-`, `&&` or `[` after
    it is binary."""
    if t.kind in ('number', 'string', 'char'):
        return True
    if t.kind == 'ident':
        return t.text not in KEYWORDS or t.text in OPERAND_KEYWORDS
    return t.text in (')', ']')


def opens_template(tokens, i, template_names):
    """Whether the `<` at `i` may open a template argument list: after
    `template`, a cast, a template this code declares, or a name of std."""
    if i == 0:
        return False
    prev = tokens[i - 1]
    if prev.text == 'template':
        return True
    if prev.kind != 'ident':
        return False
    if prev.text in CASTS or prev.text in template_names:
        return True
    if prev.text in KEYWORDS:
        return False
    k = i - 1
    while k >= 2 and tokens[k - 1].text == '::' and tokens[k - 2].kind == 'ident':
        k -= 2
    return k < i - 1 and tokens[k].text == 'std'


def template_close(tokens, i, pairs):
    """The token that closes the template argument list opened at `i`, or
    None where what follows cannot be one."""
    depth = 0
    j = i
    while j < len(tokens):
        t = tokens[j].text
        if t == '<' and j > 0 and (tokens[j - 1].kind == 'ident'
                                   or tokens[j - 1].text == 'template'):
            depth += 1
        elif t == '<' and j == i:
            depth += 1
        elif t == '>':
            depth -= 1
        elif t == '>>':
            depth -= 2
        elif t in ('(', '['):
            j = pairs[j]
        elif t in (';', '{', '}', ')', ']', '&&', '||'):
            return None
        if depth <= 0:
            return j
        j += 1
    return None


def inert_tokens(tokens, pairs, template_names):
    """The indices of the tokens that are never mutated: template argument
    lists with their brackets, operator names, and the operands of the
    unevaluated keywords."""
    inert = set()
    for i, t in enumerate(tokens):
        if i in inert:
            continue
        if t.text == 'operator' and i + 1 < len(tokens):
            inert.add(i + 1)
            if tokens[i + 1].text in ('(', '['):
                inert.add(i + 2)
        elif t.text in UNEVALUATED and i + 1 < len(tokens) \
                and tokens[i + 1].text == '(':
            inert.update(range(i + 1, pairs[i + 1] + 1))
        elif t.text == '<' and opens_template(tokens, i, template_names):
            close = template_close(tokens, i, pairs)
            if close is not None:
                inert.update(range(i, close + 1))
    return inert


def declared_templates(tokens, pairs):
    """The names this code declares as templates: classes, aliases,
    variables and functions after a `template <...>` head."""
    names = set()
    for i, t in enumerate(tokens):
        if t.text != 'template' or i + 1 >= len(tokens) \
                or tokens[i + 1].text != '<':
            continue
        close = template_close(tokens, i + 1, pairs)
        if close is None:
            continue
        j = close + 1
        if j < len(tokens) and tokens[j].text in ('class', 'struct', 'union',
                                                  'using', 'concept'):
            if j + 1 < len(tokens) and tokens[j + 1].kind == 'ident':
                names.add(tokens[j + 1].text)
            continue
        depth = 0
        while j < len(tokens):
            x = tokens[j].text
            if x == '<':
                depth += 1
            elif x == '>':
                depth -= 1
            elif x == '>>':
                depth -= 2
            elif depth <= 0 and x in ('(', '=', ';', '{'):
                if tokens[j - 1].kind == 'ident':
                    names.add(tokens[j - 1].text)
                break
            j += 1
    return names


# --- What a mutant is -------------------------------------------------------

def make_mutant(kind, desc, edits):
    """A mutant: its kind, its description (part of its key) and its edits,
    each (start, end, replacement) in the file's text."""
    return {'kind': kind, 'desc': desc, 'edits': sorted(edits)}


def squeeze(text):
    return ' '.join(text.split())


def same_lines(removed):
    """What replaces a removed stretch of text: as many line breaks, so that
    every later line keeps its number (and the preprocessed output its
    line markers)."""
    return '\n' * removed.count('\n')


def integer_value(literal):
    """(value, base, digits, prefix, suffix) of an integer literal, or None
    for a floating one."""
    clean = literal.replace("'", '')
    m = re.fullmatch(r'(0[xX])([0-9a-fA-F]+)([a-zA-Z_]\w*)?', clean)
    if m:
        return int(m.group(2), 16), 16, m.group(2), m.group(1), m.group(3) or ''
    m = re.fullmatch(r'(0[bB])([01]+)([a-zA-Z_]\w*)?', clean)
    if m:
        return int(m.group(2), 2), 2, m.group(2), m.group(1), m.group(3) or ''
    m = re.fullmatch(r'([0-9]+)([a-zA-Z_]\w*)?', clean)
    if not m or (m.group(2) or '').lower().startswith(('e', 'f')):
        return None
    digits = m.group(1)
    if len(digits) > 1 and digits.startswith('0'):
        return int(digits, 8), 8, digits[1:], '0', m.group(2) or ''
    return int(digits), 10, digits, '', m.group(2) or ''


def integer_literal(value, base, digits, prefix, suffix):
    """The literal for `value`, written as the original was: same base,
    prefix, suffix, letter case and at least as many digits."""
    if base == 16:
        text = format(value, 'x')
        if any(c.isupper() for c in digits):
            text = text.upper()
    elif base == 2:
        text = format(value, 'b')
    elif base == 8:
        text = format(value, 'o')
    else:
        return str(value) + suffix
    return prefix + text.rjust(len(digits), '0') + suffix


def constant_mutants(tok):
    parsed = integer_value(tok.text)
    if parsed is None:
        return []
    value = parsed[0]
    out = []
    for moved in (value + 1, value - 1):
        if moved < 0:
            continue
        new = integer_literal(moved, *parsed[1:])
        out.append(make_mutant('constant', "'%s' -> '%s'" % (tok.text, new),
                               [(tok.start, tok.end, new)]))
    return out


def looks_like_declaration(tokens, s, e, inert):
    """Whether tokens[s:e] start a declaration: a declaration keyword, or a
    (qualified, templated) type name, pointers or references, then a name."""
    if s >= e:
        return False
    first = tokens[s]
    if first.text in DECLARATION_KEYWORDS:
        return True
    if first.kind != 'ident' or first.text in KEYWORDS:
        return False
    j = s
    while j < e and tokens[j].kind == 'ident':
        j += 1
        while j < e and j in inert:
            j += 1
        if j < e and tokens[j].text == '::':
            j += 1
            continue
        break
    while j < e and tokens[j].text in ('*', '&', '&&', 'const', 'volatile'):
        j += 1
    return (j < e and tokens[j].kind == 'ident'
            and tokens[j].text not in KEYWORDS)


def index_mutants(tokens, i, pairs, inert, text):
    """`a[i]` to `a[i + 1]` and `a[i - 1]`, for the subscript opened at `i`
    (not an array's size in a declaration)."""
    close = pairs[i]
    if close == i + 1 or i == 0 or not ends_operand(tokens[i - 1]):
        return []
    prev = tokens[i - 1]
    if prev.kind == 'ident' and i >= 2:
        before = tokens[i - 2]
        if (before.kind == 'ident' and before.text not in KEYWORDS) \
                or before.text in TYPE_KEYWORDS or (i - 2) in inert:
            return []
    last = tokens[close - 1]
    if last.kind == 'number' and (close - 1 == i + 1 or tokens[close - 2].text
                                  in ('+', '-')):
        return []  # `a[2]`, `a[i + 1]`: the constant's own mutants move it
    start, end = tokens[i + 1].start, last.end
    inner = text[start:end]
    loose = False
    j = i + 1
    while j < close:
        t = tokens[j]
        if t.kind == 'punct' and t.text in ('(', '[', '{'):
            j = pairs[j] + 1
            continue
        if j not in inert and t.text in BELOW_ADDITIVE:
            loose = True
        j += 1
    out = []
    for sign in ('+', '-'):
        if loose:
            edits = [(start, start, '('), (end, end, ') %s 1' % sign)]
            shown = '(%s) %s 1' % (squeeze(inner), sign)
        else:
            edits = [(end, end, ' %s 1' % sign)]
            shown = '%s %s 1' % (squeeze(inner), sign)
        out.append(make_mutant('index', "'[%s]' -> '[%s]'" % (
            squeeze(inner), shown), edits))
    return out


def token_mutants(tokens, pairs, inert, text):
    """The mutants of single tokens: operators, constants, indices."""
    out = []
    for i, t in enumerate(tokens):
        if i in inert:
            continue
        prev = tokens[i - 1] if i > 0 else None
        nxt = tokens[i + 1] if i + 1 < len(tokens) else None
        if t.kind == 'number':
            out.extend(constant_mutants(t))
        elif t.kind == 'punct' and t.text == '[':
            out.extend(index_mutants(tokens, i, pairs, inert, text))
        elif t.kind == 'punct' and t.text in NEIGHBOURS:
            if t.text in ('+', '-', '&&', '||') and (
                    prev is None or not ends_operand(prev)):
                continue  # unary, or a reference
            if t.text == '&&' and (prev.text in TYPE_KEYWORDS or nxt is None
                                   or nxt.text in (')', ',', '>', '...', '=')):
                continue  # an rvalue reference
            for new in NEIGHBOURS[t.text]:
                out.append(make_mutant(OPERATOR_KIND[t.text],
                                       "'%s' -> '%s'" % (t.text, new),
                                       [(t.start, t.end, new)]))
    return out


def negation(kind, tokens, first, last):
    """`!( )` around tokens[first..last]."""
    return make_mutant('condition', 'negate %s condition' % kind,
                       [(tokens[first].start, tokens[first].start, '!('),
                        (tokens[last].end, tokens[last].end, ')')])


def ternary_mutants(tokens, pairs, inert):
    """`c ? a : b` to `!(c) ? a : b`, where the condition's start is plain:
    after an opening bracket, a comma, a semicolon, an assignment, `return`,
    or another `?` or `:`."""
    stops = {'(', '[', '{', '}', ',', ';', '?', ':', 'return', 'co_return',
             'co_yield', 'throw', 'case'} | ASSIGNMENTS
    out = []
    for q, t in enumerate(tokens):
        if t.text != '?' or q in inert or q == 0 \
                or not ends_operand(tokens[q - 1]):
            continue
        j = q - 1
        while j >= 0:
            x = tokens[j]
            if j in inert:
                j -= 1
            elif x.text in (')', ']') and x.kind == 'punct':
                j = pairs[j] - 1
            elif x.text in stops:
                break
            else:
                j -= 1
        if j < 0 or j + 1 >= q:
            continue
        out.append(negation('?:', tokens, j + 1, q - 1))
    return out


def structure_mutants(tokens, pairs, inert, text):
    """The mutants that need the blocks: conditions of if, while, do and for;
    expression statements; break and continue; returned bools."""
    out = []
    n = len(tokens)

    def at(i):
        return tokens[i].text if i < n else ''

    def scan(i, stop):
        """From `i` to the `stop` token at this level, looking into lambdas
        on the way; returns the index of `stop`."""
        while i < n:
            t = tokens[i]
            if t.text == stop and t.kind == 'punct':
                return i
            if t.kind == 'punct' and t.text in ('(', '{'):
                scan(i + 1, ')' if t.text == '(' else '}')
                i = pairs[i] + 1
            elif t.kind == 'punct' and t.text == '[':
                if i > 0 and ends_operand(tokens[i - 1]):
                    scan(i + 1, ']')
                    i = pairs[i] + 1
                else:
                    i = lambda_expression(i)
            elif t.kind == 'punct' and t.text in (')', ']', '}'):
                raise ParseError('%r where %r was expected at offset %d' % (
                    t.text, stop, t.start))
            else:
                i += 1
        raise ParseError('no %r before the end' % stop)

    def lambda_expression(i):
        """Past the lambda whose introducer opens at `i`, its body parsed."""
        j = pairs[i] + 1
        while j < n and j in inert:
            j += 1  # a template lambda's parameters
        if at(j) == '(':
            scan(j + 1, ')')
            j = pairs[j] + 1
        while at(j) in ('mutable', 'constexpr', 'consteval', 'static',
                        'noexcept'):
            if at(j) == 'noexcept' and at(j + 1) == '(':
                j = pairs[j + 1]
            j += 1
        returns_bool = False
        if at(j) == '->':
            k = j + 1
            while k < n and at(k) not in ('{', ';'):
                k += 1
            returns_bool = [x.text for x in tokens[j + 1:k]] == ['bool']
            j = k
        if at(j) == '{':
            return block(j, {'bool': returns_bool, 'breakable': None})
        return j

    def block(i, ctx):
        """Parses the block opened at `i`; returns the index past it."""
        close = pairs[i]
        j = i + 1
        while j < close:
            j = statement(j, ctx)
        if j != close:
            raise ParseError('a statement ran past its block at offset %d'
                             % tokens[i].start)
        return close + 1

    def header(i):
        """The parenthesised header at `i`: (first, last) token indices of
        its inside, lambdas in it parsed."""
        if at(i) != '(':
            raise ParseError('no ( after a keyword at offset %d'
                             % tokens[i - 1].start)
        scan(i + 1, ')')
        return i + 1, pairs[i] - 1

    def condition(kind, first, last):
        if first > last:
            return
        semis = [k for k in top_level(first, last + 1) if at(k) == ';']
        if semis:
            first = semis[-1] + 1  # if (init; condition)
        if first <= last and not looks_like_declaration(tokens, first,
                                                        last + 1, inert):
            out.append(negation(kind, tokens, first, last))

    def top_level(first, end):
        j = first
        while j < end:
            yield j
            if tokens[j].kind == 'punct' and at(j) in ('(', '[', '{'):
                j = pairs[j] + 1
            else:
                j += 1

    def statement(i, ctx):
        t = at(i)
        if t == '{':
            return block(i, ctx)
        if t == ';':
            return i + 1
        if t == 'if':
            j = i + 1
            if at(j) in ('constexpr', 'consteval', '!'):
                j += 1
                if at(j) == 'consteval':
                    j += 1
            if at(j) == '(':
                first, last = header(j)
                condition('if', first, last)
                j = last + 2
            j = statement(j, ctx)
            if at(j) == 'else':
                j = statement(j + 1, ctx)
            return j
        if t in ('while', 'for', 'switch'):
            first, last = header(i + 1)
            if t == 'while':
                condition('while', first, last)
            elif t == 'for':
                semis = [k for k in top_level(first, last + 1) if at(k) == ';']
                if len(semis) == 2:
                    condition('for', semis[0] + 1, semis[1] - 1)
            if t == 'switch':
                body = last + 2
                inner = dict(ctx, breakable=('switch', pairs.get(body)))
            else:
                inner = dict(ctx, breakable=('loop', None))
            return statement(last + 2, inner)
        if t == 'do':
            j = statement(i + 1, dict(ctx, breakable=('loop', None)))
            if at(j) != 'while':
                raise ParseError('do without while at offset %d'
                                 % tokens[i].start)
            first, last = header(j + 1)
            condition('do-while', first, last)
            return scan(last + 2, ';') + 1
        if t == 'case':
            return scan_to_colon(i + 1) + 1
        if t == 'default' and at(i + 1) == ':':
            return i + 2
        if tokens[i].kind == 'ident' and t not in KEYWORDS \
                and at(i + 1) == ':':
            return i + 2  # a label
        if t == 'try':
            j = block(i + 1, ctx)
            while at(j) == 'catch':
                first, last = header(j + 1)
                j = block(last + 2, ctx)
            return j
        if t in ('break', 'continue'):
            end = scan(i + 1, ';')
            last_of_switch = (t == 'break' and ctx['breakable'] is not None
                              and ctx['breakable'][0] == 'switch'
                              and ctx['breakable'][1] == end + 1)
            if not last_of_switch:
                out.append(make_mutant('jump', 'drop %s' % t,
                                       [(tokens[i].start, tokens[i].end, '')]))
            return end + 1
        if t in ('return', 'co_return'):
            end = scan(i + 1, ';')
            returned(i, end, ctx)
            return end + 1
        end = scan(i, ';')
        if effect_statement(i, end):
            removed = text[tokens[i].start:tokens[end].end]
            out.append(make_mutant('statement', 'delete statement', [(
                tokens[i].start, tokens[end].end, ';' + same_lines(removed))]))
        return end + 1

    def scan_to_colon(i):
        while i < n and at(i) != ':':
            if tokens[i].kind == 'punct' and at(i) in ('(', '[', '{'):
                i = pairs[i]
            i += 1
        return i

    def returned(i, end, ctx):
        if end == i + 2 and at(i + 1) in ('true', 'false'):
            new = 'false' if at(i + 1) == 'true' else 'true'
            word = tokens[i + 1]
            out.append(make_mutant('return', "'return %s' -> 'return %s'" % (
                word.text, new), [(word.start, word.end, new)]))
        elif ctx['bool'] and end > i + 1:
            out.append(make_mutant('return', 'negate returned bool', [
                (tokens[i + 1].start, tokens[i + 1].start, '!('),
                (tokens[end - 1].end, tokens[end - 1].end, ')')]))

    def effect_statement(s, e):
        """Whether tokens[s:e] (e its `;`) are a call whose result is unused
        or an assignment: not a declaration, nor a control statement."""
        if e <= s:
            return False
        first = tokens[s]
        if first.kind == 'ident' and first.text in KEYWORDS \
                and first.text not in EXPRESSION_KEYWORDS:
            return False
        if looks_like_declaration(tokens, s, e, inert):
            return False
        for j in top_level(s, e):
            if j not in inert and at(j) in ASSIGNMENTS:
                return True
        if at(s) in ('++', '--') or at(e - 1) in ('++', '--'):
            return True
        if at(e - 1) == ')':
            opening = pairs[e - 1]
            if opening > s:
                before = tokens[opening - 1]
                return ((before.kind == 'ident'
                         and (before.text not in KEYWORDS
                              or before.text in CASTS))
                        or before.text in (')', ']')
                        or (opening - 1) in inert)
        return False

    def returns_bool(s, body):
        """Whether the function whose declaration runs from `s` to its body
        at `body` is declared to return bool."""
        j = s
        while j < body:
            if at(j) == '(' and j not in inert and j > s:
                name = j - 1
                # An operator's name: `operator<`, `operator()`, and the
                # conversion `operator bool`, which returns bool.
                if at(name) in (')', ']') and name - 2 >= s \
                        and at(name - 2) == 'operator':
                    name -= 2
                elif name - 1 >= s and at(name - 1) == 'operator':
                    if at(name) == 'bool':
                        return True
                    name -= 1
                elif tokens[name].kind != 'ident':
                    return False
                while name - 2 >= s and at(name - 1) == '::' \
                        and tokens[name - 2].kind == 'ident':
                    name -= 2
                return name - 1 >= s and at(name - 1) == 'bool'
            if tokens[j].kind == 'punct' and at(j) in ('(', '[', '{'):
                j = pairs[j] + 1
            else:
                j += 1
        return False

    def scope(i, end):
        """Walks namespace or class scope from `i` to `end`, parsing each
        function body found."""
        start = i  # where the current declaration starts
        initializers = False  # inside a constructor's member initializers
        while i < end:
            t = tokens[i]
            if t.text == ';':
                start, initializers = i + 1, False
                i += 1
            elif t.text == ':' and i > 0 and at(i - 1) == ')':
                initializers = True
                i += 1
            elif t.text == '{':
                prev = at(i - 1) if i > start else ''
                h = start
                while at(h) == 'template' and at(h + 1) == '<':
                    close = template_close(tokens, h + 1, pairs)
                    h = i if close is None else close + 1
                head = [x.text for x in tokens[h:i]]
                if head[:1] in (['namespace'], ['extern']) or (
                        head[:1] in (['struct'], ['class'], ['union'],
                                     ['enum']) and not initializers
                        and class_head(head)):
                    scope(i + 1, pairs[i])
                    i = pairs[i] + 1
                    if head[:1] in (['namespace'], ['extern']):
                        start = i
                elif initializers and (tokens[i - 1].kind == 'ident'
                                       or (i - 1) in inert):
                    scan(i + 1, '}')  # a member's braced initializer
                    i = pairs[i] + 1
                elif prev == ')' or prev in ('const', 'noexcept', 'override',
                                             'final', '&', '&&') \
                        or '->' in head:
                    i = block(i, {'bool': returns_bool(start, i),
                                  'breakable': None})
                    start, initializers = i, False
                else:
                    scan(i + 1, '}')
                    i = pairs[i] + 1
            elif t.text == '[' and i > 0 and not ends_operand(tokens[i - 1]):
                i = lambda_expression(i)
            elif t.text in ('(', '['):
                scan(i + 1, ')' if t.text == '(' else ']')
                i = pairs[i] + 1
            else:
                i += 1

    def class_head(head):
        """`struct NAME {`, `class NAME final : BASE {`, `enum class NAME :
        TYPE {`: a definition, not `struct stat status {}`."""
        words = [w for w in head[1:] if w not in ('class', 'struct', 'final')]
        if ':' in words:
            words = words[:words.index(':')]
        return len(words) <= 1

    scope(0, n)
    return out


def file_mutants(rel, text, template_names):
    """Every mutant of one file, in a fixed order, with its line, texts and
    key."""
    tokens = drop_attributes(tokenize(text))
    pairs = bracket_pairs(tokens)
    inert = inert_tokens(tokens, pairs, template_names)
    mutants = token_mutants(tokens, pairs, inert, text)
    mutants += ternary_mutants(tokens, pairs, inert)
    mutants += structure_mutants(tokens, pairs, inert, text)
    line_starts = [0] + [k + 1 for k, c in enumerate(text) if c == '\n']
    lines = text.split('\n')
    mutants.sort(key=lambda m: (m['edits'][0][0], KINDS.index(m['kind']),
                                m['desc'], m['edits']))
    seen = collections.Counter()
    for m in mutants:
        first = bisect.bisect_right(line_starts, m['edits'][0][0])
        last = bisect.bisect_right(line_starts,
                                   max(max(e[1] - 1, e[0]) for e in m['edits']))
        mutated = apply_edits(text, m['edits']).split('\n')
        m['file'] = rel
        m['line'] = first
        m['text'] = lines[first - 1].strip()
        m['original'] = [x.strip() for x in lines[first - 1:last]]
        m['mutated'] = [x.strip() for x in mutated[first - 1:last]]
        occurrence = seen[(m['text'], m['desc'])]
        seen[(m['text'], m['desc'])] += 1
        m['mutation'] = '%s #%d' % (m['desc'], occurrence)
        m['key'] = '\t'.join((rel, m['text'], m['mutation']))
    return mutants


def apply_edits(text, edits):
    for start, end, new in sorted(edits, reverse=True):
        text = text[:start] + new + text[end:]
    return text


# --- Which files, which mutants ---------------------------------------------

def read_source(path):
    with open(path, 'rb') as f:
        data = f.read()
    return data, data.decode('utf-8', 'surrogateescape')


def source_files():
    """The sources of src/, relative to the repository, without generated
    and excluded ones."""
    found = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, 'src')):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(('.cpp', '.h')):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), ROOT)
            if rel in EXCLUDED_FILES:
                continue
            with open(os.path.join(ROOT, rel), encoding='utf-8',
                      errors='replace') as f:
                head = [f.readline() for _ in range(GENERATED_LINES)]
            if any(GENERATED_MARK.search(line) for line in head):
                continue
            found.append(rel)
    return found


def committed_sources():
    """The sources of src/ as the checked-out commit holds them, {file:
    text}, without generated and excluded ones: what the sweep mutates,
    whatever the working tree holds meanwhile (a sweep's mutant, or edits
    not yet committed). None where git cannot tell."""
    listed = git('ls-tree', '-r', '--name-only', '-z', 'HEAD', '--', 'src')
    if listed.returncode != 0:
        return None
    texts = {}
    for rel in sorted(filter(None, listed.stdout.split('\0'))):
        if not rel.endswith(('.cpp', '.h')) or rel in EXCLUDED_FILES:
            continue
        shown = subprocess.run(['git', '-C', ROOT, 'show', 'HEAD:' + rel],
                               capture_output=True)
        if shown.returncode != 0:
            return None
        text = shown.stdout.decode('utf-8', 'surrogateescape')
        head = text.split('\n')[:GENERATED_LINES]
        if any(GENERATED_MARK.search(line) for line in head):
            continue
        texts[rel] = text
    return texts


def all_mutants(files, texts=None):
    """Every mutant of `files`, read from the working tree, or from
    `texts` ({file: text}) where given."""
    if texts is None:
        texts = {rel: read_source(os.path.join(ROOT, rel))[1]
                 for rel in files}
    names = set()
    for rel, text in texts.items():
        try:
            tokens = drop_attributes(tokenize(text))
            names |= declared_templates(tokens, bracket_pairs(tokens))
        except ParseError:
            pass
    mutants = []
    for rel in files:
        try:
            mutants += file_mutants(rel, texts[rel], names)
        except ParseError as e:
            # Said loudly, not fatal: the other files can still be swept.
            print('mutation-sweep: %s left out, its blocks cannot be followed: '
                  '%s' % (rel, e), file=sys.stderr)
    return mutants


def choose(mutants, args):
    """The mutants to run: all, or a sample of `--sample N` drawn with
    `random.Random(seed)` from the fixed enumeration, holding at least
    MIN_PER_FILE of each file (all, if it has fewer)."""
    if args.match:
        pattern = re.compile(args.match)
        mutants = [m for m in mutants if pattern.search(m['key'])]
    if args.operator:
        mutants = [m for m in mutants if m['kind'] in args.operator]
    if args.sample is None:
        return mutants
    rng = random.Random(args.seed)
    by_file = collections.defaultdict(list)
    for index, m in enumerate(mutants):
        by_file[m['file']].append(index)
    chosen = set()
    for rel in sorted(by_file):
        indices = by_file[rel]
        chosen.update(rng.sample(indices, min(MIN_PER_FILE, len(indices))))
    rest = [k for k in range(len(mutants)) if k not in chosen]
    extra = max(0, args.sample - len(chosen))
    chosen.update(rng.sample(rest, min(extra, len(rest))))
    return [mutants[k] for k in sorted(chosen)]


def print_list(mutants):
    for m in mutants:
        build = 'mingw' if m['file'] in WINDOWS_ONLY else 'linux'
        print('%s:%d  %s  %s  [%s]' % (m['file'], m['line'], m['kind'],
                                      m['mutation'], build))
        for line in m['original']:
            print('    - ' + line)
        for line in m['mutated']:
            print('    + ' + line)
    print()
    print_counts(mutants)


def print_counts(mutants):
    per_file = collections.Counter(m['file'] for m in mutants)
    per_kind = collections.Counter(m['kind'] for m in mutants)
    print('%d mutants' % len(mutants))
    print('per file:')
    for rel in sorted(per_file):
        print('  %-28s %5d' % (rel, per_file[rel]))
    print('per operator:')
    for kind in KINDS:
        print('  %-28s %5d' % (kind, per_kind[kind]))


# --- Running commands -------------------------------------------------------

def descendants(pid):
    """`pid` and every process below it, read from /proc."""
    children = collections.defaultdict(list)
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                stat = f.read()
        except OSError:
            continue
        children[int(stat.rsplit(')', 1)[1].split()[1])].append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def kill_tree(proc):
    """Kills the process group `proc` leads and every process below it,
    including those that left the group (a terminal test's session)."""
    pids = descendants(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait()


def run_logged(cmd, log, timeout=None, cwd=ROOT, env=None, append=False):
    """Runs `cmd` in a process group of its own, its output into the file
    `log`. Returns (exit status, or None on time-out, seconds)."""
    started = time.monotonic()
    with open(log, 'a' if append else 'w') as out:
        out.write('$ %s\n' % ' '.join(shlex.quote(a) for a in cmd))
        out.flush()
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out,
                                stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            rc = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            kill_tree(proc)
            rc = None
        except BaseException:
            kill_tree(proc)
            raise
    return rc, time.monotonic() - started


def tail(path, lines=30):
    with open(path, errors='replace') as f:
        return ''.join(f.readlines()[-lines:])


def git(*args):
    return subprocess.run(['git', '-C', ROOT] + list(args),
                          capture_output=True, text=True)


# --- The builds -------------------------------------------------------------

def log_path(name):
    directory = os.path.join(ROOT, 'build', 'mutation-logs')
    os.makedirs(directory, exist_ok=True)
    return os.path.join(directory, name)


def new_build(name, jobs):
    settings = BUILDS[name]
    return {'name': name, 'preset': settings['preset'],
            'dir': os.path.join(ROOT, settings['dir']), 'jobs': jobs,
            'configured': False, 'ready': False, 'db': None, 'deps': None,
            'pre': {}, 'groups': None, 'limits': None}


def configure(b):
    if b['configured']:
        return
    print('configuring %s (preset %s) in %s' % (
        b['name'], b['preset'], os.path.relpath(b['dir'], ROOT)), flush=True)
    log = log_path(b['name'] + '-configure.log')
    rc, _ = run_logged(['cmake', '--preset', b['preset'], '-B', b['dir']]
                       + CONFIGURE_OPTIONS, log)
    if rc != 0:
        sys.exit('mutation-sweep: configuring %s failed (%s):\n%s'
                 % (b['name'], log, tail(log)))
    with open(os.path.join(b['dir'], 'compile_commands.json')) as f:
        b['db'] = json.load(f)
    b['configured'] = True


def build(b, log_name):
    return run_logged(['cmake', '--build', b['dir'], '-j', str(b['jobs'])],
                      log_path(log_name))


def tool_command(entry, extra):
    """The compile command of a compile_commands.json entry, made to
    preprocess, list dependencies or check syntax instead (`extra`)."""
    args = entry.get('arguments') or shlex.split(entry['command'])
    if os.path.basename(args[0]) in ('ccache', 'sccache'):
        args = args[1:]
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
        elif a in ('-c', '-MD', '-MMD') or (a.startswith('-o') and len(a) > 2):
            pass
        else:
            out.append(a)
    return out + extra


def tool_output(entry, extra):
    proc = subprocess.run(tool_command(entry, extra), cwd=entry['directory'],
                          capture_output=True, text=True, errors='replace')
    return proc.returncode, proc.stdout


def includers(b, rel):
    """The translation units of build `b` that include the file `rel` (a
    source file includes itself). Read with the tree clean."""
    if b['deps'] is None:
        b['deps'] = collections.defaultdict(list)
        for entry in b['db']:
            path = os.path.realpath(os.path.join(entry['directory'],
                                                 entry['file']))
            if not path.startswith(ROOT + os.sep):
                continue  # GoogleTest's own sources
            rc, deps = tool_output(entry, ['-M'])
            if rc != 0:
                sys.exit('mutation-sweep: cannot list what %s includes in the '
                         '%s build' % (entry['file'], b['name']))
            names = deps.replace('\\\n', ' ').split()[1:]
            for name in {os.path.realpath(os.path.join(entry['directory'], x))
                         for x in names}:
                b['deps'][os.path.relpath(name, ROOT)].append(entry)
    return b['deps'].get(rel, [])


def preprocessed(entry):
    rc, out = tool_output(entry, ['-E', '-P'])
    return out if rc == 0 else None


def compiles_mutant(b, m, original):
    """Whether build `b` compiles the mutated code: whether the preprocessed
    output of any of its translation units that include the file changes."""
    units = includers(b, m['file'])
    for entry in units:
        if entry['file'] not in b['pre']:
            b['pre'][entry['file']] = preprocessed(entry)
    with applied(m, original):
        for entry in units:
            if preprocessed(entry) != b['pre'][entry['file']]:
                return True
    return False


def stillborn(b, m):
    """With the mutant in place: whether a translation unit that includes
    it does not compile."""
    return any(tool_output(entry, ['-fsyntax-only'])[0] != 0
               for entry in includers(b, m['file']))


# --- The tests --------------------------------------------------------------

def program_of(test, build_dir):
    """The program a test runs: the first path of its command inside the
    build tree (after an emulator such as Wine), without `.exe`."""
    for arg in test.get('command') or []:
        if os.path.isabs(arg) and os.path.realpath(arg).startswith(
                build_dir + os.sep):
            name = os.path.basename(arg)
            return name[:-4] if name.endswith('.exe') else name
    return ''


def test_property(test, name, default=None):
    for p in test.get('properties', []):
        if p['name'] == name:
            return p['value']
    return default


def test_groups(b):
    """The build's tests as [(group, [tests as ctest lists them])], in
    TEST_ORDER. The tests that set up a fixture go into b['setups'], by
    fixture."""
    proc = subprocess.run(['ctest', '--test-dir', b['dir'],
                           '--show-only=json-v1'], capture_output=True,
                          text=True)
    if proc.returncode != 0:
        sys.exit('mutation-sweep: cannot list the tests of the %s build:\n%s'
                 % (b['name'], proc.stderr))
    groups = collections.defaultdict(list)
    b['setups'] = collections.defaultdict(list)
    for test in json.loads(proc.stdout)['tests']:
        for fixture in test_property(test, 'FIXTURES_SETUP', []):
            b['setups'][fixture].append(test['name'])
        program = program_of(test, os.path.realpath(b['dir']))
        group = 'fuzz' if program.endswith('_fuzz') else program or 'other'
        groups[group].append(test)

    def rank(group):
        if group in TEST_ORDER:
            return (TEST_ORDER.index(group), '')
        return (len(TEST_ORDER), group)
    return [(g, groups[g]) for g in sorted(groups, key=rank)]


# Test properties a run of the program itself honours (the fixtures it
# requires are set up first, and ctest lists their set-ups as what it
# DEPENDS on); a group with any other (an expected failure, a pass
# expression, another dependency) runs through ctest.
PLAIN_PROPERTIES = {'WORKING_DIRECTORY', 'ENVIRONMENT', 'SKIP_REGULAR_EXPRESSION',
                    'TIMEOUT', 'FIXTURES_REQUIRED', 'DEPENDS'}


def one_process(tests, setups):
    """The unit tests as one run of their program: (command, directory,
    environment, fixtures required) with all their filters joined and
    --gtest_fail_fast, or None where they do not share one program and its
    settings. A start per test is most of their time under Wine; they are
    pure functions, which share a process as well as they do under the
    project's own ctest."""
    prefixes, rests, filters, places = set(), set(), [], set()
    fixtures = set()
    for test in tests:
        required = test_property(test, 'FIXTURES_REQUIRED', [])
        fixtures.update(required)
        if not set(test_property(test, 'DEPENDS', [])) <= {
                name for f in required for name in setups[f]}:
            return None
        command = test.get('command') or []
        at = [k for k, a in enumerate(command)
              if a.startswith('--gtest_filter=')]
        properties = {p['name']: p['value']
                      for p in test.get('properties', [])}
        if len(at) != 1 or set(properties) - PLAIN_PROPERTIES:
            return None
        prefixes.add(tuple(command[:at[0]]))
        rests.add(tuple(command[at[0] + 1:]))
        filters.append(command[at[0]].split('=', 1)[1])
        places.add((properties.get('WORKING_DIRECTORY'),
                    tuple(properties.get('ENVIRONMENT', []))))
    if len(prefixes) != 1 or len(rests) != 1 or len(places) != 1:
        return None
    directory, environment = places.pop()
    env = dict(os.environ)
    env.update(x.split('=', 1) for x in environment)
    command = (list(prefixes.pop()) + ['--gtest_filter=' + ':'.join(filters),
                                       '--gtest_fail_fast']
               + list(rests.pop()))
    return command, directory or ROOT, env, sorted(fixtures)


def ctest_regex(names):
    escaped = (''.join('\\' + c if c in '\\^$.|?*+()[]{}' else c for c in n)
               for n in names)
    return '^(' + '|'.join(escaped) + ')$'


def failed_tests(log):
    """The tests a ctest or GoogleTest run reports failed, in order."""
    with open(log, errors='replace') as f:
        lines = f.read().splitlines()
    failed = []
    if 'The following tests FAILED:' in lines:
        for line in lines[lines.index('The following tests FAILED:') + 1:]:
            m = re.match(r'^\s*\d+ - (.+?) \(([^()]*)\)\s*$', line)
            if not m:
                break
            failed.append('%s (%s)' % m.groups())
    else:
        for line in lines:
            m = re.match(r'^\[  FAILED  \] ([^ ,]+\.[^ ,]+)(?: \(\d+ ms\))?$',
                         line)
            if m and m.group(1) not in failed:
                failed.append(m.group(1))
    return failed


def run_tests(b, limits, log_name, durations=None):
    """Runs the groups in order, each stopping at its first failure and each
    within its time limit of `limits` (None: no limit). Returns (outcome,
    what failed, seconds): 'pass', 'fail' or 'timeout'. Where `durations`
    is given, each group's time is put there. The output of every group
    goes to the log `log_name`."""
    started = time.monotonic()
    log = log_path(log_name)
    open(log, 'w').close()
    for group, tests in b['groups']:
        remaining = limits[group] if limits is not None else None
        group_started = time.monotonic()
        direct = (one_process(tests, b['setups']) if group == 'unit_tests'
                  else None)
        if direct:
            command, directory, env, fixtures = direct
            setups = [name for f in fixtures for name in b['setups'][f]]
            rc = 0
            if setups:
                # What they need (Wine's server kept up) is no mutant's
                # doing: should it fail, nothing here can be judged.
                setup_rc, _ = run_logged(
                    ['ctest', '--test-dir', b['dir'], '-R',
                     ctest_regex(setups), '--output-on-failure',
                     '--no-tests=error'], log, append=True)
                if setup_rc != 0:
                    sys.exit('mutation-sweep: the set-up of the %s tests in '
                             'the %s build failed (%s):\n%s'
                             % (group, b['name'], log, tail(log)))
            rc, _ = run_logged(command, log, timeout=remaining, cwd=directory,
                               env=env, append=True)
        else:
            rc, _ = run_logged(['ctest', '--test-dir', b['dir'], '-R',
                                ctest_regex(t['name'] for t in tests),
                                '--stop-on-failure', '--output-on-failure',
                                '--no-tests=error'],
                               log, timeout=remaining, append=True)
        if durations is not None:
            durations[group] = time.monotonic() - group_started
        if rc is None:
            return 'timeout', group, time.monotonic() - started
        if rc != 0:
            failed = failed_tests(log)
            if direct:
                return 'fail', (failed[0] if failed else
                                '%s (exit status %d)' % (group, rc)), \
                    time.monotonic() - started
            if not failed:
                sys.exit('mutation-sweep: ctest failed in the %s build without '
                         'naming a failed test (%s):\n%s'
                         % (b['name'], log, tail(log)))
            return 'fail', failed[0], time.monotonic() - started
    return 'pass', '', time.monotonic() - started


def make_ready(b, args):
    """Configures and builds `b`, and runs its unmutated suite, which must
    pass; its time sets the time limit. The tree must be clean."""
    if b['ready']:
        return
    configure(b)
    print('building %s' % b['name'], flush=True)
    rc, seconds = build(b, b['name'] + '-build.log')
    if rc != 0:
        log = log_path(b['name'] + '-build.log')
        sys.exit('mutation-sweep: the unmutated %s build fails (%s):\n%s'
                 % (b['name'], log, tail(log)))
    print('  built in %.0f s' % seconds, flush=True)
    b['groups'] = test_groups(b)
    print('running the unmutated tests of %s: %s' % (b['name'], ', '.join(
        '%s (%d%s)' % (g, len(tests), ', one process'
                       if g == 'unit_tests' and one_process(tests, b['setups'])
                       else '')
        for g, tests in b['groups'])), flush=True)
    durations = {}
    outcome, failed, seconds = run_tests(b, None, b['name'] + '-baseline.log',
                                         durations)
    if outcome != 'pass':
        log = log_path(b['name'] + '-baseline.log')
        sys.exit('mutation-sweep: the unmutated tests of the %s build fail: '
                 '%s (%s):\n%s' % (b['name'], failed, log, tail(log)))
    b['limits'] = {group: args.timeout or
                   max(TIMEOUT_FLOOR, TIMEOUT_FACTOR * durations[group])
                   for group in durations}
    print('  passed in %.0f s; time limits per mutant: %s' % (seconds, ', '.join(
        '%s %.0f s' % (group, limit) for group, limit in b['limits'].items())),
        flush=True)
    b['ready'] = True


# --- One mutant at a time ---------------------------------------------------

@contextlib.contextmanager
def signals_held():
    """SIGINT and SIGTERM held back for the block, and delivered after it,
    so that a file is never left half written."""
    stops = {signal.SIGINT, signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)


@contextlib.contextmanager
def applied(m, original):
    """The mutant written into its file for the `with` block; the original
    bytes written back after it, however it ends, and checked: the file
    hashes as before and git sees no change in src/. The file is left newer
    than any object built from the mutant, so the next build recompiles the
    original (which ccache then serves)."""
    path = os.path.join(ROOT, m['file'])
    text = original.decode('utf-8', 'surrogateescape')
    mutated = apply_edits(text, m['edits']).encode('utf-8', 'surrogateescape')
    try:
        with signals_held():
            with open(path, 'wb') as f:
                f.write(mutated)
        yield
    finally:
        with signals_held():
            with open(path, 'wb') as f:
                f.write(original)
            os.utime(path)
            check_restored(path, original)


def check_restored(path, original):
    with open(path, 'rb') as f:
        now = hashlib.sha256(f.read()).hexdigest()
    if now != hashlib.sha256(original).hexdigest():
        sys.exit('mutation-sweep: %s was not restored; stop and check the tree'
                 % path)
    if git('diff', '--quiet', '--', 'src/').returncode != 0:
        sys.exit('mutation-sweep: src/ differs from the commit after a '
                 'restore; stop and check the tree')


def candidate_builds(rel):
    return ['mingw'] if rel in WINDOWS_ONLY else ['linux', 'portable']


# The builds a survivor is tried on as well, where they compile its code:
# code that several builds compile may take a path of its own in each (the
# look-first renames of the portable build, the waits of the Windows
# layer's console in the mingw build).
SECOND_CHANCE = ['portable', 'mingw']


def run_on(b, m, original, args):
    """Builds the mutant in `b` and runs its tests. Returns (outcome, what
    failed, build seconds, test seconds, long run), the outcome one of
    'survived', 'caught', 'timeout' and 'stillborn'. Where the tests ran out
    of time twice, the long run tells how a third run with LONG_RUN_FACTOR
    times the limits ended: its factor, its outcome ('pass', 'fail' or
    'timeout'), what failed or timed out, and its seconds; else it is
    None. The outcome stays 'timeout' whatever the long run shows."""
    make_ready(b, args)
    long_run = None
    with applied(m, original):
        rc, build_seconds = build(b, b['name'] + '-mutant-build.log')
        if rc != 0:
            if stillborn(b, m):
                return 'stillborn', '', build_seconds, None, None
            return ('caught', 'a build step after compiling (%s)'
                    % (b['name'] + '-mutant-build.log'), build_seconds, None,
                    None)
        outcome, failed, seconds = run_tests(b, b['limits'],
                                             b['name'] + '-mutant-tests.log')
        if outcome == 'timeout':
            print('    timed out in %s; once more' % failed, flush=True)
            outcome, failed, seconds = run_tests(
                b, b['limits'], b['name'] + '-mutant-tests.log')
        if outcome == 'timeout':
            print('    timed out in %s again; once more with %d times the '
                  'limits' % (failed, LONG_RUN_FACTOR), flush=True)
            longer = {group: LONG_RUN_FACTOR * limit
                      for group, limit in b['limits'].items()}
            long_outcome, long_failed, long_seconds = run_tests(
                b, longer, b['name'] + '-mutant-long-tests.log')
            long_run = {'factor': LONG_RUN_FACTOR, 'outcome': long_outcome,
                        'by': long_failed, 'seconds': round(long_seconds, 1)}
            print('    with %d times the limits: %s%s after %.0f s' % (
                LONG_RUN_FACTOR, {'pass': 'passed', 'fail': 'failed',
                                  'timeout': 'timed out'}[long_outcome],
                ' in ' + long_failed if long_failed else '', long_seconds),
                flush=True)
    return ({'pass': 'survived', 'fail': 'caught',
             'timeout': 'timeout'}[outcome], failed, build_seconds, seconds,
            long_run)


def sweep_one(m, builds, args):
    """Runs one mutant; returns its record."""
    original = read_source(os.path.join(ROOT, m['file']))[0]
    record = {'key': m['key'], 'file': m['file'], 'line': m['line'],
              'text': m['text'], 'mutation': m['mutation'], 'kind': m['kind'],
              'original': m['original'], 'mutated': m['mutated'],
              'build': None, 'outcome': None, 'by': '', 'build_seconds': None,
              'test_seconds': None}
    for name in candidate_builds(m['file']):
        b = builds[name]
        configure(b)
        if compiles_mutant(b, m, original):
            record['build'] = name
            break
    if record['build'] is None:
        record['outcome'] = 'unreachable'
        return record
    outcome, failed, build_seconds, test_seconds, long_run = run_on(
        builds[record['build']], m, original, args)
    record.update(outcome=outcome, by=failed,
                  build_seconds=round(build_seconds, 1),
                  test_seconds=test_seconds and round(test_seconds, 1))
    if long_run:
        record['long_run'] = long_run
    if outcome != 'survived':
        return record
    for name in SECOND_CHANCE:
        other = builds[name]
        if name == record['build']:
            continue
        configure(other)
        if not compiles_mutant(other, m, original):
            continue
        print('    survived on %s; on %s too' % (record['build'], name),
              flush=True)
        outcome, failed, _, _, long_run = run_on(other, m, original, args)
        if outcome in ('caught', 'timeout'):
            record.update(outcome=outcome, build=name, by=failed)
            if long_run:
                record['long_run'] = long_run
            break
    return record


def read_results(paths):
    records = {}
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path) as f:
            for line in f:
                if line.strip():
                    r = json.loads(line)
                    records[r['key']] = r
    return records


def terminate(signum, frame):
    raise KeyboardInterrupt('signal %d' % signum)


def sweep(mutants, args):
    if not shutil.which('ccache'):
        sys.exit('mutation-sweep: ccache is missing; install the Debian '
                 'package ccache (apt-get install ccache)')
    if git('status', '--porcelain', '--untracked-files=all', '--',
           'src/').stdout.strip():
        sys.exit('mutation-sweep: src/ has uncommitted changes. The sweep '
                 'edits src/ in place: run it in a clone of its own '
                 '(git clone . /tmp/sweep && cd /tmp/sweep && ...).')
    # One sweep at a time in a tree: two would write over each other's
    # mutants. The lock goes with the process, however it ends.
    os.makedirs(os.path.join(ROOT, 'build'), exist_ok=True)
    lock = open(os.path.join(ROOT, 'build', 'mutation-sweep.lock'), 'w')
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit('mutation-sweep: another sweep is running in this tree')
    results = os.path.abspath(args.results)
    done = read_results([results]) if args.resume else {}
    if not args.resume and os.path.exists(results) \
            and os.path.getsize(results) > 0:
        sys.exit('mutation-sweep: %s already holds results: --resume to go '
                 'on, or --results to start another file' % results)
    todo = [m for m in mutants if m['key'] not in done]
    # The Windows-only file last, so that a sweep does its Linux work first.
    todo.sort(key=lambda m: m['file'] in WINDOWS_ONLY)
    print('%d mutants, %d already in %s, %d to run' % (
        len(mutants), len(mutants) - len(todo), os.path.relpath(results),
        len(todo)),
        flush=True)
    os.makedirs(os.path.dirname(results), exist_ok=True)
    commit = git('rev-parse', 'HEAD').stdout.strip()
    builds = {name: new_build(name, args.jobs) for name in BUILDS}
    signal.signal(signal.SIGTERM, terminate)
    started = time.monotonic()
    try:
        with open(results, 'a') as out:
            for number, m in enumerate(todo, 1):
                print('[%d/%d] %s:%d %s %s' % (number, len(todo), m['file'],
                                               m['line'], m['kind'],
                                               m['mutation']), flush=True)
                record = sweep_one(m, builds, args)
                record['commit'] = commit
                record['when'] = datetime.datetime.now().isoformat(
                    timespec='seconds')
                out.write(json.dumps(record) + '\n')
                out.flush()
                os.fsync(out.fileno())
                print('    %s%s%s%s' % (
                    record['outcome'],
                    ' on ' + record['build'] if record['build'] else '',
                    ' by ' + record['by'] if record['by'] else '',
                    timing(record)), flush=True)
    except KeyboardInterrupt:
        print('\nmutation-sweep: stopped; the tree is restored. --resume goes '
              'on from here.', file=sys.stderr)
        return 130
    print('\nswept %d mutants in %.0f min\n' % (
        len(todo), (time.monotonic() - started) / 60))
    report([results])
    return 0


def timing(record):
    shown = []
    if record.get('build_seconds') is not None:
        shown.append('build %.0f s' % record['build_seconds'])
    if record.get('test_seconds') is not None:
        shown.append('tests %.0f s' % record['test_seconds'])
    return ' (%s)' % ', '.join(shown) if shown else ''


# --- The reviewed lists and the report --------------------------------------

def read_list(path):
    """The entries of a reviewed list: blocks of `field: value` lines
    separated by blank lines; `#` starts a comment line; an indented line
    continues the field before it."""
    entries = []
    if not os.path.exists(path):
        return entries
    entry, field = {}, None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('#'):
                continue
            if not line.strip():
                if entry:
                    entries.append(entry)
                entry, field = {}, None
            elif line[0].isspace() and field:
                entry[field] += ' ' + line.strip()
            else:
                name, sep, value = line.partition(':')
                if not sep:
                    sys.exit('%s:%d: not "field: value"' % (path, number))
                field = name.strip()
                entry[field] = value.strip()
                entry.setdefault('at', '%s:%d' % (os.path.basename(path),
                                                  number))
    if entry:
        entries.append(entry)
    needed = ['file', 'line', 'mutation', 'why']
    if os.path.abspath(path) == UNREACHABLE_LIST:
        needed.append('caught')
    for e in entries:
        missing = [k for k in needed if not e.get(k)]
        if missing:
            sys.exit('%s: an entry lacks %s' % (e['at'], ', '.join(missing)))
    return entries


def listed(record, entries):
    """The entry that matches a record: same file, same line text, same
    mutation (with its occurrence, or any occurrence if the entry gives
    none; every mutation of the line if the entry says "any")."""
    desc = record['mutation'].rsplit(' #', 1)[0]
    for e in entries:
        if e['file'] == record['file'] and e['line'] == record['text'] \
                and e['mutation'] in (record['mutation'], desc, 'any'):
            return e
    return None


def percent(part, whole):
    return '%5.1f%%' % (100.0 * part / whole) if whole else '    -'


def current_keys():
    """The keys of the mutants of the sources as the checked-out commit holds
    them, so that a report made while a sweep has a mutant in place (or
    while src/ holds edits not yet committed) judges the results against
    what the sweep mutates. The working tree's where git cannot tell."""
    texts = committed_sources()
    if texts is None:
        print('mutation-sweep: no commit to read src/ from; the working tree '
              'is read instead, and a mutant in place there would make its '
              'line\'s results look stale', file=sys.stderr)
        return {m['key'] for m in all_mutants(source_files())}
    return {m['key'] for m in all_mutants(sorted(texts), texts)}


def long_run_said(r):
    """What the run of a timed-out mutant with a much larger limit showed."""
    run = r.get('long_run')
    if not run:
        return 'not run with a larger limit (a result from before that run)'
    limit = 'with %d times the limits' % run['factor']
    if run['outcome'] == 'timeout' and run['by'] == r['by']:
        return ('%s: timed out again in %s after %.0f s: no end within ten '
                'times its limit, a hang' % (limit, run['by'],
                                             run['seconds']))
    if run['outcome'] == 'timeout':
        return ('%s: got past %s (slow there, not hung), then timed out in '
                '%s after %.0f s' % (limit, r['by'], run['by'],
                                     run['seconds']))
    if run['outcome'] == 'fail':
        return '%s: finished in %.0f s, caught by %s: slow, not hung' % (
            limit, run['seconds'], run['by'])
    return ('%s: finished in %.0f s and every test passed: slow, not hung, '
            'and no test fails on it' % (limit, run['seconds']))


def report(paths):
    records = list(read_results(paths).values())
    if not records:
        print('no results in %s' % ', '.join(paths))
        return
    # A mutant whose line has changed since it ran says nothing of the
    # sources as they are: it is left out, and shown, to be run again.
    current = current_keys()
    stale = [r for r in records if r['key'] not in current]
    records = [r for r in records if r['key'] in current]
    equivalent = read_list(EQUIVALENT_LIST)
    unreachable = read_list(UNREACHABLE_LIST)
    known = read_list(KNOWN_LIST)
    per_file = collections.defaultdict(collections.Counter)
    survivors, apart, known_ones, wrong, timeouts = [], [], [], [], []
    for r in sorted(records, key=lambda r: (r['file'], r['line'], r['key'])):
        counts = per_file[r['file']]
        entry, which = None, None
        for name, entries in (('equivalent', equivalent),
                              ('unreachable', unreachable),
                              ('known', known)):
            entry = listed(r, entries)
            if entry is not None:
                which = name
                break
        counts[r['outcome']] += 1
        if r['outcome'] == 'timeout':
            timeouts.append(r)
        if r['outcome'] == 'survived' and which == 'known':
            # In the figure, but said apart: its why is known.
            counts['known'] += 1
            known_ones.append((r, entry))
        elif r['outcome'] == 'survived' and entry is not None:
            counts['survived'] -= 1
            counts['listed'] += 1
            apart.append((r, which, entry))
        elif r['outcome'] == 'survived':
            survivors.append(r)
        elif entry is not None and r['outcome'] in ('caught', 'timeout'):
            wrong.append((r, which, entry))
    total = collections.Counter()
    for counts in per_file.values():
        total.update(counts)
    commits = sorted({r.get('commit', '?')[:10] for r in records})
    print('Mutation sweep: %d mutants from %s (commit %s)' % (
        len(records), ', '.join(os.path.relpath(p) for p in paths),
        ', '.join(commits)))
    print()
    header = '%-28s %6s %8s %5s %7s %9s %9s %6s %7s' % (
        'file', 'caught', 'survived', 'known', 'timeout', 'stillborn',
        'unreach.', 'listed', 'figure')
    print(header)
    for rel in sorted(per_file) + ['all']:
        c = total if rel == 'all' else per_file[rel]
        ran = c['caught'] + c['survived'] + c['timeout']
        print('%-28s %6d %8d %5d %7d %9d %9d %6d %7s' % (
            rel, c['caught'], c['survived'], c['known'], c['timeout'],
            c['stillborn'], c['unreachable'], c['listed'],
            percent(c['survived'], ran)))
    ran = total['caught'] + total['survived'] + total['timeout']
    print()
    print('figure: %d survivors (%d of them on the known list) of %d mutants '
          'that compiled and ran = %s (stillborn, not reachable and survivors '
          'on the equivalent and unreachable lists left out)'
          % (total['survived'], total['known'], ran,
             percent(total['survived'], ran).strip()))
    if survivors:
        print('\nSurvivors, each with the key of its entry for a reviewed list '
              '(an entry adds "why:", and "caught:" in the unreachable list):')
        for r in survivors:
            print()
            print('%s:%d  %s  (%s build)' % (r['file'], r['line'], r['kind'],
                                             r['build']))
            for line in r['original']:
                print('    - ' + line)
            for line in r['mutated']:
                print('    + ' + line)
            print('  file: %s\n  line: %s\n  mutation: %s' % (
                r['file'], r['text'], r['mutation']))
    if known_ones:
        print('\nSurvivors on the known list (in the figure: the program acts '
              'otherwise, and no test here shows it):')
        for r, entry in known_ones:
            print('  %s:%d  %s  [%s]: %s' % (r['file'], r['line'],
                                            r['mutation'], entry['at'],
                                            entry['why']))
    if apart:
        print('\nSurvivors on the reviewed lists (out of the figure):')
        for r, which, entry in apart:
            print('  %s:%d  %s  [%s, %s]: %s' % (
                r['file'], r['line'], r['mutation'], which, entry['at'],
                entry['why']))
    if timeouts:
        print('\nTimed out twice (caught by time-out), each with the group of '
              'tests it timed out in and its run once more:')
        for r in timeouts:
            print('  %s:%d  %s  [%s build, %s]: %s' % (
                r['file'], r['line'], r['mutation'], r['build'], r['by'],
                long_run_said(r)))
    if wrong:
        print('\nListed, but caught (the entry is wrong or stale):')
        for r, which, entry in wrong:
            print('  %s:%d  %s  [%s, %s]  caught by %s' % (
                r['file'], r['line'], r['mutation'], which, entry['at'],
                r['by']))
    if stale:
        print('\nLeft out, since the source has changed where they were made '
              '(run them again with --match on their keys):')
        for r in stale:
            print('  %s:%d  %s  (%s)' % (r['file'], r['line'], r['mutation'],
                                        r['outcome']))
    builds = [r['build_seconds'] for r in records
              if r.get('build_seconds') is not None]
    tests = [r['test_seconds'] for r in records
             if r.get('test_seconds') is not None]
    if builds or tests:
        print('\ntime per mutant: build %s, tests %s' % (
            mean(builds), mean(tests)))


def mean(values):
    if not values:
        return '-'
    return 'mean %.0f s, max %.0f s' % (sum(values) / len(values), max(values))


# --- The command line -------------------------------------------------------

HELP = """\
Mutation sweep of src/ (*.cpp, *.h; generated and excluded files left out):
one small fault at a time (operators moved to a neighbour, conditions
negated, constants and indices moved by one, statements, breaks and
continues dropped, returned bools inverted) is written into its file, built
incrementally through ccache, tested, and the file restored byte for byte
and checked before the next.

Builds (made here, from the presets, without -Werror): build/mutation-linux
(dev); build/mutation-portable (portable) for code the Linux build does not
compile; build/mutation-mingw (mingw, tests under Wine) for
src/os-win32.cpp. Tests run cheapest first and stop at the first failure:
unit, fuzz seed replays, run, memory, terminal, fault tests, then any other.
The unmutated suite must pass first; each group's time limit is 3 times its
time there (at least 30 s, --timeout overrides), a time-out is run once
more, and a second one a third time with 10 times the limits.

It edits src/ in place and refuses to start while src/ has uncommitted
changes: run it in a clone of its own, in the background if you like:
  git clone . /tmp/sweep && cd /tmp/sweep
  nohup tools/mutation-sweep.py --sample 60 --seed 1 > build/sweep.log 2>&1 &
Each result is appended to the results file as it comes; stop it at any
time and go on with --resume. The module docstring says more."""

HELP_END = """\
Outcomes: caught, survived, timeout (caught by time-out; run a third time
with 10 times the limits, to tell a hang from slowness), stillborn (does not
compile: out of the figures), unreachable (no build here compiles it). The
figure: survivors as a percentage of the mutants that compiled (caught +
survived + timed out), overall and per file, after the reviewed lists
tools/mutation-equivalent.txt and tools/mutation-unreachable.txt (entries
keyed by file, line text and mutation) have taken their survivors out; the
survivors tools/mutation-known.txt names stay in it, listed apart. The
report reads src/ from the checked-out commit, so it is safe at any time."""


def part_argument(text):
    k, sep, n = text.partition('/')
    if not sep or not k.isdigit() or not n.isdigit() \
            or not 1 <= int(k) <= int(n):
        raise argparse.ArgumentTypeError('K/N, 1 <= K <= N: %r' % text)
    return int(k), int(n)


def main():
    parser = argparse.ArgumentParser(
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description=HELP, epilog=HELP_END)
    what = parser.add_mutually_exclusive_group()
    what.add_argument('--all', action='store_true',
                      help='every mutant (many hours)')
    what.add_argument('--sample', type=int, metavar='N',
                      help='N mutants drawn with --seed, at least %d of each '
                      'file (so a small N may give more)' % MIN_PER_FILE)
    parser.add_argument('--seed', type=int, default=0,
                        help='the seed of the sample (default 0); the same '
                        'seed and sources give the same sample')
    parser.add_argument('--file', action='append', metavar='PATH',
                        help='only this source file (repeatable)')
    parser.add_argument('--match', metavar='REGEX',
                        help='only mutants whose key (file, line text, '
                        'mutation, tab-separated) matches')
    parser.add_argument('--operator', action='append', choices=KINDS,
                        help='only this kind of mutant (repeatable)')
    parser.add_argument('--part', metavar='K/N', type=part_argument,
                        help='only the K-th of N parts of the chosen mutants '
                        '(every N-th, from the K-th), to run one sample in N '
                        'clones at once')
    parser.add_argument('--list', action='store_true',
                        help='print the chosen mutants and their counts, run '
                        'nothing')
    parser.add_argument('--results', default=DEFAULT_RESULTS, metavar='PATH',
                        help='the results file, one JSON line per mutant '
                        '(default %s)' % os.path.relpath(DEFAULT_RESULTS, ROOT))
    parser.add_argument('--resume', action='store_true',
                        help='skip the mutants the results file already has')
    parser.add_argument('--timeout', type=float, metavar='SECONDS',
                        help='time limit of each group of a mutant\'s tests '
                        '(default: %d times the group\'s time in the '
                        'unmutated suite, at least %d s)'
                        % (TIMEOUT_FACTOR, TIMEOUT_FLOOR))
    parser.add_argument('--jobs', type=int, default=2,
                        help='build jobs (default 2)')
    parser.add_argument('--report', nargs='*', metavar='RESULTS',
                        help='report on these results files (default the '
                        '--results file), run nothing')
    args = parser.parse_args()

    if args.report is not None:
        report(args.report or [args.results])
        return 0
    files = source_files()
    if args.file:
        wanted = [os.path.relpath(os.path.abspath(f), ROOT) for f in args.file]
        unknown = [f for f in wanted if f not in files]
        if unknown:
            sys.exit('mutation-sweep: not a swept source: %s'
                     % ', '.join(unknown))
        files = [f for f in files if f in wanted]
    mutants = choose(all_mutants(files), args)
    if args.part:
        k, n = args.part
        mutants = mutants[k - 1::n]
    if args.list:
        print_list(mutants)
        return 0
    if not args.all and args.sample is None:
        parser.error('say --all or --sample N (or --list, or --report)')
    return sweep(mutants, args)


if __name__ == '__main__':
    sys.exit(main())
