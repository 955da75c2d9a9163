#!/usr/bin/env python3
"""Patch size of a real program between two builds, against the new build
compressed as a package carries a whole file (deflate, level 9). The patch is
the one tools/make-package writes into a delta (the smaller of a plain zstd
patch and an executable patch); the plain zstd patch is printed beside it.
Prints the sizes and the ratio against its goal (<= 0.10).

Usage: patch_ratio.py OLD_PROGRAM NEW_PROGRAM
"""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile

GOAL = 0.10
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")


def make_package_module():
    loader = importlib.machinery.SourceFileLoader("make_package", os.path.join(TOOLS, "make-package"))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("make_package", loader))
    loader.exec_module(module)
    return module


def main(old, new):
    tool = make_package_module()
    whole = tool.deflated_size(new)
    with tempfile.TemporaryDirectory() as work:
        plain = os.path.join(work, "plain")
        tool.zstd_patch(old, new, plain)
        plain_size = os.path.getsize(plain)
        with open(tool.make_patch(old, new, work) or new, "rb") as stream:
            shipped = stream.read()
    kind = "executable" if shipped.startswith(tool.exepatch.MAGIC) else "plain"
    ratio = len(shipped) / whole
    print("%-44s %12d bytes" % ("new program", os.path.getsize(new)))
    print("%-44s %12d bytes" % ("new program deflated", whole))
    print("%-44s %12d bytes (%.4f)" % ("plain zstd patch", plain_size, plain_size / whole))
    print("%-44s %12d bytes (%s)" % ("patch make-package ships", len(shipped), kind))
    print("patch size / new program compressed: %.4f (goal <= %.2f): %s" % (ratio, GOAL,
                                                                          "met" if ratio <= GOAL else "MISSED"))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]) if len(sys.argv) == 3 else 2)
