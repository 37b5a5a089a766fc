#!/usr/bin/env python3
"""Fails when a source of src/ includes a folder its library does not link.

The table is src/LAYERS (see its head). Besides the includes, checks that the
table reaches the same folders as the links of src/**/CMakeLists.txt, that
the folder tree shows the layer order (no top-level folder of src/ has a part
above and a part below another one), that platform libraries' headers are
included only where PLATFORM_HEADERS lets them be, that each folder of tests/
mirrors a folder of src/, and that no shared_ptr holds a raw pointer.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
SOURCE_SUFFIXES = (".h", ".cpp")
# The folders whose C++ sources are read besides src/.
CHECKED_OUTSIDE_SRC = ("tests", "bench")

# The headers of the libraries that tie code to a display server or to one
# platform service, by how their path begins, and the folders that may
# include them (a folder's subfolders too). A folder of src/ lets its twin in
# tests/ include them as well; the other tests/ and bench/ entries are the
# helpers and benchmarks that drive the library themselves.
PLATFORM_HEADERS = (
    (("X11/", "xcb/"), ("src/platform/linux/x11", "tests/support", "tests/quickcapture/views/gui",
                         "tests/computeruse/views/gui")),
    (("gdk/gdkx.h", "gdk/x11/"), ("src/platform/linux/x11", "src/platform/linux/display",
                                  "src/platform/linux/portal")),
    (("gdk/gdkwayland.h", "gdk/wayland/", "wayland-"), ("src/platform/linux/display", "src/platform/linux/portal")),
    (("curl/",), ("src/platform/linux/curl", "tests/support")),
    (("libsecret/",), ("src/platform/linux/secret",)),
    (("libecal/", "libedataserver/", "libical/", "libical-glib/"), ("src/platform/linux/eds", "tests/e2e",
                                                                    "tests/support/eds")),
    (("libtracker-sparql/",), ("src/platform/linux/tracker",)),
    (("webkit2/", "JavaScriptCore/", "jsc/"), ("src/app/webview", "bench")),
    (("poppler", "tesseract/", "leptonica/"), ("src/evidence/readers",)),
    (("openssl/",), ("src/core/crypto", "src/api/identity", "src/bridge/app", "bench")),
)

# Folders of tests/ that mirror no folder of src/: shared helpers, runs of
# the whole system, the reference servers.
TESTS_OF_NO_FOLDER = ("support", "e2e", "server", "mcp_server")
# Subfolders any folder of tests/ may hold for its own tests (fixtures: the
# files its tests read).
TEST_KINDS = ("gui", "concurrency", "fakes", "fixtures")

# A shared_ptr (or weak_ptr) of a raw pointer: a lifetime token is a
# shared_ptr<void>, or the owner's own weak_ptr.
POINTER_TOKEN = re.compile(r"\b(?:shared_ptr|weak_ptr|make_shared)\s*<[^<>;()]*\*\s*>")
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


def cmake_links(src):
    links = {}
    for path in src.rglob("CMakeLists.txt"):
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


def check_against_cmake(src, rows):
    links = cmake_links(src)
    folder_of = {target: folder for folder, (targets, _) in rows.items() for target in targets}
    problems = []
    for folder, (targets, _) in rows.items():
        if not (src / folder).is_dir() and not any((src / folder).with_suffix(s).is_file() for s in (".h", ".cpp")):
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


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and "node_modules" not in p.parts)


def check_includes(src, rows):
    allowed = {folder: reach([folder], table_links(rows)) | {folder} for folder in rows}
    problems = []
    for path in sources(src):
        relative = path.relative_to(src)
        folder = owner(relative, rows)
        if folder is None:
            problems.append(f"src/{relative}: no row of src/LAYERS holds it")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = pathlib.Path(match.group(1))
            if not (src / included).is_file():
                continue  # generated, such as bv/bundle_info.h
            target = owner(included, rows)
            if target is not None and target not in allowed[folder]:
                problems.append(f"src/{relative}:{number}: folder {folder} may not include {target} "
                                "(its library does not link it)")
    return problems


def within(relative, folder):
    return relative == folder or relative.startswith(folder + "/")


def platform_header_folders(header):
    """The folders that may include `header`, or None when anyone may."""
    for prefixes, folders in PLATFORM_HEADERS:
        if header.startswith(prefixes):
            return folders + tuple("tests/" + f[len("src/"):] for f in folders if f.startswith("src/"))
    return None


def checked_sources(root):
    for top in ("src",) + CHECKED_OUTSIDE_SRC:
        yield from sources(root / top)


def check_platform_headers(root):
    problems = []
    for path in checked_sources(root):
        relative = path.relative_to(root).as_posix()
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = SYSTEM_INCLUDE.match(line)
            if not match:
                continue
            folders = platform_header_folders(match.group(1))
            if folders is not None and not any(within(relative, f) for f in folders):
                problems.append(f"{relative}:{number}: <{match.group(1)}> belongs in {', '.join(folders)}; "
                                "elsewhere, reach it through an interface those folders implement")
    return problems


def check_test_twins(root):
    """Each folder of tests/ mirrors a folder of src/ (less a kind of test)."""
    tests = root / "tests"
    problems, refused = [], set()
    for folder in sorted(p for p in tests.rglob("*") if p.is_dir()):
        parts = folder.relative_to(tests).parts
        if parts[0] in TESTS_OF_NO_FOLDER or any(p.startswith((".", "__")) for p in parts):
            continue
        if any(parts[:end] in refused for end in range(1, len(parts))):
            continue  # said of the folder that holds it
        twin = list(parts)
        while twin and twin[-1] in TEST_KINDS:
            twin.pop()
        if twin and not (root / "src" / pathlib.Path(*twin)).is_dir():
            refused.add(parts)
            problems.append(f"tests/{'/'.join(parts)}: no folder src/{'/'.join(twin)}; "
                            "tests go in the folder that mirrors their source")
    return problems


def check_pointer_tokens(root):
    problems = []
    for path in checked_sources(root):
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = POINTER_TOKEN.search(line)
            if match:
                problems.append(f"{path.relative_to(root)}:{number}: {match.group(0)} shares a raw pointer; "
                                "hold a std::shared_ptr<void> token, or the owner's weak_ptr")
    return problems


def check(root):
    src = root / "src"
    rows = read_table(src / "LAYERS")
    return (check_against_cmake(src, rows) + check_tree_order(rows) + check_includes(src, rows) +
            check_platform_headers(root) + check_test_twins(root) + check_pointer_tokens(root))


def main():
    problems = check(ROOT)
    for problem in problems:
        print(problem)
    if problems:
        print("Each folder includes only what src/LAYERS and PLATFORM_HEADERS let it, the table follows CMake's "
              "links, tests mirror src/, and no shared_ptr holds a raw pointer.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
