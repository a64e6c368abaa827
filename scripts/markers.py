"""Writes a script's measured table between its markers, in whichever file of
the repository holds them (README.md or docs/*.md), so that no figure there is
typed by hand."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def write_between(script, begin, end, text):
    """Puts `text` between the lines `begin` and `end`; exits naming `script` when no file holds both."""
    for doc in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        old = doc.read_text() if doc.is_file() else ""
        if begin in old and end in old.split(begin, 1)[1]:
            head, rest = old.split(begin, 1)
            doc.write_text(head + begin + "\n" + text + end + rest.split(end, 1)[1])
            return doc
    sys.exit(f"{script}: no file holds the markers {begin} ... {end} (README.md, docs/*.md)")
