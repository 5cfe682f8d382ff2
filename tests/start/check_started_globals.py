#!/usr/bin/env python3
"""Fails when a global the core writes has no start, or the list of starts is stale.

    check_started_globals.py NM SRC_DIR LIST LIBRARY...

Every run of the pager begins from pager_start, which gives each part's
state its start value through the part's own *_start function, so that a
scenario, a fuzzer or a second run in one process never sees what an earlier
one left. LIST names every global the core libraries write, the file that
defines it and the start function that sets it. This reads the writable
symbols (.data and .bss, not the read-only .data.rel.ro) of the built
libraries LIBRARY... (libtavo_<layer>.a) with NM, and fails when

  - a writable global is not in LIST (a new global without a start),
  - LIST names a global the libraries no longer have,
  - a start function in LIST is not defined in the global's file, does not
    name the global, or is not called by pager_start.
"""

import os
import re
import subprocess
import sys

# Symbols the compiler and the sanitizers make for themselves: guard variables
# of local statics, virtual tables, and the sanitizers' descriptors and
# counters. None of them is state of the pager.
GENERATED_PREFIXES = (
    "guard variable for ",
    "vtable for ",
    "VTT for ",
    "construction vtable for ",
    "typeinfo for ",
    "typeinfo name for ",
    "__asan",
    "___asan",
    "__odr_asan",
    "__sancov",
    "__ubsan",
    "__llvm",
    "__unnamed_",
    ".L",
)
ANONYMOUS = "(anonymous namespace)::"
WRITABLE_SECTION = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
READ_ONLY_SECTION = re.compile(r"^\.data\.rel\.ro(\.|$)")
MEMBER = re.compile(r"^Symbols from .*\[(.+)\.o\]:$")
LIBRARY = re.compile(r"^libtavo_([a-z]+)\.a$")


def writable_globals(nm, library):
    """(source file relative to src, global name) for each writable symbol."""
    layer = LIBRARY.match(os.path.basename(library))
    if layer is None:
        sys.exit(f"{library}: not a core library (libtavo_<layer>.a)")
    listing = subprocess.run(
        [nm, "-C", "--defined-only", "--format=sysv", library],
        check=True, capture_output=True, text=True).stdout
    found = set()
    source = None
    for line in listing.splitlines():
        member = MEMBER.match(line.strip())
        if member:
            source = f"{layer.group(1)}/{member.group(1)}"
            continue
        fields = [field.strip() for field in line.split("|")]
        if len(fields) < 7 or source is None:
            continue
        name, symbol_class, section = fields[0], fields[2], fields[6]
        writable = (WRITABLE_SECTION.match(section) and not READ_ONLY_SECTION.match(section)
                    or symbol_class == "C")
        if not writable or name.startswith(GENERATED_PREFIXES):
            continue
        if name.startswith(ANONYMOUS):
            name = name[len(ANONYMOUS):]
        found.add((source, name))
    return found


def read_list(path):
    """{(source file, global): start function} from LIST."""
    listed = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 3:
                sys.exit(f"{path}:{number}: want: source file, global, start function")
            listed[(words[0], words[1])] = words[2]
    return listed


def function_body(text, name):
    """The body of the function `name` defined at the start of a line, or None."""
    definition = re.search(r"^[A-Za-z_][^\n;]*\b" + re.escape(name) + r"\s*\([^)]*\)\s*\{",
                           text, re.MULTILINE)
    if definition is None:
        return None
    end = text.find("\n}", definition.end())
    return text[definition.end():end if end >= 0 else len(text)]


def read_source(src, path):
    with open(os.path.join(src, path), encoding="utf-8") as f:
        return f.read()


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    nm, src, list_path, libraries = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    built = set()
    for library in libraries:
        built |= writable_globals(nm, library)
    listed = read_list(list_path)
    problems = []
    for source, name in sorted(built - listed.keys()):
        problems.append(f"src/{source}: {name} is written by the program but has no start: "
                        f"set it in the part's *_start function (called by pager_start) "
                        f"and add it to {os.path.basename(list_path)}")
    for source, name in sorted(listed.keys() - built):
        problems.append(f"{os.path.basename(list_path)}: src/{source} has no writable global "
                        f"{name} any more: take it off the list")

    pager_start = function_body(read_source(src, "start/pager_start.cpp"), "pager_start")
    if pager_start is None:
        problems.append("src/start/pager_start.cpp: no pager_start")
        pager_start = ""
    for (source, name), start in sorted(listed.items()):
        if (source, name) not in built:
            continue
        body = function_body(read_source(src, source), start)
        short_name = name.rsplit("::", 1)[-1]
        if body is None:
            problems.append(f"src/{source}: {start} is not defined here, beside {name}")
        elif not re.search(r"\b" + re.escape(short_name) + r"\b", body):
            problems.append(f"src/{source}: {start} does not set {name}")
        if not re.search(r"\b" + re.escape(start) + r"\s*\(", pager_start):
            problems.append(f"src/start/pager_start.cpp: pager_start does not call {start}, "
                            f"the start of {name}")

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(built)} writable globals, each set by a start that pager_start calls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
