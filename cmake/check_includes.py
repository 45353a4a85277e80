#!/usr/bin/env python3
"""Holds every include to the folder rules (folder_rules.cmake): a header is named from an
include root, as "protocol/status_text.h". The compiler also finds a quoted name beside the
including file, and any path through "..", and either reaches past the rules, so both are refused.

    check_includes.py [--stamp FILE] FOLDER...

Scans the C++ sources under each FOLDER; prints each include refused as FILE:LINE: why, and exits
1 if there is one. With --stamp, writes FILE once all pass, for the build to see it done."""

import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".cc", ".hpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


def refusal(path, quote, name):
    """Why the include of `name` from `path` passes by the folder rules, or None."""
    if any(part in (".", "..") for part in re.split(r"[/\\]", name)):
        return f'"{name}" is a relative path, which reaches past the folder rules'
    if quote == '"' and os.path.isfile(os.path.join(os.path.dirname(path), name)):
        return (f'"{name}" is found beside the including file, past the folder rules: '
                "name it from its folder, as \"folder/name.h\"")
    return None


def refusals(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                why = refusal(path, match.group(1), match.group(2))
                if why:
                    yield number, why


def sources(folder):
    for root, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(root, name)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stamp")
    parser.add_argument("folders", nargs="+")
    arguments = parser.parse_args(argv)
    refused = 0
    for folder in arguments.folders:
        for path in sources(folder):
            for number, why in refusals(path):
                print(f"{path}:{number}: error: {why}", file=sys.stderr)
                refused += 1
    if refused:
        return 1
    if arguments.stamp:
        with open(arguments.stamp, "w", encoding="ascii") as stamp:
            stamp.write("every include passes the folder rules\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
