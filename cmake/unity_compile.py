#!/usr/bin/env python3
"""Compiler launcher of the unity builds (the test executables and the libraries of the release
preset, everything in the fuzz and tsan presets).

Usage: unity_compile.py CHECKOUT COMMAND...   (COMMAND: the rest of the launcher and the compiler)

A source that is not one of CMake's unity files is compiled as it stands. A unity file is first
cut before each source whose text declares a name that clashes with one of a source before it
(cmake/unity_names.py). A part whose sources still do not compile together (a clash through a
header, say) is split before the source of its first error (in halves when the error is in a
header) until every part compiles, and the parts' objects are joined into the
one object the build expects (ld -r), so a clash costs time and never fails the build. The split
that worked is remembered under the compiler cache's folder, keyed by the command and the
sources, so another checkout of the same sources goes straight to it.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
# A source compiled as it stands is most calls: what only unity files need is imported in main().
hashlib = subprocess = unity_names = None

UNITY_NAME = re.compile(r"^unity_\d+_(cxx|c)\.(cxx|c)$")
INCLUDE_LINE = re.compile(r'^#include "(.+)"\s*$')
ERROR_LINE = re.compile(r"^(.+?):\d+:\d+: (?:fatal )?error: ")
DIAG_LINE = re.compile(r"^(.+?):\d+:\d+: (warning|error|fatal error|note): ")
CONTEXT_LINE = re.compile(r"^(In file included from |\s+from |.+?: (In |At global scope)|.+?:\d+:\d+:\s+required )")


def without_unity_warnings(err, members):
    """gcc takes a joined source after its #line for a header, and warns of a class there with a
    member of an anonymous namespace (-Wsubobject-linkage), which it never does for a source
    compiled alone: those warnings, located in one of the joined sources, are left out. The same
    warning in a real header stays."""
    sources = {os.path.normpath(m) for m in members}
    groups, kinds = [], []
    for line in err.decode(errors="replace").splitlines(keepends=True):
        m = DIAG_LINE.match(line)
        kind = "context" if CONTEXT_LINE.match(line) else "note" if m and m.group(2) == "note" else "diag" if m else "more"
        if not groups or (kind in ("context", "diag") and kinds[-1] not in ("context",)):
            groups.append([])
        groups[-1].append(line)
        kinds.append(kind)
    kept = []
    for g in groups:
        first = next((DIAG_LINE.match(l) for l in g if DIAG_LINE.match(l)), None)
        line = next((l for l in g if DIAG_LINE.match(l)), "")
        if (first and first.group(2) == "warning" and line.rstrip().endswith("[-Wsubobject-linkage]")
                and os.path.normpath(first.group(1)) in sources):
            continue
        kept.extend(g)
    return "".join(kept).encode()


def option_value(args, flag):
    for i, a in enumerate(args[:-1]):
        if a == flag:
            return i + 1
    return None


def memo_folder():
    return unity_names.cache_folder()


def memo_key(root, args, src, members):
    h = hashlib.sha256()
    for a in args:
        h.update(a.replace(root, ".").encode() + b"\0")
    for m in members:
        h.update(m.replace(root, ".").encode() + b"\0")
        with open(m, "rb") as f:
            h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def read_memo(path):
    try:
        with open(path) as f:
            return [tuple(int(x) for x in part.split("-")) for part in f.read().split()]
    except (OSError, ValueError):
        return None


def write_memo(path, parts):
    try:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tmp = "%s.%d" % (path, os.getpid())
        with open(tmp, "w") as f:
            f.write(" ".join("%d-%d" % p for p in parts) + "\n")
        os.replace(tmp, path)
    except OSError:
        pass


def relative_xclang_paths(root, args):
    """The compiler cache makes the paths it hashes relative to its base folder, but not those
    given by -Xclang options (clang's precompiled header): relative to the build folder, they
    are the same in every checkout."""
    out = list(args)
    cwd = os.getcwd()
    for i in range(1, len(out)):
        if out[i - 1] == "-Xclang" and out[i].startswith(root + os.sep):
            out[i] = os.path.relpath(out[i], cwd)
    return out


def foreseen_cuts(members, runs):
    """The runs cut before each source whose text clashes with one before it in its part, and
    (name, earlier source, later source) of each cut."""
    try:
        names = [unity_names.scan_file(m) for m in members]
    except Exception:  # a text it cannot read costs the cuts, never the build
        return [tuple(r) for r in runs], []
    cuts, why = [], []
    for begin, end in runs:
        start = begin
        for i in range(begin + 1, end):
            hit = next((j for j in range(start, i) if unity_names.clash(names[j], names[i])), None)
            if hit is not None:
                why.append((unity_names.shared(names[hit], names[i])[0], os.path.basename(members[hit]),
                            os.path.basename(members[i])))
                cuts.append((start, i))
                start = i
        cuts.append((start, end))
    return cuts, why


def main():
    root = sys.argv[1]
    args = relative_xclang_paths(root, sys.argv[2:])
    # clang keeps the absolute path of a precompiled header's source in it, and every source
    # that uses the header preprocesses to that path: a header from the cache, built in another
    # checkout, would make all of them miss. Each checkout builds its own (seconds).
    if "-emit-pch" in args:
        os.environ["CCACHE_DISABLE"] = "1"
    src_at = option_value(args, "-c")
    if src_at is None or not UNITY_NAME.match(os.path.basename(args[src_at])):
        os.execvp(args[0], args)
    global hashlib, subprocess, unity_names
    import hashlib
    import subprocess
    import unity_names
    obj_at = option_value(args, "-o")
    dep_at = option_value(args, "-MF")
    src = args[src_at]
    obj = args[obj_at]
    with open(src) as f:
        members = [m.group(1) for m in map(INCLUDE_LINE.match, f.read().splitlines()) if m]

    # A joined source names its members relative to the build folder, as the compiler cache
    # passes a source alone: the joined text, and so its hash, is the same in every checkout.
    line_names = [os.path.relpath(m) if m.startswith(root + os.sep) else m for m in members]

    memo = os.path.join(memo_folder(), memo_key(root, args, src, members)[:40])
    parts_dir = obj + ".parts"
    results = {}  # (begin, end) -> (returncode, stderr, object, depfile)

    def write_if_changed(path, text):
        try:
            with open(path) as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        with open(path, "w") as f:
            f.write(text)

    def compile_part(begin, end):
        whole = (begin, end) == (0, len(members))
        os.makedirs(parts_dir, exist_ok=True)
        stem = os.path.join(parts_dir, "%d-%d" % (begin, end))
        part_obj, part_dep = (obj, args[dep_at] if dep_at else None) if whole else (stem + ".o", stem + ".d")
        cmd = list(args)
        if end - begin == 1:
            part_src = members[begin]
        else:
            # Joined sources stop at their first error: that is where they are split.
            cmd.insert(cmd.index("-c"), "-Wfatal-errors")
            part_src = stem + os.path.splitext(src)[1]
            # The sources (of one folder) are joined as text, each after a #line: the compiler
            # sees one main file, so it warns as it does for each source alone (unused names, a
            # type of an anonymous namespace in a class), and finds quoted includes in the
            # sources' folder first, as the sources do.
            text = ""
            for m, name in zip(members[begin:end], line_names[begin:end]):
                with open(m) as f:
                    body = f.read()
                text += '#line 1 "%s"\n%s%s' % (name, body, "" if body.endswith("\n") else "\n")
            write_if_changed(part_src, text)
            at = cmd.index("-c")
            cmd[at:at] = ["-iquote", os.path.dirname(members[begin])]
        at = cmd.index("-c") + 1
        cmd[at] = part_src
        cmd[cmd.index("-o") + 1] = part_obj
        if dep_at:
            cmd[cmd.index("-MF") + 1] = part_dep
        run = subprocess.run(cmd, stderr=subprocess.PIPE)
        err = run.stderr if end - begin == 1 else without_unity_warnings(run.stderr, line_names[begin:end])
        if run.returncode == 0 and dep_at and end - begin > 1:
            # The joined sources are inputs of the object, whatever the depfile of the join says.
            with open(part_dep) as f:
                deps = f.read().rstrip()
            with open(part_dep, "w") as f:
                f.write(deps + "".join(" \\\n " + m.replace(" ", "\\ ") for m in members[begin:end]) + "\n")
        results[(begin, end)] = (run.returncode, err, part_obj, part_dep)
        return run.returncode == 0

    where = {os.path.normpath(m): i for i, m in enumerate(members)}
    where.update((os.path.normpath(n), i) for i, n in enumerate(line_names))

    def first_error_in(begin, end):
        """The member the compiler's first error is in (the one that clashes with a source
        before it), or None when it is elsewhere (a header)."""
        for line in results[(begin, end)][1].decode(errors="replace").splitlines():
            m = ERROR_LINE.match(line)
            if m:
                i = where.get(os.path.normpath(m.group(1)))
                return i if i is not None and begin < i < end else None
        return None

    def split(begin, end, out):
        if compile_part(begin, end):
            out.append((begin, end))
            return True
        if end - begin == 1:
            return False
        # The sources before the one that clashes compiled together; the rest is tried anew.
        mid = first_error_in(begin, end) or (begin + end) // 2
        return split(begin, mid, out) & split(mid, end, out)

    # Only sources of one folder are joined; each run of them is split apart as far as it must be.
    runs = []
    for i, m in enumerate(members):
        if runs and os.path.dirname(members[runs[-1][0]]) == os.path.dirname(m):
            runs[-1][1] = i + 1
        else:
            runs.append([i, i + 1])
    parts = read_memo(memo)
    ok = False
    if parts and sum(e - b for b, e in parts) == len(members) and parts[0][0] == 0:
        ok = all([compile_part(b, e) for b, e in parts])
    foreseen = []
    if not ok:  # no split known, or the sources changed since
        # Cut first where the sources' texts show a clash, sparing the compiler a failed attempt
        # at each; a clash the texts do not show is still split where the compiler finds it.
        cuts, foreseen = foreseen_cuts(members, runs)
        parts = []
        ok = all([split(b, e, parts) for b, e in cuts])
        parts.sort()

    if not ok:
        # A source that fails alone: its errors are the build's.
        for (b, e), (rc, err, _, _) in sorted(results.items()):
            if rc != 0 and e - b == 1:
                sys.stderr.buffer.write(err)
        return 1

    for p in parts:
        sys.stderr.buffer.write(results[p][1])
    if parts == [(0, len(members))]:
        return 0
    clashed = parts != [tuple(r) for r in runs]

    objects = [results[p][2] for p in parts]
    link = subprocess.run(["ld", "-r", "-o", obj] + objects, stderr=subprocess.PIPE)
    if link.returncode != 0:
        sys.stderr.buffer.write(link.stderr)
        return 1
    if dep_at:
        deps = []
        for p in parts:
            with open(results[p][3]) as f:
                text = f.read()
            deps.append(text.split(":", 1)[1].strip() if ":" in text else "")
        target_at = option_value(args, "-MT")
        target = args[target_at] if target_at else obj
        with open(args[dep_at], "w") as f:
            f.write("%s: %s\n" % (target, " \\\n ".join(d for d in deps if d)))
    if not clashed:
        return 0
    write_memo(memo, parts)
    names = ", ".join(os.path.basename(members[b]) if e - b == 1 else "%d sources" % (e - b) for b, e in parts)
    first = ""
    failed = [r[1] for r in results.values() if r[0] != 0]
    errors = [l for l in failed[0].decode(errors="replace").splitlines() if "error: " in l] if failed else []
    if errors:
        first = "\n  first clash: " + re.sub(r"(fatal )?error: ", "", errors[0], count=1)
    elif foreseen:
        first = "\n  first clash: %s, declared by both %s and %s" % foreseen[0]
    print("unity: %s built in %d parts (%s), as its sources clash when compiled together%s"
          % (os.path.relpath(obj), len(parts), names, first), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
