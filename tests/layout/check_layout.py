#!/usr/bin/env python3
"""Keeps the library layers in order: no cycle among the project's libraries, engine-side
libraries reach no window code, Qt headers only in the folders the rules allow, every include of
a project header and every call into another library backed by a link to it.

Usage: check_layout.py --source DIR (--graph FILE.dot | --configure SCRATCH_DIR)
                       [--archives BUILD_DIR] [--rules FILE]
The graph is `cmake --graphviz` of the build (with --configure, of a fresh configure of DIR in
SCRATCH_DIR); with --archives the static libraries found below BUILD_DIR are read with nm."""
import argparse, collections, fnmatch, os, re, subprocess, sys

def parse_rules(path):
    rules = collections.defaultdict(list)
    for number, line in enumerate(open(path), 1):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        parts = line.split(None, 2)
        if len(parts) < 3:
            sys.exit(f'{path}:{number}: a rule is "<kind> <name> <reason>"')
        rules[parts[0]].append(parts[1])
    return rules

def parse_graph(path):
    labels, edges = {}, collections.defaultdict(set)
    node = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"')
    edge = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
    for line in open(path):
        m = node.match(line)
        if m:
            labels[m.group(1)] = m.group(2)
            continue
        m = edge.match(line)
        if m:
            edges[m.group(1)].add(m.group(2))
    graph = {label: set() for label in labels.values()}
    for a, targets in edges.items():
        graph[labels[a]].update(labels[b] for b in targets)
    return graph

def cycles(graph):
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, found, counter = {}, {}, set(), [], [], [0]
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter[0]; counter[0] += 1
        stack.append(root); on_stack.add(root)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]; counter[0] += 1
                    stack.append(w); on_stack.add(w)
                    work.append((w, iter(sorted(graph.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop(); on_stack.discard(w); component.append(w)
                    if w == v:
                        break
                if len(component) > 1 or v in graph.get(v, ()):
                    found.append(sorted(component))
    return found

def path_to(graph, start, wanted):
    # Breadth first, so the shortest chain of links is the one named.
    previous, queue = {start: None}, collections.deque([start])
    while queue:
        v = queue.popleft()
        if v != start and wanted(v):
            chain = [v]
            while previous[chain[-1]] is not None:
                chain.append(previous[chain[-1]])
            return list(reversed(chain))
        for w in sorted(graph.get(v, ())):
            if w not in previous:
                previous[w] = v
                queue.append(w)
    return None

def closure(graph, start):
    seen, todo = {start}, [start]
    while todo:
        for w in graph.get(todo.pop(), ()):
            if w not in seen:
                seen.add(w); todo.append(w)
    return seen

SKIP_DIRS = {'.git', 'build'}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SOURCE_EXT = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')

def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not (rel == '.' and (d in SKIP_DIRS or d.startswith('build')))
                       and d not in SKIP_DIRS]
        for name in filenames:
            if name.endswith(SOURCE_EXT):
                yield os.path.normpath(os.path.join(rel, name))

def library_folders(root, graph):
    # A folder with include/ whose target exists: mizar_<folder with slashes as underscores>.
    folders = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        if rel == '.':
            dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith('build')]
            continue
        if 'CMakeLists.txt' in filenames and 'include' in dirnames:
            target = 'mizar_' + rel.replace('/', '_')
            if target in graph:
                folders[rel] = target
    return folders

def owner(path, folders, header_owners):
    # The files a library compiles or exports: <folder>/src/... and <folder>/include/..., unless
    # a rule gives a header to another target of the folder.
    for prefix, target in header_owners:
        if path == prefix or path.startswith(prefix.rstrip('/') + '/'):
            return target
    parts = path.split('/')
    for i in range(len(parts) - 1, 0, -1):
        folder = '/'.join(parts[:i])
        if folder in folders and parts[i] in ('src', 'include'):
            return folders[folder]
    return None

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--source', required=True)
    ap.add_argument('--graph')
    ap.add_argument('--configure')
    ap.add_argument('--rules', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), 'layout_rules.txt'))
    ap.add_argument('--archives')
    args = ap.parse_args()
    rules = parse_rules(args.rules)
    if args.configure:
        args.graph = configure_graph(args.source, args.configure)
    elif not args.graph:
        ap.error('one of --graph and --configure is needed')
    graph = parse_graph(args.graph)
    faults = []

    project = {t for t in graph if t.startswith('mizar')}
    for component in cycles({t: graph[t] & project for t in project}):
        members = set(component)
        links = [f'{a} -> {b}' for a in component for b in sorted(graph[a] & members)]
        faults.append('library cycle: ' + ', '.join(links))

    def is_window(t):
        return any(fnmatch.fnmatchcase(t, p) for p in rules['window'])
    for target in rules['engine']:
        if target not in graph:
            faults.append(f'engine-side library {target} is not in the build graph')
            continue
        chain = path_to(graph, target, is_window)
        if chain:
            faults.append(f'engine-side library links window code: {" -> ".join(chain)}')

    root = args.source
    folders = library_folders(root, graph)
    headers = {}
    for folder, target in folders.items():
        inc = os.path.join(root, folder, 'include')
        for dirpath, _, filenames in os.walk(inc):
            for name in filenames:
                headers[os.path.relpath(os.path.join(dirpath, name), inc)] = target
    header_owners = []
    for line in rules['headers-of']:
        prefix, _, target = line.partition('=')
        header_owners.append((prefix, target))
    for prefix, target in header_owners:
        if target not in graph:
            faults.append(f'headers-of {prefix}: {target} is not in the build graph')
    reach = {t: closure(graph, t) for t in set(folders.values()) | {t for _, t in header_owners if t in graph}}
    qt_header = re.compile(r'^Q[A-Za-z]+(/|$)|^Qt')
    allowed_qt = rules['qt-headers']
    for path in sorted(source_files(root)):
        qt_ok = any(path == p.rstrip('/') or path.startswith(p.rstrip('/') + '/') for p in allowed_qt)
        target = owner(path, folders, header_owners)
        try:
            lines = open(os.path.join(root, path), errors='replace').read().splitlines()
        except OSError:
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            if not qt_ok and qt_header.match(name):
                faults.append(f'{path}:{number}: Qt header <{name}> outside the folders allowed to use Qt')
            used = headers.get(name)
            if target in reach and used and used not in reach[target]:
                faults.append(f'{path}:{number}: includes "{name}" of {used}, which {target} does not link')

    if args.archives:
        faults += archive_faults(args.archives, graph)

    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} layout fault(s); the rules and their reasons are in {args.rules}')
        return 1
    print('layout: no cycle, engines without window code, includes and calls backed by links')
    return 0

