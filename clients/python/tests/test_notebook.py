"""notebook.ipynb, run by a real IPython kernel through nbclient against corvane-host: top-level
await, a client kept across cells, a blocking Client right after an AsyncClient, a cell
interrupted in each client's wait, and follow loops.

Needs nbclient and ipykernel (Debian's python3-nbclient and python3-ipykernel); ctest runs it
with a Python that has them.
"""

import os
import unittest

import nbclient
import nbformat

import ports
import support

NOTEBOOK = os.path.join(support.HERE, "notebook.ipynb")

# A cell tagged "interrupted" is stopped this long after it starts, as the kernel's interrupt
# button does; the others may take up to a minute (a Wine program's start included).
INTERRUPT_AFTER = 3
CELL_SECONDS = 60

# What each code cell prints, in order; an interrupted cell raises instead.
EXPECTED = [
    "",
    "2024-01-05 10:30:00\ntime=2024-01-05T10:30:00 replay=on\n",
    "time=2024-01-05T10:30:00 replay=on\n",
    ("error", "KeyboardInterrupt"),
    "time=? replay=on\n",
    ("error", "CancelledError"),
    "time=? replay=on\n",
    "2024-01-05 10:31:00 True\n2024-01-05 10:32:00 True\n2024-01-05 10:33:00 True\n",
    "2024-01-05 10:34:00 True\n2024-01-05 10:35:00 True\n2024-01-05 10:36:00 True\n",
    "",
]


def outcome(cell):
    """What a cell printed, or ("error", the exception's name)."""
    for output in cell.outputs:
        if output.output_type == "error":
            return "error", output.ename
    return "".join(output.text for output in cell.outputs if output.output_type == "stream" and output.name == "stdout")


class Notebook(unittest.TestCase):
    def test_the_notebook_runs(self):
        port, stuck = ports.port(ports.PYTHON_NOTEBOOK), ports.port(ports.PYTHON_NOTEBOOK + 1)
        support.start_host(self, port, "--launch-delay", "0")
        support.start_host(self, stuck, "--launch-delay", "1000000")
        notebook = nbformat.read(NOTEBOOK, as_version=4)
        # The kernel is a child of this process and gets its environment: the package on its path.
        os.environ.update(CORVANE_PORT=str(port), STUCK_PORT=str(stuck), PYDEVD_DISABLE_FILE_VALIDATION="1")
        runner = nbclient.NotebookClient(
            notebook, kernel_name="python3", allow_errors=True, interrupt_on_timeout=True,
            timeout_func=lambda cell: INTERRUPT_AFTER if "interrupted" in cell.metadata.get("tags", []) else CELL_SECONDS)
        runner.execute()
        seen = [outcome(cell) for cell in notebook.cells if cell.cell_type == "code"]
        self.assertEqual(seen, EXPECTED, [cell.outputs for cell in notebook.cells if cell.cell_type == "code"])


if __name__ == "__main__":
    unittest.main()
