"""cmake/check_includes.py, which every build runs, on a small tree of its own: an include that
reaches past the folder rules fails, naming file and line; one named from an include root passes."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import check_includes  # noqa: E402

# Headers of the tree, beside which each case's source is written.
HEADERS = ["src/shared/date_time.h", "src/protocol/command_table.h", "src/platform/tools/console.h"]

# (the source, its include line, what the error says or None when it passes)
CASES = [
    ("src/protocol/reply.cpp", '#include "protocol/command_table.h"', None),
    ("src/protocol/reply.cpp", '#include "shared/date_time.h"', None),
    ("src/protocol/reply.cpp", "#include <string>", None),
    ("src/protocol/reply.cpp", '#include "../shared/date_time.h"', '"../shared/date_time.h" is a relative path'),
    ("src/protocol/reply.cpp", '  #  include "../shared/date_time.h"  // spaced', '"../shared/date_time.h" is a relative'),
    ("src/protocol/reply.cpp", "#include <../shared/date_time.h>", '"../shared/date_time.h" is a relative path'),
    ("src/protocol/reply.h", '#include "./command_table.h"', '"./command_table.h" is a relative path'),
    ("src/protocol/reply.cpp", '#include "shared/../protocol/command_table.h"',
     '"shared/../protocol/command_table.h" is a relative path'),
    ("src/protocol/reply.cpp", '#include "command_table.h"', '"command_table.h" is found beside the including file'),
    ("src/platform/server.cpp", '#include "tools/console.h"', '"tools/console.h" is found beside the including file'),
    ("tests/cli/reply_test.cpp", '#include "..\\..\\src\\shared\\date_time.h"',
     '"..\\..\\src\\shared\\date_time.h" is a relative path'),
]


class IncludeRulesTest(unittest.TestCase):

    def check(self, source, line):
        """check_includes.py, as the build runs it, over a tree whose `source` holds `line` on its second line."""
        with tempfile.TemporaryDirectory() as tree:
            for path, text in [(header, "#pragma once\n") for header in HEADERS] + [(source, f"// a source\n{line}\n")]:
                os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
                with open(os.path.join(tree, path), "w", encoding="ascii") as file:
                    file.write(text)
            stamp = os.path.join(tree, "stamp")
            error = io.StringIO()
            with contextlib.redirect_stderr(error):
                status = check_includes.main(["--stamp", stamp, os.path.join(tree, "src"), os.path.join(tree, "tests")])
            return status, error.getvalue().replace(tree + os.sep, ""), os.path.exists(stamp)

    def test_each_include_passes_or_fails_naming_file_and_line(self):
        for source, line, refused in CASES:
            with self.subTest(source=source, line=line):
                status, error, stamped = self.check(source, line)
                if refused is None:
                    self.assertEqual((status, error, stamped), (0, "", True))
                else:
                    self.assertEqual((status, stamped), (1, False))
                    self.assertTrue(error.startswith(f"{source}:2: error: {refused}"), error)
                    self.assertEqual(len(error.splitlines()), 1, error)


if __name__ == "__main__":
    unittest.main()
