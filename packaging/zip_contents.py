"""Checks the Windows zip: lists it, and fails when a file that must ship is missing or one that
must not ship is there.

    python3 packaging/zip_contents.py CorvaneLink-0.3.0-win64.zip
"""

import os
import sys
import zipfile

REQUIRED = [
    "CorvaneLink_64.dll",
    "corvane.exe",
    "INSTALL.txt",
    "python/pyproject.toml",
    "python/corvane_link/__init__.py",
]
# Parts of a path that belong to a working tree, not to a download.
FORBIDDEN_PARTS = {"tests", "__pycache__", "build", "dist", ".gitignore"}
FORBIDDEN_SUFFIXES = (".pyc", ".egg-info")


def top_folder(zip_path):
    return os.path.basename(zip_path)[:-len(".zip")]


def problems(zip_path, names):
    """What is wrong with the zip's file list (names as the zip holds them)."""
    top = top_folder(zip_path) + "/"
    found = []
    outside = [name for name in names if not name.startswith(top)]
    found += [f"outside the folder {top}: {name}" for name in outside]
    inside = {name[len(top):] for name in names if name.startswith(top)}
    found += [f"missing: {top}{name}" for name in REQUIRED if name not in inside]
    for name in sorted(inside):
        parts = name.rstrip("/").split("/")
        base = parts[-1]
        if (set(parts) & FORBIDDEN_PARTS or base.startswith("test_") or base.endswith(FORBIDDEN_SUFFIXES)
                or any(part.endswith(".egg-info") for part in parts)):
            found.append(f"should not ship: {top}{name}")
    return found


def main(zip_path):
    with zipfile.ZipFile(zip_path) as archive:
        names = [info.filename for info in archive.infolist() if not info.is_dir()]
    for name in names:
        print(name, file=sys.stderr)
    wrong = problems(zip_path, names)
    for problem in wrong:
        print(f"zip_contents: {zip_path}: {problem}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: zip_contents.py ZIP")
    sys.exit(main(sys.argv[1]))
