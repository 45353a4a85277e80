"""The protocol's word lists as a running corvane-host's study answers them, held to the rows of
tests/cases/ that the C++ tests hold the library's tables to, and to the docs' copies: a command,
an addition or an outcome added on one side only fails here. The docs' examples of "info" are
held to what the study and the clients print.

The same test runs the native programs and, through Wine, the Windows ones.
"""

import ast
import os
import re
import socket
import unittest

import corvane_link
import harness
import ports

HOST, CLIENT, LAUNCHER = harness.arguments_from_environment()
PORT = ports.port(ports.WORD_TABLES)
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# How the docs' examples name the platform's program and its process.
DOCS_PROCESS, DOCS_PID = "Platform_64.exe", 4242


def read_doc(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as doc:
        return doc.read()


def code_pieces(text):
    """The lines of a Markdown text's indented blocks and its code spans, a span wrapped over
    lines read as one line."""
    blocks = [line.strip() for line in text.split("\n") if line.startswith("    ")]
    spans = [re.sub(r"\s*\n\s*", " ", span) for span in re.findall(r"`([^`]+)`", text)]
    return blocks + spans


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
            text = read_doc(name)
            with self.subTest(doc=name):
                self.assertEqual(set(re.findall(r"\bcommands=([a-z,-]+)", text)) - {commands}, set())
                self.assertEqual(set(re.findall(r"\badditions=([a-z,-]+)", text)) - {additions}, set())
        # The Python guide shows them as Info's tuples.
        python = read_doc("docs/python.md")
        for key, table in (("commands", "commands.tsv"), ("additions", "additions.tsv")):
            with self.subTest(doc="docs/python.md", key=key):
                shown = {ast.literal_eval(found) for found in re.findall(rf"\b{key}=(\([^)]*\))", python)}
                self.assertEqual(shown, {tuple(first_column(table))})
        protocol = read_doc("docs/protocol.md")
        for word in first_column("progress_outcomes.tsv"):
            self.assertTrue(f"`{word}`" in protocol, f"docs/protocol.md does not name the outcome {word}")
        for word in first_column("commands.tsv") + first_column("additions.tsv"):
            self.assertTrue(f"`{word}" in protocol, f"docs/protocol.md does not name {word}")

    def test_the_docs_show_info_as_the_study_prints_it(self):
        """The docs' info examples are this build's reply, words and Info, the platform's program
        and process id standing where the stand-in's are."""
        (reply,) = self.ask("info")
        fields = dict(field.partition("=")[::2] for field in reply.split(" ")[1:])
        process, pid = fields["process"], fields["pid"]
        status, out, err = harness.run_client(CLIENT, ["--port", str(PORT), "info"], LAUNCHER)
        self.assertEqual(status, 0, out + err)
        words = out.splitlines()[1]
        with corvane_link.Client(port=PORT, timeout=10) as client:
            info = repr(client.info())
        printed = {
            "reply": reply.replace(f" process={process} pid={pid} ", f" process={DOCS_PROCESS} pid={DOCS_PID} "),
            "words": words.replace(f" in {process} (process {pid})", f" in {DOCS_PROCESS} (process {DOCS_PID})"),
            "Info": info.replace(f"process={process!r}, pid={pid}", f"process={DOCS_PROCESS!r}, pid={DOCS_PID}"),
        }
        self.assertNotIn(process, "".join(printed.values()))
        # Each example as a doc shows it: a whole line, or the start of one cut short with "...".
        shown = {"reply": (r"ok version=\d.*", ["docs/cli.md", "docs/protocol.md"]),
                 "words": (r"Corvane Link \d.*", ["docs/cli.md", "docs/windows.md", "README.md"]),
                 "Info": (r"Info\(version='\d.*", ["docs/python.md"])}
        for kind, (pattern, names) in shown.items():
            for name in names:
                examples = [found.group(0) for piece in code_pieces(read_doc(name))
                            for found in [re.search(pattern, piece)] if found]
                with self.subTest(kind=kind, doc=name):
                    self.assertTrue(examples)
                    for example in examples:
                        if example.endswith("..."):
                            self.assertTrue(printed[kind].startswith(example[:-3].rstrip(" ;")), (example, printed[kind]))
                        else:
                            self.assertEqual(example, printed[kind])

if __name__ == "__main__":
    unittest.main()
