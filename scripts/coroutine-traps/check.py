#!/usr/bin/env python3
"""Finds the coroutine shapes that g++ 12 miscompiles (docs/ARCHITECTURE.md,
"Compiler traps") in the sources of a build, with clang-query over the
build's compile_commands.json.

Prints one line per finding, "file:line:column: shape: what to do", and exits
1 when there is any, 2 when a source could not be read, 0 otherwise.

A unity build's batch files stand for the sources they include: each source
is checked on its own, with the batch's command. Only sources that hold a
co_await, co_return or co_yield, in themselves or in one of our headers they
include, are parsed: no other one
can hold either shape. They are parsed in parallel, up to eight sources of
one library as one unit (their headers are parsed once), and what a unit gave is
kept in the build folder under a key made of the unit's command, its text
and that of every header of ours it includes, the matchers and the
clang-query used: a later run parses only what changed.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
QUERY = os.path.join(HERE, "traps.query")


def newest_clang():
    """clang-query-N and clang++-N of the newest N that has both on PATH (16
    on Debian 12, 19 and later on Debian 13: scripts/install-deps.sh installs
    the newest clang-tools-N), or the unversioned names."""
    versions = set()
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        versions.update(int(m.group(1)) for m in map(re.compile(r"^clang-query-(\d+)$").match, names) if m)
    for version in sorted(versions, reverse=True):
        if shutil.which("clang++-%d" % version):
            return "clang-query-%d" % version, "clang++-%d" % version
    return "clang-query", "clang++"


CLANG_QUERY, CLANG = newest_clang()

ADVICE = {
    "aggregate": "an aggregate built in a statement that holds a co_await (braced, designated or "
                 "parenthesised) is destroyed twice by g++ 12; build it into a named local before that statement",
    "lambda": "a lambda holding captures by copy in a statement that holds a co_await is destroyed twice "
              "by g++ 12; name it in a local before that statement",
    "default-argument": "an aggregate argument left to its default (`= {}` or `= T(a, b)`) in a statement that holds a co_await is "
                        "destroyed twice by g++ 12; pass a named local",
    "condition": "a coroutine with no local variable that awaits in a condition crashes with g++ 12; "
                 "await into a named local before the condition",
}

# Bindings whose dump decides: when the dump of the first names the node, the
# candidates bound under the second (earlier in the same match: clang-query
# prints a match's bindings in name order) are reported as the shape.
CONFIRMED_BY_DUMP = {
    "parenthesised-aggregate": ("parenthesised-aggregate", "aggregate"),
    "parenthesised-default": ("default-argument-call", "default-argument"),
}
PARENTHESISED_NODE = "CXXParenListInitExpr "
COROUTINE_WORD = re.compile(rb"\bco_(await|return|yield)\b")
INCLUDE = re.compile(rb'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
FINDING = re.compile(r'^(.+?):(\d+):(\d+): note: "([a-z-]+)" binds here$')
UNITY_FILE = re.compile(r"^unity_\d+_cxx\.cxx$")
UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"$', re.MULTILINE)


def batched_sources(path, build):
    """The sources that `path` stands for in the compile commands: those a
    unity build's batch (CMake's Unity/unity_<n>_cxx.cxx) includes, each
    checked with the batch's command, or `path` itself."""
    if not (path.startswith(build + os.sep) and UNITY_FILE.match(os.path.basename(path))):
        return [path]
    with open(path) as file:
        names = UNITY_INCLUDE.findall(file.read())
    return [os.path.realpath(os.path.join(os.path.dirname(path), name)) for name in names]

def parse_command(entry):
    """The defines, include options and standard of one compile command. The
    precompiled library headers that CMake adds with -include are left out:
    they hold nothing of ours, and every source compiles without them."""
    if "arguments" in entry:
        words = entry["arguments"]
    else:
        words = shlex.split(entry["command"])
    kept = []
    words = iter(words[1:])
    for word in words:
        if word in ("-I", "-isystem", "-iquote", "-D", "-U", "-include"):
            value = next(words)
            if not (word == "-include" and os.path.basename(value).startswith("cmake_pch.")):
                kept += [word, value]
        elif word.startswith(("-I", "-D", "-U", "-std=", "-isystem")):
            kept.append(word)
    return kept


