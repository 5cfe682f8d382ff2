#!/usr/bin/env python3
"""Fails when the core's includes run against its layers.

    check_includes.py SRC_DIR

The core's folders are layers, lowest first: a file may include the platform
headers, its own layer and the layers below it, never one above. The
platform headers include only each other; each machine includes the platform
headers and its own folder, and only a machine's entry (the host's main.cpp,
the DOS program's dos_entry.cpp) reaches the core, through the top layer. Among the headers there is no circle.

The text layer stores and walks lines; when lines are read while the user
is idle is the start layer's choice, where keys are looked at. So no file of
the text layer includes the keyboard's headers (keys waiting, the keys held
that the key map records) or the BIOS's (the halt between two looks).

The PC's cells (platform/text_cells.h) are written by the two machines that
have them, the emulated PC and the DOS machine: the core asks for cells
through the video header, and the host keeps cells of its own.
"""

import os
import re
import sys

LAYERS = ["common", "text", "screen", "dialogs", "start"]
MACHINES = ["pc", "host", "dos"]
ENTRIES = {"platform/host/main.cpp", "platform/dos/dos_entry.cpp"}
KEPT_FROM = {
    "text": {"platform/keyboard.h", "platform/bios.h", "common/keymap.h"},
}
MACHINE_ONLY = {"platform/text_cells.h": {"platform/pc", "platform/dos"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """'text', 'platform', 'platform/pc', ... for a path relative to src."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def allowed(source, target):
    here, there = folder_of(source), folder_of(target)
    if there == "platform":
        return True
    if here == "platform":
        return False
    if here.startswith("platform/"):
        return there == here or (source in ENTRIES and there == LAYERS[-1])
    if here not in LAYERS or there not in LAYERS:
        return False
    return LAYERS.index(there) <= LAYERS.index(here)


def read_includes(src):
    includes = {}
    for root, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(root, name), src)
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                includes[path] = [m.group(1) for m in map(INCLUDE.match, f) if m]
    return includes


def header_circle(includes):
    """One circle of header includes, as a list of paths, or None."""
    state = {}
    trail = []

    def visit(path):
        state[path] = "open"
        trail.append(path)
        for target in includes.get(path, []):
            if not target.endswith(".h"):
                continue
            if state.get(target) == "open":
                return trail[trail.index(target):] + [target]
            if target not in state:
                circle = visit(target)
                if circle:
                    return circle
        state[path] = "done"
        trail.pop()
        return None

    for path in sorted(includes):
        if path.endswith(".h") and path not in state:
            circle = visit(path)
            if circle:
                return circle
    return None


def main():
    src = sys.argv[1]
    includes = read_includes(src)
    faults = []
    for source in sorted(includes):
        for target in includes[source]:
            if target.startswith(".") or target not in includes:
                faults.append(f"{source}: includes \"{target}\", which is not a file under src/")
            elif not allowed(source, target):
                faults.append(f"{source}: includes \"{target}\" from a layer above its own")
            elif target in MACHINE_ONLY and folder_of(source) not in MACHINE_ONLY[target] \
                    and folder_of(source) != "platform":
                faults.append(f"{source}: includes \"{target}\", which only "
                              + " and ".join(sorted(MACHINE_ONLY[target])) + " use")
            elif target in KEPT_FROM.get(folder_of(source), ()):
                faults.append(f"{source}: includes \"{target}\", which its layer never calls")
    circle = header_circle(includes)
    if circle:
        faults.append("headers include each other in a circle: " + " -> ".join(circle))
    for fault in faults:
        print(fault)
    print(f"{len(includes)} files, layers {' < '.join(['platform'] + LAYERS)}: "
          + ("fine" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
