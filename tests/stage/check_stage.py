#!/usr/bin/env python3
"""Checks that the target scripts/run builds makes the whole program folder: every file the build
writes into the stage (the executable, its modules, the panel image libraries, the tools) is built
by it, so a fresh clone's program starts with all its neighbours.

Usage: check_stage.py --source DIR --build BUILD_DIR [--ninja PROGRAM]"""
import argparse, re, shlex, subprocess, sys


def ninja_lines(ninja, build, *args):
    return subprocess.run([ninja, '-C', build, *args], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def staged_outputs(ninja, build):
    """Every file of the build's graph that lands in the stage folder."""
    outputs = set()
    for line in ninja_lines(ninja, build, '-t', 'targets', 'all'):
        path, _, _ = line.rpartition(': ')
        if path.startswith('stage/'):
            outputs.add(path)
    return outputs


def built_by(ninja, build, targets):
    """The files building `targets` makes or reads, from ninja's own graph."""
    label = re.compile(r'\[label="(.*)"')
    files = set()
    for line in ninja_lines(ninja, build, '-t', 'graph', *targets):
        m = label.search(line)
        if m:
            files.add(m.group(1).replace('\\"', '"'))
    return files


def run_script_targets(source):
    """The targets of the build command in scripts/run."""
    for line in open(f'{source}/scripts/run'):
        words = shlex.split(line, comments=True)
        if words[:2] == ['cmake', '--build'] and '--target' in words:
            at = words.index('--target') + 1
            return [w for w in words[at:] if not w.startswith('-')][:1] if at < len(words) else []
    return []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--source', required=True)
    ap.add_argument('--build', required=True)
    ap.add_argument('--ninja', default='ninja')
    args = ap.parse_args()
    staged = staged_outputs(args.ninja, args.build)
    if not staged:
        sys.exit('the build writes nothing into the stage folder')
    targets = run_script_targets(args.source)
    if not targets:
        sys.exit('scripts/run builds no named target')
    missing = sorted(staged - built_by(args.ninja, args.build, targets))
    if missing:
        sys.exit(f'scripts/run builds {", ".join(targets)}, which leaves out of the stage:\n  ' +
                 '\n  '.join(missing))
    print(f'{len(staged)} staged files, all built by {", ".join(targets)}')


if __name__ == '__main__':
    main()
