#!/usr/bin/env python3
"""Patch size of a real program between two builds, against the new build
compressed as a package carries a whole file (deflate, level 9), with the
zstd options tools/make-package uses. Prints both sizes and the ratio
against its goal (<= 0.10).

Usage: patch_ratio.py OLD_PROGRAM NEW_PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import zlib

GOAL = 0.10


def main(old, new):
    with open(new, "rb") as f:
        data = f.read()
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    whole = len(packer.compress(data) + packer.flush())
    with tempfile.TemporaryDirectory() as work:
        patch = os.path.join(work, "patch")
        subprocess.run(["zstd", "-q", "-f", "-19", "--patch-from=" + old, new, "-o", patch],
                       check=True, capture_output=True)
        size = os.path.getsize(patch)
    ratio = size / whole
    print("%-34s %12d bytes" % ("new program", len(data)))
    print("%-34s %12d bytes" % ("new program deflated", whole))
    print("%-34s %12d bytes" % ("patch from the earlier build", size))
    print("patch size / new program compressed: %.4f (goal <= %.2f): %s" % (ratio, GOAL,
                                                                          "met" if ratio <= GOAL else "MISSED"))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]) if len(sys.argv) == 3 else 2)
