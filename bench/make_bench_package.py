#!/usr/bin/env python3
"""Makes the 200 MB package of the benchmarks: 5,000 files, two fifths random
bytes (like compressed media), the rest text-like, always the same bytes.

Usage: make_bench_package.py PACKAGE.zip [--add NAME=PATH ...] [--changed PERCENT]
                             [--edited] [--key KEY.pem]

--add puts a file of the disk into the package under NAME, before the data
files (the programs of an installation package). --changed makes the next
release: that share of the data files (every n-th) holds other bytes of the
same size, the rest is byte for byte the same; with --edited each of them
differs instead by three small edits (8 bytes each), as a fixed file
does. --key signs the package as
tools/sign-package does.
"""
import argparse
import itertools
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packagezip  # noqa: E402

FILES, TOTAL = 5000, 200 * 1024 * 1024


def edited(data):
    """data with 8 bytes changed at a quarter, the half and three quarters."""
    changed = bytearray(data)
    for at in (len(data) // 4, len(data) // 2, 3 * len(data) // 4):
        changed[at:at + 8] = b"EDITED!!"[:len(changed) - at]
    return bytes(changed)


def data_files(changed=0, edits=False):
    """(name, bytes) of the 5,000 data files; changed: the percentage of them
    that differ from the first release (reversed, or with edits)."""
    every = round(100 / changed) if changed else 0
    r = random.Random(4101)
    mean = TOTAL // FILES
    sizes = [r.randint(256, 2 * mean - 256) for _ in range(FILES)]
    scale = TOTAL / sum(sizes)
    sizes = [int(s * scale) for s in sizes]
    sizes[-1] += TOTAL - sum(sizes)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = ["".join(r.choice(letters) for _ in range(r.randint(2, 10))) for _ in range(3000)]
    pool = " ".join(r.choice(words) for _ in range(400000)).encode()
    for i, size in enumerate(sizes):
        name = "folder%02d/sub%d/file%04d.%s" % (i % 50, i % 7, i, "bin" if i % 5 < 2 else "txt")
        if i % 5 < 2:
            data = r.randbytes(size)
        else:
            start = r.randrange(len(pool) - size)
            data = pool[start:start + size]
        if every and i % every == every // 2:
            data = edited(data) if edits else data[::-1]  # else another file of the same kind and size
        yield name, data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("package")
    parser.add_argument("--add", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--changed", type=float, default=0, metavar="PERCENT")
    parser.add_argument("--edited", action="store_true")
    parser.add_argument("--key", metavar="KEY.pem")
    args = parser.parse_args()
    extra = []
    for item in args.add:
        name, path = item.split("=", 1)
        with open(path, "rb") as f:
            extra.append((name, f.read()))
    entries = itertools.chain(extra, data_files(args.changed, args.edited))
    # Readable by everyone once unzipped: the delta benchmark unpacks the
    # releases to make packages of them.
    options = dict(compress=packagezip.DEFLATED, mode=0o644)
    if args.key:
        packagezip.write_signed(args.package, entries, args.key, **options)
    else:
        packagezip.write(args.package, entries, **options)


if __name__ == "__main__":
    main()
