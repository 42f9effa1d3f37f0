#!/usr/bin/env python3
"""Checks the include graph between the folders of engine/.

Each folder is a library with one interface header. A folder may include
headers of folders of a lower rank only, and only their interface header; cli/
reaches the engine through job/'s interface alone, and the tests of a folder
(tests/engine/<folder>/) follow the folder's own rules. Prints the folder graph
and every violation; exits 1 when there is one.

Usage: include_graph.py [PROJECT_ROOT]
"""

import pathlib
import re
import sys
from collections import defaultdict

# Rank and interface header of every folder: dependencies run from a higher
# rank to a lower one.
FOLDERS = {
    "gltf": (0, "gltf.h"),
    "image": (0, "stb_codecs.h"),
    "accel": (0, "embree.h"),
    "assets": (1, "assets.h"),
    "scene": (2, "scene.h"),
    "render": (3, "render.h"),
    "job": (4, "job.h"),
}
SOURCES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"(engine/[^"]+)"', re.MULTILINE)


def engine_folder(include):
    """The engine folder an include path names, or None for one outside them."""
    parts = include.split("/")
    return parts[1] if len(parts) > 2 and parts[1] in FOLDERS else None


def includes_of(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def files_under(directory):
    return sorted(p for p in directory.rglob("*") if p.suffix in SOURCES and p.is_file())


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = []
    edges = defaultdict(int)  # (from folder, to folder) -> includes
    file_graph = defaultdict(set)  # engine header or source -> engine headers it includes

    def check(owner, path, allowed_internal):
        """The includes of `path`, which belongs to folder `owner`."""
        rank = FOLDERS[owner][0]
        where = path.relative_to(root)
        for include in includes_of(path):
            target = engine_folder(include)
            if target is None:
                problems.append(f"{where}: {include} lies in no engine folder")
                continue
            if not (root / include).is_file():
                problems.append(f"{where}: {include} does not exist")
            if target == owner:
                if not allowed_internal:
                    problems.append(f"{where}: {include}")
                continue
            edges[(owner, target)] += 1
            if FOLDERS[target][0] >= rank:
                problems.append(f"{where}: {include} is an upward or sideways edge {owner} -> {target}")
            elif include != f"engine/{target}/{FOLDERS[target][1]}":
                problems.append(f"{where}: {include} is not {target}/'s interface header")

    for folder in FOLDERS:
        for path in files_under(root / "engine" / folder):
            check(folder, path, allowed_internal=True)
            file_graph[str(path.relative_to(root))] = set(includes_of(path))
        tests = root / "tests" / "engine" / folder
        if tests.is_dir():
            for path in files_under(tests):
                check(folder, path, allowed_internal=True)

    for path in files_under(root / "cli"):
        for include in includes_of(path):
            if include != "engine/job/job.h":
                problems.append(f"{path.relative_to(root)}: {include}; cli/ includes only engine/job/job.h")

    # Cycles among the folders, then among the engine's own files.
    folder_graph = defaultdict(set)
    for (source, target) in edges:
        folder_graph[source].add(target)
    for cycle in cycles(folder_graph):
        problems.append("folder cycle: " + " -> ".join(cycle))
    for cycle in cycles(file_graph):
        problems.append("include cycle: " + " -> ".join(cycle))

    print("engine folders, ranks and interfaces:")
    for folder, (rank, interface) in sorted(FOLDERS.items(), key=lambda item: (item[1][0], item[0])):
        print(f"  {rank} {folder + '/':8} engine/{folder}/{interface}")
    print("folder edges (includes, sources and their tests):")
    for (source, target), count in sorted(edges.items(), key=lambda item: (-FOLDERS[item[0][0]][0], item[0])):
        print(f"  {source:7} -> {target:7} {count:3}")
    if problems:
        print(f"{len(problems)} problem(s):")
        for problem in problems:
            print("  " + problem)
        return 1
    print("no upward or sideways edge, no cycle; every edge between folders names an interface header")
    return 0


def cycles(graph):
    """The cycles found by a depth-first walk, each once, as node lists."""
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


if __name__ == "__main__":
    sys.exit(main())