def include_dirs(arguments):
    dirs = []
    it = iter(arguments)
    for word in it:
        if word in ("-I", "-isystem", "-iquote"):
            dirs.append(next(it))
        elif word.startswith("-I"):
            dirs.append(word[2:])
    return dirs


class Sources:
    """Which of our files mention coroutines, themselves or through the
    headers of ours they include."""

    def __init__(self, root):
        self.root = root
        self.texts = {}

    def ours(self, path):
        return path.startswith(self.root + os.sep)

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, "rb") as file:
                    self.texts[path] = file.read()
            except OSError:
                self.texts[path] = b""
        return self.texts[path]

    def closure(self, path, dirs):
        """`path` and every file of ours it includes, directly or not."""
        pending = [path]
        visited = []
        while pending:
            current = pending.pop()
            if current in visited:
                continue
            visited.append(current)
            for name in INCLUDE.findall(self.text(current)):
                name = name.decode(errors="replace")
                for folder in [os.path.dirname(current)] + dirs:
                    candidate = os.path.normpath(os.path.join(folder, name))
                    if self.ours(candidate) and os.path.isfile(candidate):
                        pending.append(candidate)
                        break
        return sorted(visited)

    def mentions_coroutines(self, files):
        return any(COROUTINE_WORD.search(self.text(f)) for f in files)

    def key(self, unit, salt):
        digest = hashlib.sha256(salt)
        digest.update(json.dumps(unit["arguments"]).encode())
        for path in unit["closure"]:
            digest.update(path.encode() + b"\0" + self.text(path) + b"\0")
        return digest.hexdigest()


def query(units, folder, name):
    """Runs clang-query over `units`, which share one command, as one
    translation unit that includes them all; returns the findings and, when
    it did not parse, what clang said."""
    main_file = units[0]["file"]
    if len(units) > 1:
        main_file = os.path.join(folder, name + ".cpp")
        with open(main_file, "w") as file:
            file.writelines('#include "%s"\n' % unit["file"] for unit in units)
    database = os.path.join(folder, name)
    os.makedirs(database, exist_ok=True)
    arguments = [CLANG, "-fsyntax-only", "-w"] + units[0]["arguments"] + ["-c", main_file]
    with open(os.path.join(database, "compile_commands.json"), "w") as file:
        json.dump([{"directory": units[0]["directory"], "file": main_file, "arguments": arguments}], file)
    result = subprocess.run([CLANG_QUERY, "-p", database, "-f", QUERY, main_file], capture_output=True, text=True)
    output = result.stdout + result.stderr
    return findings_of(result.stdout), (output if result.returncode != 0
                                         or re.search(r"(^|\s)(fatal )?error: ", output, re.MULTILINE) else None)


def findings_of(output):
    """The findings in clang-query's output. A candidate of a shape told by
    its dump (CONFIRMED_BY_DUMP) counts when the dump of its match's deciding
    binding shows a CXXParenListInitExpr."""
    findings = set()
    candidates = {}
    deciding = None
    candidate_names = {name for name, _ in CONFIRMED_BY_DUMP.values()}
    for line in output.splitlines():
        if line.startswith("Match #"):
            candidates = {}
        elif deciding is not None:
            name, shape = CONFIRMED_BY_DUMP[deciding]
            if line.startswith(PARENTHESISED_NODE):
                findings.update(location + (shape,) for location in candidates.get(name, []))
            deciding = None
        elif line.startswith('Binding for "'):
            bound = line[len('Binding for "'):].rstrip('":')
            deciding = bound if bound in CONFIRMED_BY_DUMP else None
        match = FINDING.match(line)
        if not match:
            continue
        location = (os.path.normpath(match.group(1)), int(match.group(2)), int(match.group(3)))
        if match.group(4) in candidate_names:
            candidates.setdefault(match.group(4), []).append(location)
        elif match.group(4) in ADVICE:
            findings.add(location + (match.group(4),))
    return findings


