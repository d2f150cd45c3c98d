#!/usr/bin/env python3
"""A W2 peer: writes each "OFFSET VALUE" line of LIST into TARGET in place
through one shared memory map of the whole file. The numbers are C-style
(0x1a2b3, 92), so it reads the very script welpor runs on W2.

    mmap_patch.py TARGET LIST
"""
import mmap
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: mmap_patch.py TARGET LIST", file=sys.stderr)
        return 2
    target, listing = sys.argv[1:]
    with open(target, "r+b") as file, mmap.mmap(file.fileno(), 0) as memory, open(listing) as lines:
        for line in lines:
            offset, value = line.split()
            memory[int(offset, 0)] = int(value, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
