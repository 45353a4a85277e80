"""Checks the Windows zip: lists it, and fails when a file that must ship is missing, one that
must not ship is there, or a guide links to or names a file the zip lacks.

    python3 packaging/zip_contents.py CorvaneLink-0.6.0-win64.zip
"""

import fnmatch
import posixpath
import re
import sys
import zipfile

PREFIX, SUFFIX = "CorvaneLink-", "-win64"


def required(version):
    """The files that must ship; a name may be a pattern that a file must match."""
    return [
        "CorvaneLink_64.dll",
        "corvane.exe",
        "corvane-host.exe",
        "INSTALL.txt",
        "README.md",
        "CHANGELOG.md",
        "LICENSE",
        "docs/windows.md",
        "docs/python.md",
        "docs/cli.md",
        "docs/protocol.md",
        "python/README.md",
        f"python/corvane_link-{version}-py3-none-any.whl",
        # Versioned by the time zone database it holds, not by ours.
        "python/tzdata-*-py2.py3-none-any.whl",
        "examples/step_backtest.py",
    ]


# Parts of a path that belong to a working tree, not to a download.
FORBIDDEN_PARTS = {"tests", "__pycache__", "build", "dist", ".gitignore"}
FORBIDDEN_SUFFIXES = (".pyc", ".egg-info")
# A Markdown link's target: [text](target), an anchor after "#" left off.
LINK = re.compile(r"\]\(([^)\s#]*)(?:#[^)\s]*)?\)")
# A path that a guide names from the top of the repository or of the zip: in one of their folders,
# with "/" or "\\", up to a blank, a quote, a bracket or an anchor; a placeholder such as <version>
# is any text.
NAMED_PATH = re.compile(r"(?<![\w.\\/<>*-])((?:build|clients|cmake|docs|examples|packaging|python|scripts|sim|src|tests)"
                        r"[/\\][^\s`'\"()\[\],;#]*)")
PLACEHOLDER = re.compile(r"<[^<>\n]+>")
# The record of what changed in each release, which names the repository's files of its time.
NOT_A_GUIDE = {"CHANGELOG.md"}


def top_folder(zip_path):
    return posixpath.basename(zip_path.replace("\\", "/"))[:-len(".zip")]


def version_of(zip_path):
    return top_folder(zip_path)[len(PREFIX):-len(SUFFIX)]


def problems(zip_path, names):
    """What is wrong with the zip's file list (names as the zip holds them)."""
    top = top_folder(zip_path) + "/"
    found = []
    outside = [name for name in names if not name.startswith(top)]
    found += [f"outside the folder {top}: {name}" for name in outside]
    inside = {name[len(top):] for name in names if name.startswith(top)}
    found += [f"missing: {top}{name}" for name in required(version_of(zip_path)) if not fnmatch.filter(inside, name)]
    for name in sorted(inside):
        parts = name.rstrip("/").split("/")
        base = parts[-1]
        if (set(parts) & FORBIDDEN_PARTS or base.startswith("test_") or base.endswith(FORBIDDEN_SUFFIXES)
                or any(part.endswith(".egg-info") for part in parts)):
            found.append(f"should not ship: {top}{name}")
    return found


def broken_links(files):
    """Links of the Markdown files in `files` (path inside the zip's folder: text) to a file that
    is not among them; links to the web and to anchors of the same page are not files."""
    found = []
    for path, text in sorted(files.items()):
        if not path.endswith(".md"):
            continue
        for target in LINK.findall(text):
            if not target or re.match(r"^[a-z]+:", target):
                continue
            resolved = posixpath.normpath(posixpath.join(posixpath.dirname(path), target))
            if resolved not in files:
                found.append(f"{path} links to {target}, which the zip lacks")
    return found


def missing_named_files(files):
    """Paths that the guides and texts in `files` (path inside the zip's folder: text) name and
    the zip lacks: a file, or a folder (a trailing slash) that holds none of its files."""
    found = []
    for path, text in sorted(files.items()):
        if not path.endswith((".md", ".txt")) or path in NOT_A_GUIDE:
            continue
        for named in NAMED_PATH.findall(PLACEHOLDER.sub("*", text)):
            pattern = named.replace("\\", "/").rstrip(".:")
            present = fnmatch.filter(files, pattern + "*" if pattern.endswith("/") else pattern)
            if not present:
                found.append(f"{path} names {named.rstrip('.:')}, which the zip lacks")
    return found


def main(zip_path):
    top = top_folder(zip_path) + "/"
    with zipfile.ZipFile(zip_path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
        files = {name[len(top):]: archive.read(name).decode("utf-8") if name.endswith((".md", ".txt")) else ""
                 for name in names if name.startswith(top)}
    for name in names:
        print(name, file=sys.stderr)
    wrong = problems(zip_path, names) + broken_links(files) + missing_named_files(files)
    for problem in wrong:
        print(f"zip_contents: {zip_path}: {problem}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: zip_contents.py ZIP")
    sys.exit(main(sys.argv[1]))
