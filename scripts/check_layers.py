#!/usr/bin/env python3
"""Fails when a module includes a module that is not in a lower layer.

Each module is a folder at the root of the tree, and its headers are included as
"module/header.h". The table below is the order of the layers, lowest first; modules of one
rank are side by side and may not include each other. Usage: check_layers.py [ROOT]
"""
import pathlib
import re
import sys

RANKS = {
    "platform": 0,
    "cdformat": 1,
    "vxd": 1,
    "devices": 2,
    "kvr": 2,
    "drives": 3,
    "emu": 4,
    "frame": 5,
    "shim": 5,
    "audio": 6,
    "iso": 6,
    "layout": 7,
    "ops": 8,
    "opwindow": 9,
    "app": 10,
    "cli": 9,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def violations(root: pathlib.Path):
    for module, rank in RANKS.items():
        folder = root / module
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".cc"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target == module or target not in RANKS:
                    continue
                if RANKS[target] >= rank:
                    yield f"{path.relative_to(root)}:{number}: {module} includes {target}, which is not below it"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(violations(root))
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"check_layers: {len(found)} include(s) climb a layer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
