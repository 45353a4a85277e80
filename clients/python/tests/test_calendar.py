"""The package's calendar against the table the study's own check reads (tests/cases).

Run by ctest, which puts the package on PYTHONPATH and names the tables' folder in
CORVANE_CASES_DIR.
"""

import os
import unittest

from corvane_link import target_text

# A datetime's years: the package refuses a time outside them even where the calendar has it.
FIRST_YEAR, LAST_YEAR = 1, 9999


def calendar_rows():
    """(fields, whether the calendar has them) for each case of calendar_dates.tsv."""
    try:
        folder = os.environ["CORVANE_CASES_DIR"]
    except KeyError:
        raise unittest.SkipTest("set CORVANE_CASES_DIR to the case tables' folder, tests/cases") from None
    with open(os.path.join(folder, "calendar_dates.tsv"), encoding="ascii") as table:
        for line in table.read().split("\n"):
            if line.startswith("#") or line == "":
                continue
            fields, exists = line.split("\t")
            yield tuple(int(n) for n in fields.split(",")), exists == "exists"


class Calendar(unittest.TestCase):
    def test_the_table_shared_with_the_study(self):
        rows = list(calendar_rows())
        self.assertGreater(len(rows), 20)
        for fields, exists in rows:
            # The study's own form, signs and all, reaches the calendar check as these numbers.
            text = "{}-{}-{}T{}:{}:{}".format(*fields)
            with self.subTest(text=text):
                if exists and FIRST_YEAR <= fields[0] <= LAST_YEAR:
                    self.assertEqual(target_text(text), text)
                else:
                    with self.assertRaises(ValueError):
                        target_text(text)


if __name__ == "__main__":
    unittest.main()
