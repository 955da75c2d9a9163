#!/usr/bin/env python3
"""The cases the program's reference images are checked against: for each,
an old program, the head of an executable patch (its address map) and the
SHA-256 of the reference image tools/exepatch.py makes of that program.

    make_exepatch_cases.py OUT OLD:NEW ...

Each OLD:NEW pair of real programs gives a case whose map is the one
exepatch.address_map finds between them; seeded synthetic PE32 and PE32+
images (code with calls and jumps, pointers with their relocation blocks,
an .eh_frame with CIEs and FDEs under a long section name) give more, each
with a map of a few points. OUT/cases.txt lists "name sha256" per case;
OUT/name.old holds the program and OUT/name.head the patch head.

The first pair also gives an executable patch as tools/make-package would
write it (zstd --patch-from the reference image, the head in front):
OUT/patch.bin from program0.old to OUT/patch.new, and OUT/patch.txt with
"old-size old-sha256 new-size new-sha256".
"""
import hashlib
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import exepatch  # noqa: E402

TEXT, DATA, RELOC, EH = 0x1000, 0x3000, 0x5000, 0x6000


def section(name, vsize, va, raw_size, raw, characteristics):
    return name.ljust(8, b"\0") + struct.pack("<IIII12xI", vsize, va, raw_size, raw, characteristics)


def code(rng, size):
    """Random bytes with calls, jumps and conditional jumps, most landing
    inside the section, some outside it."""
    out = bytearray(rng.randrange(256) for _ in range(size))
    for _ in range(size // 24):
        at = rng.randrange(size - 6)
        opcode = rng.choice([b"\xe8", b"\xe9", bytes([0x0F, rng.randrange(0x80, 0x90)])])
        field = at + len(opcode)
        target = rng.randrange(-64, size + 64) if rng.random() < 0.9 else rng.randrange(-(1 << 31), 1 << 31)
        displacement = (target - (field + 4)) & 0xFFFFFFFF
        out[at:field + 4] = opcode + struct.pack("<I", displacement)
    return bytes(out)


def pointers(rng, base, wide, count):
    """The data section (pointers to code and data, some at odd places) and
    its relocation entries as (rva, type)."""
    data = bytearray(rng.randrange(256) for _ in range(0x1000))
    entries = []
    for n in range(count):
        kind = exepatch.DIR64 if wide and rng.random() < 0.8 else exepatch.HIGHLOW
        width = 8 if kind == exepatch.DIR64 else 4
        at = rng.randrange(0, 0x1000 - width)
        target = rng.choice([TEXT, DATA, EH]) + rng.randrange(0x1000) if rng.random() < 0.9 else rng.randrange(1 << 20)
        data[at:at + width] = ((base + target) % (1 << (8 * width))).to_bytes(width, "little")
        entries.append((DATA + at, kind))
    # A few entries of other types and into the code.
    entries += [(DATA + rng.randrange(0x1000), rng.choice([0, 1, 2, 4])) for _ in range(4)]
    entries += [(TEXT + rng.randrange(0x1000), exepatch.HIGHLOW) for _ in range(4)]
    return bytes(data), entries


def relocations(entries):
    """Blocks in the order given (not sorted), each padded with a 0 entry."""
    out = bytearray()
    pages = {}
    for rva, kind in entries:
        pages.setdefault(rva & ~0xFFF, []).append(kind << 12 | rva & 0xFFF)
    for page, block in pages.items():
        if len(block) % 2:
            block.append(0)
        out += struct.pack("<II", page, 8 + 2 * len(block)) + struct.pack("<%dH" % len(block), *block)
    return bytes(out)


def uleb(value):
    out = bytearray()
    while True:
        byte, value = value & 0x7F, value >> 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def eh_frame(rng):
    """CIEs "zR" and "zPLR" (personality 0x9B or 0x1B), an old-style CIE
    without "z", and FDEs of each, some with an LSDA; then a terminator."""
    out = bytearray()

    def entry(body_of):
        at = len(out)
        body = body_of(at)
        out.extend(struct.pack("<I", len(body)) + body)
        return at

    def pcrel(at, target):
        return struct.pack("<i", target - (EH + at))

    def cie(augmentation, extra):
        def body(at):
            head = struct.pack("<I", 0) + bytes([1]) + augmentation + b"\0" + uleb(1) + uleb(0x78) + bytes([16])
            return head + extra(at + 4 + len(head))
        return entry(body)

    ciess = []
    ciess.append(cie(b"zR", lambda at: uleb(1) + bytes([0x1B])))
    for personality in (0x9B, 0x1B):
        ciess.append(cie(b"zPLR", lambda at, p=personality: uleb(7) + bytes([p]) +
                         pcrel(at + 2, DATA + rng.randrange(0x1000)) + bytes([0x1B, 0x1B])))
    ciess.append(cie(b"", lambda at: b""))
    ciess.append(cie(b"zR", lambda at: uleb(1) + bytes([0x00])))
    for _ in range(12):
        home = rng.choice(ciess)

        def body(at, home=home):
            pointer = at + 4 + 4
            start = pcrel(pointer, TEXT + rng.randrange(0x1000)) + struct.pack("<I", rng.randrange(1, 64))
            lsda = pcrel(pointer + 8 + 1, DATA + rng.randrange(0x1000)) if rng.random() < 0.7 else b"\0\0\0\0"
            return struct.pack("<I", at + 4 - home) + start + uleb(4) + lsda + bytes(rng.randrange(0, 8))
        entry(body)
    out += b"\0\0\0\0"
    return bytes(out)


def synthetic(seed, wide):
    rng = random.Random(seed)
    base = 0x140000000 if wide else 0x400000
    text = code(rng, 0x1000)
    data, entries = pointers(rng, base, wide, 120)
    reloc = relocations(entries)
    eh = eh_frame(rng)
    optional_size = 240 if wide else 224
    headers = 0x40 + 24 + optional_size + 40 * 4
    raw = 0x400
    layout = [(b".text", TEXT, text, exepatch.EXECUTE | 0x20), (b".data", DATA, data, 0xC0000040),
              (b".reloc", RELOC, reloc, 0x42000040), (b"/4", EH, eh, 0x40000040)]
    table, body = b"", b""
    for name, va, content, flags in layout:
        table += section(name, len(content), va, len(content), raw + len(body), flags)
        body += content + bytes(-len(content) % 0x200)
    strings_at = raw + len(body)
    strings = b".eh_frame\0"
    coff = struct.pack("<HHIIIHH", 0x8664 if wide else 0x14C, len(layout), 0, strings_at, 0, optional_size, 0x22)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if wide else 0x10B)
    if wide:
        struct.pack_into("<Q", optional, 24, base)
        struct.pack_into("<I", optional, 108, 16)
    else:
        struct.pack_into("<I", optional, 28, base)
        struct.pack_into("<I", optional, 92, 16)
    directories = 112 if wide else 96
    struct.pack_into("<II", optional, directories + 40, RELOC, len(reloc))
    dos = bytearray(0x40)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    head = bytes(dos) + b"PE\0\0" + coff + bytes(optional) + table
    assert len(head) == headers
    image = head + bytes(raw - len(head)) + body + struct.pack("<I", 4 + len(strings)) + strings
    # Two or three points in the code and data, moving both ways.
    points = sorted(rng.sample(range(TEXT, EH + 0x800, 16), rng.choice([2, 3])))
    points = [(old, old + rng.randrange(-0x800, 0x800)) for old in points]
    return image, points


