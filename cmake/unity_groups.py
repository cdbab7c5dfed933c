#!/usr/bin/env python3
"""Unity batches chosen at configure time, so that a batch's sources neither clash nor come from
different folders (cmake/unity_compile.py would cut such a batch, and each part reads its headers
again).

Usage: unity_groups.py LIST OUTPUT

LIST holds one line per source: target, batch size and source, separated by tabs, in the order of
the target's sources. OUTPUT becomes a CMake script that puts each target in UNITY_BUILD_MODE GROUP
and gives its sources their UNITY_GROUP: per folder, each source joins the first batch of that
folder that has room and no source it clashes with (cmake/unity_names.py). A source alone in its
batch, or in several targets, gets no group and compiles as it stands. The launcher still splits a batch whose sources
clash through a header.
"""

import os
import sys
from concurrent.futures import ProcessPoolExecutor

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unity_names  # noqa: E402


def clash_either(a, b):
    return unity_names.clash(a, b) or unity_names.clash(b, a)


def cmake_quote(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")


def main():
    list_file, out_file = sys.argv[1], sys.argv[2]
    targets = {}  # target -> (batch size, [sources])
    with open(list_file) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            target, size, src = line.split("\t")
            targets.setdefault(target, (max(1, int(size or 8)), []))[1].append(src)

    # A source of several targets has one UNITY_GROUP for all of them: it stays out of the batches.
    uses = {}
    for _, srcs in targets.values():
        for s in srcs:
            uses[s] = uses.get(s, 0) + 1
    for target, (size, srcs) in targets.items():
        targets[target] = (size, [s for s in srcs if uses[s] == 1])
    files = sorted(s for s, n in uses.items() if n == 1)
    # The names of every source, read once (from the cache where an earlier configure or build
    # read the same text); the reading is spread over the cores.
    with ProcessPoolExecutor(max_workers=max(1, min(len(os.sched_getaffinity(0)), 8))) as pool:
        names = dict(zip(files, pool.map(unity_names.scan_file, files, chunksize=16)))

    out = []
    number = 0  # group names unique over all targets
    for target in sorted(targets):
        size, srcs = targets[target]
        batches = {}  # folder -> [[sources]]
        for s in srcs:
            folder = batches.setdefault(os.path.dirname(s), [])
            n = names[s]
            for b in folder:
                if len(b) < size and not any(clash_either(names[x], n) for x in b):
                    b.append(s)
                    break
            else:
                folder.append([s])
        out.append("set_target_properties(%s PROPERTIES UNITY_BUILD_MODE GROUP)" % cmake_quote(target))
        for folder in batches.values():
            for b in folder:
                if len(b) < 2:
                    continue
                out.append("set_property(SOURCE %s TARGET_DIRECTORY %s PROPERTY UNITY_GROUP %d)"
                           % (" ".join(cmake_quote(s) for s in b), cmake_quote(target), number))
                number += 1
    text = "\n".join(out) + "\n"
    try:
        with open(out_file) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(out_file, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
