"""Every version that an example shows as printed (a reply, a message, a file's Properties, the
zip's name) is the one of the file VERSION: the code blocks and code spans of the guides, and
every text of the examples and of the zip. The history of a release names older versions in
prose, or in a guide's "Changes in ..." sections, which are left out."""

import glob
import os
import re
import unittest

SOURCE = os.environ["CORVANE_SOURCE_DIR"]
# What a user reads examples in: the Markdown texts by their code, the others whole; the tests,
# which show other versions on purpose, not.
TEXTS = ["README.md", "clients/python/README.md", "docs/*.md", "examples/*", "packaging/*.in",
         "packaging/zip_docs/*.md", "packaging/*.py"]
# Three or four numbers, not an address of 127.0.0.0/8, the loopback network.
VERSION_IN_TEXT = re.compile(r"(?<![\w.])(?!127\.)\d+\.\d+\.\d+(?:\.\d+)?(?![\w.])")
# A version that a message names as a bound ("before 0.4.0"), not as the one that runs.
BOUND = re.compile(r"(?:before|older than|from) $")
HISTORY_HEADING = re.compile(r"^#+ Changes in ")
# An inline code span, which may wrap onto the next line of its paragraph.
CODE_SPAN = re.compile(r"`([^`\n]*(?:\n[^`\n]+)*?)`")


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as source:
        return source.read()


def markdown_code(text):
    """The code of a Markdown text (its indented blocks and its code spans), history sections
    left out: (line number, code) pairs."""
    found, prose, history = [], [], False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("#"):
            history = bool(HISTORY_HEADING.match(line))
        if history:
            prose.append("")
        elif line.startswith("    ") and not line.lstrip().startswith(("- ", "|")):
            found.append((number, line))
            prose.append("")
        else:
            prose.append(line)
    joined = "\n".join(prose)
    for span in CODE_SPAN.finditer(joined):
        found.append((joined.count("\n", 0, span.start()) + 1, span.group(1)))
    return found


def shown_versions(path, text):
    """(line number, version) of each version the text shows as printed."""
    pieces = markdown_code(text) if path.endswith((".md", ".md.in")) else list(enumerate(text.split("\n"), 1))
    return sorted((number, version.group(0)) for number, piece in pieces for version in VERSION_IN_TEXT.finditer(piece)
            if not BOUND.search(piece[:version.start()][-len("older than "):]))


class ExampleVersions(unittest.TestCase):
    def test_each_example_shows_the_version_of_this_build(self):
        version = read("VERSION").strip()
        paths = sorted({os.path.relpath(path, SOURCE) for pattern in TEXTS
                        for path in glob.glob(os.path.join(SOURCE, pattern))
                        if os.path.isfile(path) and not path.endswith("_test.py")})
        shown = {path: shown_versions(path, read(path)) for path in paths}
        for path, versions in shown.items():
            with self.subTest(path=path):
                self.assertEqual([(number, found) for number, found in versions if found not in (version, version + ".0")],
                                 [], f"{path} shows another version than {version} (line, version)")
        # The examples that name the version are found, so that one whose form changes fails here too.
        self.assertEqual([path for path in ("docs/cli.md", "docs/python.md", "docs/windows.md") if not shown[path]], [])

    def test_the_reading_takes_code_and_leaves_prose_and_history(self):
        text = ("`info` is an addition of 0.4.0, and `corvane info` prints `Corvane Link 0.9.1 in\n"
                "Platform_64.exe (process 4242)` or `... (before 0.4.0): ...`, and 127.0.0.1 is no version:\n"
                "\n"
                "    ok version=0.9.2 process=Platform_64.exe\n"
                "\n"
                "## Changes in 0.4.0\n"
                "\n"
                "- `info()` of 0.4.0\n"
                "\n"
                "## After\n"
                "\n"
                "`0.9.3.0`\n")
        self.assertEqual(shown_versions("a.md", text), [(1, "0.9.1"), (4, "0.9.2"), (12, "0.9.3.0")])
        self.assertEqual(shown_versions("a.py", "zip_contents.py CorvaneLink-0.9.4-win64.zip 127.0.0.1"),
                         [(1, "0.9.4")])


if __name__ == "__main__":
    unittest.main()
