#!/usr/bin/env python3
"""Writes two releases whose one difference is a large data file changed by
a few small edits, for the memory a patched file's rebuild takes: the
programs given with --add in both, and data/pack.bin of SIZE bytes of
pseudo-random data (incompressible, as media files are).

Usage: make_large_release.py OLD_FOLDER NEW_FOLDER SIZE --add NAME=PATH ...
"""
import argparse
import os
import random
import shutil


def edited(data):
    """data with 8 bytes changed at a quarter, the half and three quarters."""
    changed = bytearray(data)
    for at in (len(data) // 4, len(data) // 2, 3 * len(data) // 4):
        changed[at:at + 8] = b"EDITED!!"
    return bytes(changed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("size", type=int)
    parser.add_argument("--add", action="append", default=[], metavar="NAME=PATH")
    args = parser.parse_args()
    pack = random.Random(20261217).randbytes(args.size)
    for folder, data in ((args.old, pack), (args.new, edited(pack))):
        os.makedirs(os.path.join(folder, "data"), exist_ok=True)
        for item in args.add:
            name, path = item.split("=", 1)
            shutil.copyfile(path, os.path.join(folder, name))
        with open(os.path.join(folder, "data", "pack.bin"), "wb") as stream:
            stream.write(data)


if __name__ == "__main__":
    main()