def write_case(out, name, old, points, listing):
    image = exepatch.parse(old)
    found = exepatch.references(image)
    reference = exepatch.reference_image(image, found, points)
    with open(os.path.join(out, name + ".old"), "wb") as f:
        f.write(old)
    with open(os.path.join(out, name + ".head"), "wb") as f:
        f.write(exepatch.header(points))
    listing.append("%s %s" % (name, hashlib.sha256(reference).hexdigest()))
    return found


def write_patch(out, old, new, points):
    image = exepatch.parse(old)
    reference = exepatch.reference_image(image, exepatch.references(image), points)
    paths = {kind: os.path.join(out, "patch." + kind) for kind in ("reference", "new", "frame", "bin")}
    with open(paths["reference"], "wb") as f:
        f.write(reference)
    with open(paths["new"], "wb") as f:
        f.write(new)
    subprocess.run(["zstd", "-q", "-f", "-19", "--patch-from=" + paths["reference"], paths["new"],
                    "-o", paths["frame"]], check=True, stderr=subprocess.DEVNULL)
    with open(paths["frame"], "rb") as f:
        frame = f.read()
    with open(paths["bin"], "wb") as f:
        f.write(exepatch.header(points) + frame)
    os.remove(paths["reference"])
    os.remove(paths["frame"])
    with open(os.path.join(out, "patch.txt"), "w") as f:
        f.write("%d %s %d %s\n" % (len(old), hashlib.sha256(old).hexdigest(), len(new), hashlib.sha256(new).hexdigest()))


def main():
    out, pairs = sys.argv[1], sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    listing = []
    for n, pair in enumerate(pairs):
        old_path, new_path = pair.split(":")
        old, new = open(old_path, "rb").read(), open(new_path, "rb").read()
        old_image, new_image = exepatch.parse(old), exepatch.parse(new)
        assert old_image and new_image, pair
        points = exepatch.address_map(old_image, exepatch.references(old_image), new_image,
                                      exepatch.references(new_image))
        assert points, pair
        write_case(out, "program%d" % n, old, points, listing)
        if n == 0:
            write_patch(out, old, new, points)
    for seed in range(6):
        wide = seed % 2 == 1
        old, points = synthetic(seed, wide)
        found = write_case(out, "synthetic%d" % seed, old, points, listing)
        # Each kind of reference is there to be moved.
        assert found.absolute and found.relative and len(found.unwind) > 8, seed
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