def configure_graph(source, scratch):
    # One graph file, without the per-target files graphviz writes by default.
    os.makedirs(scratch, exist_ok=True)
    with open(os.path.join(scratch, 'CMakeGraphVizOptions.cmake'), 'w') as f:
        f.write('set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n')
    dot = os.path.join(scratch, 'targets.dot')
    if os.path.exists(dot):
        os.remove(dot)
    run = subprocess.run(['cmake', '-S', source, '-B', scratch, '-G', 'Ninja', '-DMIZAR_BENCH=OFF',
                          '--graphviz=' + dot], capture_output=True, text=True)
    if run.returncode != 0 or not os.path.exists(dot):
        sys.exit('layout: configuring for the target graph failed:\n' + run.stdout + run.stderr)
    return dot

def archive_faults(build, graph):
    # A symbol one library leaves undefined and only libraries outside its link closure define is
    # a call the link graph does not show (static libraries link in any order).
    archives = {}
    for dirpath, dirnames, filenames in os.walk(build):
        dirnames[:] = [d for d in dirnames if d not in ('CMakeFiles', 'layout-graph')]
        for name in filenames:
            if name.startswith('lib') and name.endswith('.a') and name[3:-2] in graph:
                archives[name[3:-2]] = os.path.join(dirpath, name)
    defined, undefined = collections.defaultdict(set), {}
    for target, path in sorted(archives.items()):
        out = subprocess.run(['nm', '-g', '-P', path], capture_output=True, text=True).stdout
        need, have = set(), set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) < 2 or parts[0].endswith(']:') or line.endswith(':'):
                continue
            symbol, kind = parts[0], parts[1]
            if kind == 'U':
                need.add(symbol)
            elif kind not in ('w', 'v'):
                have.add(symbol)
        for s in have:
            defined[s].add(target)
        undefined[target] = need - have
    faults = []
    for target, need in sorted(undefined.items()):
        reach = closure(graph, target)
        missing = collections.defaultdict(list)
        for s in need:
            owners = defined.get(s)
            if owners and not owners & reach:
                missing[min(owners)].append(s)
        for other, symbols in sorted(missing.items()):
            names = subprocess.run(['c++filt'], input='\n'.join(sorted(symbols)[:3]), capture_output=True,
                                   text=True).stdout.split('\n')
            faults.append(f'{target} calls {other} without linking it ({len(symbols)} symbols, e.g. '
                          + '; '.join(n for n in names if n) + ')')
    return faults

if __name__ == '__main__':
    sys.exit(main())
