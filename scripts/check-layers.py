#!/usr/bin/env python3
"""Fails when a source of src/ includes a folder its library does not link.

The table is src/LAYERS (see its head). Besides the includes, checks that the
table reaches the same folders as the links of src/**/CMakeLists.txt, and that
the folder tree shows the layer order: no top-level folder of src/ has a part
above and a part below another one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The CMake calls that name a target's links: the target, then its items.
LINK_CALLS = re.compile(r"\b(target_link_libraries|bv_subsystem_library|bv_app_library)\s*\(([^()]*)\)", re.S)
LINK_WORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "DEPS"}


def read_table(path):
    """Rows as {folder: (targets, links)}, in the table's order."""
    rows = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        head, sep, links = line.partition(":")
        if not sep:
            sys.exit(f"{path}:{number}: a row is '<folder> <targets> : <links>'")
        folder, *targets = head.split()
        rows[folder] = (targets, links.split())
    for folder, (_, links) in rows.items():
        for link in links:
            if link not in rows:
                sys.exit(f"{path}: folder {folder} links {link}, which has no row")
    return rows


def table_links(rows):
    return {folder: links for folder, (_, links) in rows.items()}


def reach(start, edges):
    """Everything reachable from `start` through `edges`, start excluded."""
    seen, todo = set(), list(start)
    while todo:
        node = todo.pop()
        for nxt in edges.get(node, ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def owner(relative, rows):
    """The row a path under src/ belongs to: its longest folder with a row."""
    parts = list(relative.with_suffix("").parts)
    for end in range(len(parts), 0, -1):
        key = "/".join(parts[:end])
        if key in rows:
            return key
    return None


def cmake_links():
    links = {}
    for path in SRC.rglob("CMakeLists.txt"):
        text = re.sub(r"#[^\n]*", "", path.read_text())
        for call, body in LINK_CALLS.findall(text):
            words = body.split()
            if not words or words[0].startswith("$"):
                continue
            target, items = words[0], words[1:]
            if call == "bv_app_library":
                items = items[1:]  # the folder
            links.setdefault(target, set()).update(w for w in items if w not in LINK_WORDS)
    return links


def check_against_cmake(rows):
    links = cmake_links()
    folder_of = {target: folder for folder, (targets, _) in rows.items() for target in targets}
    problems = []
    for folder, (targets, _) in rows.items():
        if not (SRC / folder).is_dir() and not any((SRC / folder).with_suffix(s).is_file() for s in (".h", ".cpp")):
            problems.append(f"src/LAYERS: folder {folder} is not in src/")
        for target in targets:
            if target not in links and not any(target in items for items in links.values()):
                problems.append(f"src/LAYERS: folder {folder}: no CMake target {target} links or is linked")
        if not targets:
            continue
        cmake = {folder_of[t] for t in reach(targets, links) if t in folder_of} - {folder}
        table = reach([folder], table_links(rows)) - {folder}
        if table - cmake:
            problems.append(f"src/LAYERS: folder {folder} may include {' '.join(sorted(table - cmake))}, "
                            f"which CMake does not link to {' '.join(targets)}")
        if cmake - table:
            problems.append(f"src/LAYERS: folder {folder} does not reach {' '.join(sorted(cmake - table))}, "
                            f"which CMake links to {' '.join(targets)}")
    return problems


def check_tree_order(rows):
    """A top-level folder is wholly above or wholly below each other one."""
    links = table_links(rows)
    above = {}
    for folder in rows:
        top = folder.split("/")[0]
        for reached in reach([folder], links):
            other = reached.split("/")[0]
            if other != top:
                above.setdefault((top, other), (folder, reached))
    problems = []
    for (top, other), (folder, reached) in sorted(above.items()):
        if top < other and (other, top) in above:
            back_folder, back_reached = above[(other, top)]
            problems.append(f"src/LAYERS: {top} is both above and below {other}: {folder} links {reached}, "
                            f"and {back_folder} links {back_reached}; move one part so the tree shows the order")
    return problems


def check_includes(rows):
    allowed = {folder: reach([folder], table_links(rows)) | {folder} for folder in rows}
    problems = []
    for path in sorted(p for p in SRC.rglob("*") if p.suffix in (".h", ".cpp")):
        relative = path.relative_to(SRC)
        folder = owner(relative, rows)
        if folder is None:
            problems.append(f"src/{relative}: no row of src/LAYERS holds it")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = pathlib.Path(match.group(1))
            if not (SRC / included).is_file():
                continue  # generated, such as bv/bundle_info.h
            target = owner(included, rows)
            if target is not None and target not in allowed[folder]:
                problems.append(f"src/{relative}:{number}: folder {folder} may not include {target} "
                                "(its library does not link it)")
    return problems


def main():
    rows = read_table(SRC / "LAYERS")
    problems = check_against_cmake(rows) + check_tree_order(rows) + check_includes(rows)
    for problem in problems:
        print(problem)
    if problems:
        print("Each folder includes only what src/LAYERS lets it, and the table follows CMake's links.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
