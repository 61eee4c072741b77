#!/usr/bin/env python3
"""Fails when an include points against the layers or closes a cycle.

The layers, top to bottom: app -> ostrel-base -> tray-base -> platform -> core. A file
may include its own layer and the layers below it, never one above. No header
may reach itself again through its includes, and in the portable code no unit
(a header with its source file) may depend on itself through other units. A
backend's folder (platform/gtk, platform/win32) is one unit: its backend and
window objects call each other by design.

A backend's headers are its own: nothing outside src/platform includes them,
and no library outside src/platform links a backend's library except the
program itself (src/app), which picks the backend.

    check-layers.py [source folder]    (default: src next to this script)
"""
import os
import re
import sys

LAYERS = ["app", "ostrel-base", "tray-base", "platform", "core"]
BACKENDS = ["gtk", "win32"]
BACKEND_DIRS = [os.path.join("platform", b) for b in BACKENDS]
# The one layer whose files may include a backend's headers.
PLATFORM = "platform"
# Where a backend's library may be linked: the program's folder.
PROGRAM = "app"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ADD_LIBRARY = re.compile(r'\badd_library\s*\(\s*([A-Za-z0-9_.+-]+)')
ALIAS = re.compile(r'\badd_library\s*\(\s*([A-Za-z0-9_.+-]+)\s+ALIAS\s+([A-Za-z0-9_.+${}-]+)\s*\)')
LINK = re.compile(r'\btarget_link_libraries\s*\(([^)]*)\)', re.S)


def layer_of(path, src):
    top = os.path.relpath(path, src).split(os.sep)[0]
    return top if top in LAYERS else None


def resolve(including, name, src):
    """The file a quoted include names: beside the including file, else from the source root."""
    for base in (os.path.dirname(including), src):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None  # a generated or system header


def in_backend(rel):
    return any(rel == d or rel.startswith(d + os.sep) for d in BACKEND_DIRS)


def backend_headers(src):
    """Names of the headers in the backends' folders."""
    names = set()
    for d in BACKEND_DIRS:
        for _root, _dirs, files in os.walk(os.path.join(src, d)):
            names.update(f for f in files if f.endswith(".h"))
    return names


def cmake_files(src):
    for root, _dirs, files in os.walk(src):
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(root, name)


def without_comments(cmake_text):
    return "\n".join(line.split("#", 1)[0] for line in cmake_text.splitlines())


def backend_link_problems(src):
    """Libraries outside the platform layer and the program that link a backend's library."""
    files = list(cmake_files(src))
    texts = {}
    for path in files:
        with open(path, encoding="utf-8") as f:
            texts[path] = without_comments(f.read())
    backend_libraries = set()
    for path, text in texts.items():
        if in_backend(os.path.relpath(path, src)):
            backend_libraries.update(ADD_LIBRARY.findall(text))
    # Another name for a backend's library (the program's ostrel_platform_native).
    for text in texts.values():
        for alias, target in ALIAS.findall(text):
            if any(target.replace("${OSTREL_BACKEND}", b) in backend_libraries for b in BACKENDS):
                backend_libraries.add(alias)
    problems = []
    for path, text in texts.items():
        rel = os.path.relpath(path, src)
        if rel.split(os.sep)[0] in (PLATFORM, PROGRAM):
            continue
        for args in LINK.findall(text):
            words = args.split()
            for word in words[1:]:
                if word in backend_libraries:
                    problems.append("%s links %s to %s: only the program links a backend"
                                    % (rel, words[0], word))
    return problems


def sources(src):
    for root, _dirs, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".mm")):
                yield os.path.join(root, name)


def strongly_connected(graph):
    """Groups of more than one node that reach each other (Tarjan's algorithm)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, ()):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src"))
    problems = []
    graph = {}
    private_headers = backend_headers(src)
    for path in sources(src):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        own = layer_of(path, src)
        outside_platform = own != PLATFORM
        graph[path] = []
        for name in INCLUDE.findall(text):
            target = resolve(path, name, src)
            if outside_platform and (in_backend(os.path.relpath(target, src)) if target else
                                     os.path.basename(name) in private_headers):
                problems.append("%s includes %s: a backend's headers are its own"
                                % (os.path.relpath(path, src), name))
            if not target:
                continue
            graph[path].append(target)
            theirs = layer_of(target, src)
            if own and theirs and LAYERS.index(theirs) < LAYERS.index(own):
                problems.append("%s includes %s: %s may not reach up into %s"
                                % (os.path.relpath(path, src), name, own, theirs))

    # Cycles among headers: a depth-first walk that meets a header still on its path.
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):] + [nxt]
                problems.append("include cycle: " + " -> ".join(os.path.relpath(p, src) for p in cycle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in state:
            visit(node)

    # Cycles among units of the portable code: one strongly connected group
    # of more than one unit is one problem.
    def unit(path):
        rel = os.path.relpath(path, src)
        if rel.startswith(tuple(os.path.join("platform", b) + os.sep for b in BACKENDS)):
            return None
        return os.path.splitext(rel)[0]

    units = {}
    for path, targets in graph.items():
        here = unit(path)
        if here is None:
            continue
        units.setdefault(here, set())
        for target in targets:
            there = unit(target)
            if there is not None and there != here:
                units[here].add(there)
    for group in strongly_connected(units):
        problems.append("units depend on each other: " + ", ".join(sorted(group)))

    problems.extend(backend_link_problems(src))

    for line in problems:
        print(line)
    if problems:
        print("%d problem(s); the layers run app -> ostrel-base -> tray-base -> platform -> core" % len(problems))
        return 1
    print("includes follow the layers (%d files)" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
