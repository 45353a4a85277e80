"""Every place that names the oldest Python the package supports names the same one as
pyproject's requires-python."""

import os
import re
import unittest

SOURCE = os.environ["CORVANE_SOURCE_DIR"]
PYPROJECT = "clients/python/pyproject.toml"
# The texts a user reads the floor in, each naming it at least once.
TEXTS = ["README.md", "docs/python.md", "docs/windows.md", "packaging/INSTALL.txt.in", "packaging/README.md.in",
         "packaging/python-README.md.in"]
FLOOR_IN_TEXT = re.compile(r"Python (3\.\d+) or (?:later|newer)")


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as source:
        return source.read()


class PythonFloor(unittest.TestCase):
    def test_every_text_names_the_floor_of_pyproject(self):
        floors = re.findall(r'^requires-python = ">=(3\.\d+)"$', read(PYPROJECT), re.MULTILINE)
        self.assertEqual(len(floors), 1, floors)
        floor = floors[0]
        for path in TEXTS:
            with self.subTest(path=path):
                named = FLOOR_IN_TEXT.findall(read(path))
                self.assertTrue(named, f"{path} does not say which Python it needs")
                self.assertEqual(set(named), {floor})


if __name__ == "__main__":
    unittest.main()
