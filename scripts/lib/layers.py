#!/usr/bin/env python3
"""Refuses an include that goes against the layers of src/ (CONTRIBUTING.md,
"Layers"): each folder includes from itself and from the folders below it,
and from no other.

    python3 scripts/lib/layers.py [SRC]

Reads every #include "folder/..." of the .h and .cpp files in SRC (the
tree's src/ by default). Each one that the table below does not allow is
printed as FILE:LINE with what it includes and what the folder may include,
and the script then exits with status 1. A folder of SRC that the table does
not name fails too: a new folder comes with its row.
"""
import pathlib
import re
import sys

# What each folder of src/ may include from, itself included.
MAY_INCLUDE = {
    "platform": {"platform"},
    "net": {"net", "platform"},
    "runtime": {"runtime", "net", "platform"},
    "layout": {"layout", "platform"},
    "convert": {"convert", "layout", "platform"},
    "scene": {"scene", "net", "platform"},
    "export": {"export", "convert", "layout", "net", "runtime", "platform"},
}
MAY_INCLUDE["console"] = set(MAY_INCLUDE) | {"console"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"(([^"/]+)/[^"]*)"')


def faults(src):
    """Yields a line of text for each include of `src` that breaks the layers."""
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src.parent)
        folder = path.relative_to(src).parts[0]
        if folder not in MAY_INCLUDE:
            yield f"{relative}: the folder {folder} has no row in {pathlib.Path(__file__).name}"
            continue
        allowed = MAY_INCLUDE[folder]
        with open(path, encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if match and match.group(2) not in allowed:
                    yield (f'{relative}:{number}: #include "{match.group(1)}": {folder} may '
                           f"include only {', '.join(sorted(allowed))}")


def main():
    here = pathlib.Path(__file__).resolve().parent
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent.parent / "src"
    found = list(faults(src.resolve()))
    for fault in found:
        print(fault, file=sys.stderr)
    if found:
        what = "1 include breaks" if len(found) == 1 else f"{len(found)} includes break"
        print(f"layers: {what} the layers of {src}", file=sys.stderr)
        return 1
    print("layers: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
