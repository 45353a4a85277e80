"""Writes the zip's copy of the guides: a block of a guide that speaks of the repository's
folders, between "<!-- zip: NAME -->" and "<!-- zip: end -->", becomes packaging/zip_docs/NAME.md,
which speaks of the zip's own files; @CORVANE_WHEEL@ there is the wheel's file name. Every other
line is copied as it is, so the zip holds one guide, not a second copy of it.

    python3 packaging/zip_docs.py DOCS VARIANTS OUT WHEEL
"""

import os
import re
import sys

BEGIN = re.compile(r"^<!-- zip: ([a-z0-9-]+) -->$")
END = "<!-- zip: end -->"


def zip_copy(text, variant):
    """`text` with each marked block replaced by variant(NAME); a block left open is an error."""
    out, name = [], None
    for line in text.split("\n"):
        begin = BEGIN.match(line)
        if name is None and begin:
            name = begin.group(1)
            out.append(variant(name).rstrip("\n"))
        elif name is not None and line == END:
            name = None
        elif name is None:
            out.append(line)
    if name is not None:
        raise ValueError(f"the block {name} has no {END}")
    return "\n".join(out)


def main(docs, variants, out, wheel):
    def variant(name):
        with open(os.path.join(variants, name + ".md"), encoding="utf-8") as source:
            return source.read().replace("@CORVANE_WHEEL@", wheel)

    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            with open(os.path.join(docs, name), encoding="utf-8") as source:
                text = zip_copy(source.read(), variant)
            with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as target:
                target.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: zip_docs.py DOCS VARIANTS OUT WHEEL")
    main(*sys.argv[1:])
