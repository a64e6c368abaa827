#!/usr/bin/env python3
"""Finds and replaces a marked block in the docs, shared by every figure script.

A block is the text between the lines "<!-- NAME: begin -->" and
"<!-- NAME: end -->" in README.md or one of docs/*.md: whichever file holds
the pair (exactly one may). From a script:

  python3 scripts/markers.py NAME < text     # the block NAME becomes the text

or, from Python, markers.write_block(NAME, TEXT). Exit status 2 when no file,
or more than one, holds the markers.
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def pages():
    return [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))


def marks(name):
    return f"<!-- {name}: begin -->\n", f"<!-- {name}: end -->"


def holder(name):
    """The one page that holds the block NAME."""
    begin, end = marks(name)
    found = [p for p in pages() if begin in p.read_text() and end in p.read_text()]
    if len(found) != 1:
        where = ", ".join(str(p.relative_to(ROOT)) for p in found) or "no page"
        sys.exit(f"markers: {begin.strip()} ... {end}: in {where}, expected in exactly one of README.md and docs/*.md")
    return found[0]


def write_block(name, text):
    """Replaces the block NAME with TEXT (a newline added if it has none) and says where."""
    page = holder(name)
    begin, end = marks(name)
    old = page.read_text()
    head, rest = old.split(begin, 1)
    tail = rest.split(end, 1)[1]
    if text and not text.endswith("\n"):
        text += "\n"
    page.write_text(head + begin + text + end + tail)
    return page.relative_to(ROOT)


def main():
    if len(sys.argv) != 2:
        print("usage: python3 scripts/markers.py NAME < TEXT", file=sys.stderr)
        return 2
    try:
        page = write_block(sys.argv[1], sys.stdin.read())
    except SystemExit as e:
        print(e, file=sys.stderr)
        return 2
    print(f"{sys.argv[1]}: written into {page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
