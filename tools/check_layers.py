#!/usr/bin/env python3
"""Checks that the client driver's folders include downward only.

The layers, lowest first. A folder may include its own headers and those of any folder in a
lower layer; folders that share a layer are siblings and include none of each other. Headers
outside icd/ (common/, platform/include/) sit below every layer. A folder of icd/ missing from
this table is an error too, so a new subsystem has to be placed before it builds.
"""
import os
import re
import sys

LAYERS = [
    ["frame"],
    ["cmd"],
    ["image"],
    ["geometry"],
    ["feedback"],
    ["raster", "pixel", "texture", "dlist"],
    ["query"],
    ["dispatch"],
    ["drv"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"icd/([A-Za-z0-9_]+)/([^"]+)"')


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    icd = os.path.join(root, "icd")
    rank = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
    faults = []
    for folder in sorted(os.listdir(icd)):
        path = os.path.join(icd, folder)
        if not os.path.isdir(path):
            continue
        if folder not in rank:
            faults.append("icd/%s/ has no place in the layer table of %s" % (folder, __file__))
            continue
        for dirpath, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                source = os.path.join(dirpath, name)
                with open(source, encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        if target == folder:
                            continue
                        shown = os.path.relpath(source, root)
                        if target not in rank:
                            faults.append("%s:%d includes icd/%s/, which has no layer" % (shown, number, target))
                        elif rank[target] >= rank[folder]:
                            how = "a sibling" if rank[target] == rank[folder] else "a higher layer"
                            faults.append("%s:%d includes icd/%s/%s: %s of icd/%s/" %
                                          (shown, number, target, match.group(2), how, folder))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("layer check: %d include(s) against the layers (%s)" %
              (len(faults), " < ".join("/".join(f) for f in LAYERS)), file=sys.stderr)
        return 1
    print("layer check: icd/ includes point down only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
