"""The protocol's word lists as a running corvane-host's study answers them, held to the rows of
tests/cases/ that the C++ tests hold the library's tables to, and to the docs' copies: a command,
an addition or an outcome added on one side only fails here.

The same test runs the native programs and, through Wine, the Windows ones.
"""

import os
import re
import socket
import unittest

import harness
import ports

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
PORT = ports.port(ports.WORD_TABLES)
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def first_column(name):
    """The first column of each row of the case table `name` (none of these holds an escape)."""
    return [cells[0] for cells in harness.case_lines(name)]


def info_lists(reply):
    """The commands and additions of an "info" reply, by their keys."""
    fields = dict(field.partition("=")[::2] for field in reply.split(" ")[1:])
    return fields["commands"].split(","), fields["additions"].split(",")


class WordTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = harness.HostProcess(HOST, PORT, (), LAUNCHER)
        if not cls.host.wait_serving():
            output = cls.host.output()
            cls.host.stop()
            raise RuntimeError("the study never answered:\n" + output)

    @classmethod
    def tearDownClass(cls):
        cls.host.interrupt()
        cls.host.stop()

    def ask(self, *requests):
        with socket.create_connection(("127.0.0.1", PORT), timeout=10) as connection:
            connection.sendall("".join(request + "\n" for request in requests).encode())
            replies = connection.makefile("rb")
            return [replies.readline().decode().rstrip("\n") for _ in requests]

    def test_info_lists_the_rows_of_the_commands_and_additions_tables(self):
        (reply,) = self.ask("info")
        self.assertEqual(info_lists(reply), (first_column("commands.tsv"), first_column("additions.tsv")))

    def test_the_study_answers_each_command_of_the_table_and_no_other(self):
        words = first_column("commands.tsv")
        replies = self.ask(*words, "nope")
        for word, reply in zip(words, replies):
            self.assertNotEqual(reply, "err unknown command: " + word)
        self.assertEqual(replies[-1], "err unknown command: nope")

    def test_the_docs_show_the_lists_of_the_tables(self):
        commands, additions = ",".join(first_column("commands.tsv")), ",".join(first_column("additions.tsv"))
        for name in ("README.md", "docs/protocol.md", "docs/cli.md"):
            with open(os.path.join(ROOT, name), encoding="utf-8") as doc:
                text = doc.read()
            with self.subTest(doc=name):
                self.assertEqual(set(re.findall(r"\bcommands=([a-z,-]+)", text)) - {commands}, set())
                self.assertEqual(set(re.findall(r"\badditions=([a-z,-]+)", text)) - {additions}, set())
        with open(os.path.join(ROOT, "docs", "protocol.md"), encoding="utf-8") as doc:
            protocol = doc.read()
        for word in first_column("progress_outcomes.tsv"):
            self.assertTrue(f"`{word}`" in protocol, f"docs/protocol.md does not name the outcome {word}")
        for word in first_column("commands.tsv") + first_column("additions.tsv"):
            self.assertTrue(f"`{word}" in protocol, f"docs/protocol.md does not name {word}")


if __name__ == "__main__":
    unittest.main()
