#!/usr/bin/env python3
"""line_floor stores the rows the pager would: checked by their count.

    line_floor_check.py LINE_FLOOR

A row holds at most COLUMNS bytes, its LF among them; the input's end takes
a byte too. A row may span two reads of 256 KiB, and its end is looked for
in blocks of 16 to 64 bytes, so the cases put line ends on both sides of
those edges.
"""

import os
import random
import subprocess
import sys
import tempfile

READ_BYTES = 256 * 1024


def rows(data, columns):
    """The rows of `data`, counted line by line."""
    lines = data.split(b"\n")
    counted = sum(-(-(len(line) + 1) // columns) for line in lines[:-1])
    return counted + -(-(len(lines[-1]) + 1) // columns)


def mixed():
    """Lines of every length about the block and row sizes, past two reads."""
    rng = random.Random(5)
    parts = []
    while sum(map(len, parts)) < 2 * READ_BYTES + 1000:
        length = rng.choice([0, 1, 14, 15, 16, 17, 31, 32, 78, 79, 80, 81, 159, 160,
                             rng.randrange(600)])
        parts.append(b"x" * length + b"\n")
    return b"".join(parts)[:-1]


# name, input, columns, rows
CASES = [
    ("empty: the end's row alone", b"", 80, 1),
    ("no LF at the end", b"abc", 80, 1),
    ("a LF at the end, then the end's row", b"abc\n", 80, 2),
    ("79 bytes and the LF fill a row", b"x" * 79 + b"\n", 80, 2),
    ("80 bytes: the LF goes on to a row of its own", b"x" * 80 + b"\n", 80, 3),
    ("a row of one column", b"xyz", 1, 4),
    ("the widest row", b"x" * 300 + b"\n", 255, 3),
    ("a LF as the last byte of the first read", b"x" * (READ_BYTES - 1) + b"\nab\n", 80,
     -(-READ_BYTES // 80) + 2),
    ("a LF as the first byte of the second read", b"x" * READ_BYTES + b"\nab\n", 80,
     -(-(READ_BYTES + 1) // 80) + 2),
]


def run(program, *args):
    result = subprocess.run([program] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    return result.returncode, result.stdout.decode().strip()


def main():
    program = sys.argv[1]
    failures = []
    data = mixed()
    cases = CASES + [("mixed lengths over three reads, %d columns" % c, data, c, rows(data, c))
                     for c in (16, 80)]
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "input")
        for name, data, columns, want in cases:
            with open(path, "wb") as out:
                out.write(data)
            got = run(program, path, str(columns))
            if got != (0, str(want)):
                failures.append("%s: rows %s, not %d" % (name, got, want))
            for mode in ("--copy", "--bytes"):
                got = run(program, mode, path)
                if got != (0, str(len(data))):
                    failures.append("%s: %s stored %s, not %d" % (name, mode, got, len(data)))
            # The same through a pipe on standard input.
            piped = subprocess.run("cat '%s' | '%s' - %d" % (path, program, columns), shell=True,
                                   stdout=subprocess.PIPE)
            if (piped.returncode, piped.stdout.decode().strip()) != (0, str(want)):
                failures.append("%s: rows from a pipe %s" % (name, piped.stdout))
        for args in ([os.path.join(scratch, "missing")], [path, "0"], [path, "256"], []):
            status, _ = run(program, *args)
            if status != 2:
                failures.append("%s: status %d, not 2" % (args, status))
    for failure in failures:
        print("FAIL", failure)
    print("%d cases, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