def check(units, folder, name):
    """Findings of `units` as [(unit, its findings, error or None)]. Units of
    one command are parsed together, so that the headers they share are
    parsed once; when they do not parse together (names that clash between
    them), each half is parsed on its own."""
    findings, error = query(units, folder, name)
    if error is not None and len(units) > 1:
        half = len(units) // 2
        return check(units[:half], folder, name + "a") + check(units[half:], folder, name + "b")
    return [(unit, {f for f in findings if f[0] in unit["closure"]}, error) for unit in units]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="build folder with compile_commands.json")
    parser.add_argument("--source", required=True, help="the project's source folder")
    parser.add_argument("--only", action="append", default=[], help="check only sources under this folder")
    parser.add_argument("--exclude", action="append", default=[], help="leave out sources under this folder")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)) or 2)
    options = parser.parse_args()

    if not shutil.which(CLANG_QUERY):
        print("clang-query is missing: scripts/install-deps.sh installs it (clang-tools-N)", file=sys.stderr)
        return 2
    root = os.path.realpath(options.source)
    build = os.path.realpath(options.build)
    only = [os.path.realpath(p) for p in options.only]
    excluded = [os.path.realpath(p) for p in options.exclude] + [build]

    def under(path, folders):
        return any(path == f or path.startswith(f + os.sep) for f in folders)

    with open(os.path.join(build, "compile_commands.json")) as file:
        database = json.load(file)
    sources = Sources(root)
    units = []
    seen = set()
    for entry in database:
        for path in batched_sources(os.path.realpath(os.path.join(entry["directory"], entry["file"])), build):
            if not sources.ours(path) or under(path, excluded) or (only and not under(path, only)):
                continue
            arguments = parse_command(entry)
            key = (path, tuple(arguments))
            if key in seen:
                continue
            seen.add(key)
            closure = sources.closure(path, [d for d in include_dirs(arguments) if sources.ours(d)])
            if sources.mentions_coroutines(closure):
                units.append({"file": path, "directory": entry["directory"], "arguments": arguments, "closure": closure})
    if not units:
        print("No source with a coroutine to check.", file=sys.stderr)
        return 0

    with open(QUERY, "rb") as file:
        salt = file.read()
    salt += subprocess.run([CLANG_QUERY, "--version"], capture_output=True).stdout
    cache = os.path.join(build, "coroutine-traps")
    os.makedirs(cache, exist_ok=True)
    findings = set()
    failed = []
    pending = []
    for unit in units:
        unit["key"] = os.path.join(cache, sources.key(unit, salt) + ".json")
        try:
            with open(unit["key"]) as file:
                findings |= {tuple(f) for f in json.load(file)}
        except (OSError, ValueError):
            pending.append(unit)

    # Batches of up to eight units of one command (a library's sources);
    # a test is a target, and so a batch, of its own.
    groups = {}
    for unit in pending:
        groups.setdefault(json.dumps(unit["arguments"]), []).append(unit)
    batches = [group[i:i + 8] for group in groups.values() for i in range(0, len(group), 8)]

    def run(numbered):
        index, batch = numbered
        results = check(batch, folder, "batch%d" % index)
        for unit, more, error in results:
            if error is None:
                with open(unit["key"], "w") as file:
                    json.dump(sorted(more), file)
        return results

    with tempfile.TemporaryDirectory(prefix="coroutine-traps-") as folder:
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            for results in pool.map(run, enumerate(batches)):
                for unit, more, error in results:
                    findings |= more
                    if error is not None:
                        failed.append((unit, error))

    reported = set()
    for path, line, column, shape in sorted(findings):
        if not sources.ours(path) or under(path, [build]) or (path, line, shape) in reported:
            continue
        reported.add((path, line, shape))
        print("%s:%d:%d: %s: %s" % (os.path.relpath(path, root), line, column, shape, ADVICE[shape]))
    for unit, output in failed:
        errors = [l for l in output.splitlines() if " error: " in l][:5]
        print("%s: could not be parsed:\n  %s" % (os.path.relpath(unit["file"], root), "\n  ".join(errors)),
              file=sys.stderr)
    print("Checked %d sources for the coroutine traps (%d parsed, the others unchanged): %d found."
          % (len(units), len(pending), len(reported)), file=sys.stderr)
    if failed:
        return 2
    return 1 if reported else 0


if __name__ == "__main__":
    sys.exit(main())
