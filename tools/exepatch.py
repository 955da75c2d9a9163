"""Patches of Windows programs that know where the program's addresses are.

Between two builds of a program most changed bytes are addresses: code that
grew moves every function after it, and each call, pointer and unwind entry
that reaches across the move changes with it. A plain patch pays for all of
them. An executable patch carries a short address map (where stretches of the
old program went in the new one) and is made against the old program with its
addresses already moved by that map, followed by the base relocation table the
moved program would have. The patch then mostly pays for the code that really
changed.

Patch file: MAGIC, a little-endian u32 count, count pairs of u32 (old RVA, new
RVA) with strictly increasing old RVAs, then one zstd frame made with the
reference image (reference_image) as its prefix.

The program computes the same reference image from the installed file (its
own code follows these rules byte for byte), so every rule here is part of
the format: change none of them without a new MAGIC.
"""
import bisect
import struct

MAGIC = b"UPDXPE1\n"
MAX_POINTS = 1 << 16
EXECUTE = 0x20000000
HIGHLOW, DIR64 = 3, 10
PCREL_SDATA4, INDIRECT_PCREL_SDATA4 = 0x1B, 0x9B


class Image:
    """The parts of a PE file the references are found with; parse() gives
    None for anything else."""

    def __init__(self, data, base, pe32plus, relocs, sections, strings):
        self.data, self.base, self.pe32plus = data, base, pe32plus
        self.reloc_rva, self.reloc_size = relocs
        # (name, va, vsize, raw pointer, length in the file, characteristics)
        self.sections = sections
        self.strings = strings

    def offset(self, rva):
        for _, va, _, raw, length, _ in self.sections:
            if va <= rva < va + length:
                return raw + rva - va
        return None

    def section_at(self, offset):
        for section in self.sections:
            if section[3] <= offset < section[3] + section[4]:
                return section
        return None

    def rva(self, offset):
        _, va, _, raw, _, _ = self.section_at(offset)
        return va + offset - raw

    def end(self):
        return max((va + vsize for _, va, vsize, _, _, _ in self.sections), default=0)


def _u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def _u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def parse(data):
    size = len(data)
    if size < 0x40 or data[:2] != b"MZ":
        return None
    pe = _u32(data, 0x3C)
    if pe + 24 > size or data[pe:pe + 4] != b"PE\0\0":
        return None
    count, symbols, symbol_count, optional_size = _u16(data, pe + 6), _u32(data, pe + 12), _u32(data, pe + 16), \
        _u16(data, pe + 20)
    optional = pe + 24
    if optional + 2 > size or count > 96:
        return None
    magic = _u16(data, optional)
    if magic == 0x10B:
        layout = (28, 4, 92, 96)
    elif magic == 0x20B:
        layout = (24, 8, 108, 112)
    else:
        return None
    base_at, base_width, directories_count_at, directories = layout
    if optional + directories > size or optional_size < directories:
        return None
    base = int.from_bytes(data[optional + base_at:optional + base_at + base_width], "little")
    relocs = (0, 0)
    if _u32(data, optional + directories_count_at) > 5 and directories + 48 <= optional_size:
        # A directory past the file's end leaves no room for the section
        # table below either.
        if optional + directories + 48 > size:
            return None
        relocs = struct.unpack_from("<II", data, optional + directories + 40)
    table = optional + optional_size
    if table + 40 * count > size:
        return None
    sections = []
    for n in range(count):
        at = table + 40 * n
        vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        length = min(vsize, raw_size, size - raw) if raw < size else 0
        sections.append((data[at:at + 8].rstrip(b"\0"), va, vsize, raw, length, _u32(data, at + 36)))
    strings = symbols + 18 * symbol_count if symbols else None
    return Image(data, base, magic == 0x20B, relocs, sections, strings)


def section_name(image, raw):
    """A long section name is "/N", N an offset into the COFF string table."""
    if not raw.startswith(b"/") or image.strings is None or not raw[1:].isdigit():
        return raw
    start = image.strings + int(raw[1:])
    if start >= len(image.data):
        return raw
    end = image.data.find(b"\0", start)
    return image.data[start:end if end >= 0 else len(image.data)]


class References:
    def __init__(self):
        self.absolute = []   # (offset, width, type, target rva)
        self.relative = []   # (offset, target rva): a rel32 of a call or jump
        self.unwind = []     # (offset, target rva): a pc-relative pointer of .eh_frame
        self.taken = set()

    def free(self, offset, width):
        return not any(offset + n in self.taken for n in range(width))

    def take(self, offset, width):
        self.taken.update(range(offset, offset + width))


def _absolute(image, found):
    start = image.offset(image.reloc_rva) if image.reloc_size else None
    if start is None:
        return
    section = image.section_at(start)
    end = min(start + image.reloc_size, section[3] + section[4])
    data, limit = image.data, image.end()
    at = start
    while at + 8 <= end:
        page, size = struct.unpack_from("<II", data, at)
        if size < 8 or at + size > end:
            return
        for n in range((size - 8) // 2):
            entry = _u16(data, at + 8 + 2 * n)
            kind, width = entry >> 12, {HIGHLOW: 4, DIR64: 8}.get(entry >> 12)
            if width is None:
                continue
            field = image.offset(page + (entry & 0xFFF))
            if field is None:
                continue
            home = image.section_at(field)
            if field + width > home[3] + home[4] or not found.free(field, width):
                continue
            target = (int.from_bytes(data[field:field + width], "little") - image.base) % (1 << (8 * width))
            if target < limit:
                found.absolute.append((field, width, kind, target))
                found.take(field, width)
        at += size


def _relative(image, found):
    data = image.data
    for _, va, vsize, raw, length, characteristics in image.sections:
        if not characteristics & EXECUTE:
            continue
        at, end = raw, raw + length
        while at < end:
            opcode = data[at]
            width = 1 if opcode in (0xE8, 0xE9) else 2 if opcode == 0x0F and at + 1 < end and \
                0x80 <= data[at + 1] <= 0x8F else 0
            field = at + width
            if width and field + 4 <= end and found.free(field, 4):
                target = va + (field - raw) + 4 + struct.unpack_from("<i", data, field)[0]
                if va <= target < va + vsize:
                    found.relative.append((field, target))
                    found.take(field, 4)
                    at = field + 4
                    continue
            at += 1


def _uleb(data, at, end):
    """(value, next offset) or None past end."""
    value = shift = 0
    while at < end:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at
    return None


def _pointer(image, found, field, end):
    if field + 4 <= end and found.free(field, 4):
        found.unwind.append((field, image.rva(field) + struct.unpack_from("<i", image.data, field)[0]))
        found.take(field, 4)


def _common_entry(image, found, body, end):
    """The CIE at body: (has "z", FDE pointer encoding, LSDA encoding) or None."""
    data = image.data
    if body >= end:
        return None
    version, at = data[body], body + 1
    close = data.find(b"\0", at, end)
    if close < 0:
        return None
    augmentation, at = data[at:close], close + 1
    for _ in range(2):
        step = _uleb(data, at, end)
        if step is None:
            return None
        at = step[1]
    if version == 1:
        at += 1
    else:
        step = _uleb(data, at, end)
        if step is None:
            return None
        at = step[1]
    encodings = {"R": None, "L": None}
    if augmentation[:1] == b"z":
        step = _uleb(data, at, end)
        if step is None:
            return None
        at = step[1]
        for letter in augmentation[1:].decode("latin-1"):
            if at >= end or letter not in "RLP":
                break
            encoding, at = data[at], at + 1
            if letter != "P":
                encodings[letter] = encoding
                continue
            if encoding not in (PCREL_SDATA4, INDIRECT_PCREL_SDATA4):
                break
            _pointer(image, found, at, end)
            at += 4
    return augmentation[:1] == b"z", encodings["R"], encodings["L"]


def _unwind(image, found):
    data = image.data
    for name, _, _, raw, length, _ in image.sections:
        if section_name(image, name) != b".eh_frame":
            continue
        entries, at, end = {}, raw, raw + length
        while at + 8 <= end:
            size, ident = struct.unpack_from("<II", data, at)
            if size < 4 or size == 0xFFFFFFFF or at + 4 + size > end:
                break
            body, following = at + 8, at + 4 + size
            if ident == 0:
                entry = _common_entry(image, found, body, following)
                if entry:
                    entries[at] = entry
            elif ident <= at + 4 and at + 4 - ident in entries:
                z, pointers, lsda = entries[at + 4 - ident]
                if pointers == PCREL_SDATA4:
                    _pointer(image, found, body, following)
                    step = _uleb(data, body + 8, following) if z else None
                    if step and lsda in (PCREL_SDATA4, INDIRECT_PCREL_SDATA4) and step[0] >= 4 and \
                            step[1] + 4 <= following and struct.unpack_from("<i", data, step[1])[0] != 0:
                        _pointer(image, found, step[1], following)
            at = following


def references(image):
    found = References()
    _absolute(image, found)
    _relative(image, found)
    _unwind(image, found)
    return found


def mover(points):
    """The address map as a function from an old RVA to its new one."""
    olds = [old for old, _ in points]

    def move(rva):
        n = bisect.bisect_right(olds, rva) - 1
        return rva if n < 0 else points[n][1] + rva - points[n][0]
    return move


def relocation_table(entries):
    """A base relocation table for (rva, type) entries, as linkers write it:
    a block per 4 KiB page, entries sorted, padded to four bytes."""
    out = bytearray()
    entries = sorted(set(e for e in entries if 0 <= e[0] < 1 << 32))
    at = 0
    while at < len(entries):
        page = entries[at][0] & ~0xFFF
        block = []
        while at < len(entries) and entries[at][0] & ~0xFFF == page:
            block.append(entries[at][1] << 12 | entries[at][0] & 0xFFF)
            at += 1
        if len(block) % 2:
            block.append(0)
        out += struct.pack("<II", page, 8 + 2 * len(block)) + struct.pack("<%dH" % len(block), *block)
    return bytes(out)


def reference_image(image, found, points):
    """The old program with its addresses moved by points, then the
    relocation table the moved program would have."""
    move = mover(points)
    data = bytearray(image.data)
    for field, width, _, target in found.absolute:
        data[field:field + width] = ((move(target) + image.base) % (1 << (8 * width))).to_bytes(width, "little")
    for field, target in found.relative:
        struct.pack_into("<I", data, field, (move(target) - move(image.rva(field)) - 4) % (1 << 32))
    for field, target in found.unwind:
        struct.pack_into("<I", data, field, (move(target) - move(image.rva(field))) % (1 << 32))
    moved = [(move(image.rva(field)), kind) for field, _, kind, _ in found.absolute]
    return bytes(data) + relocation_table(moved)


def _signatures(image, found, width=48):
    """Each address something refers to, by the bytes there with the
    references blanked: {bytes: [rva]}."""
    blank = bytearray(image.data)
    for field in found.taken:
        blank[field] = 0
    targets = {t for _, _, _, t in found.absolute} | {t for _, t in found.relative} | {t for _, t in found.unwind}
    out = {}
    for target in targets:
        at = image.offset(target)
        if at is not None:
            out.setdefault(bytes(blank[at:at + width]), []).append(target)
    return out


def address_map(old, old_found, new, new_found):
    """Points (old RVA, new RVA) where the old program's code and data went:
    places referred to that look the same in both and occur once in each,
    the longest run of them in the same order, one point where the distance
    moved changes."""
    before, after = _signatures(old, old_found), _signatures(new, new_found)
    pairs = {places[0]: after[key][0] for key, places in before.items()
             if len(places) == 1 and len(after.get(key, ())) == 1}
    # Sections start where the headers say, those without bytes in the
    # file (.bss) included.
    names = [section_name(new, s[0]) for s in new.sections]
    for name, va, _, _, _, _ in old.sections:
        name = section_name(old, name)
        if names.count(name) == 1:
            pairs.setdefault(va, new.sections[names.index(name)][1])
    pairs = sorted(pairs.items())
    tails, ends, previous = [], [], [None] * len(pairs)
    for n, (_, target) in enumerate(pairs):
        k = bisect.bisect_left(tails, target)
        if k == len(tails):
            tails.append(target)
            ends.append(n)
        else:
            tails[k], ends[k] = target, n
        previous[n] = ends[k - 1] if k else None
    chain, n = [], ends[-1] if ends else None
    while n is not None:
        chain.append(pairs[n])
        n = previous[n]
    points, shift = [], 0
    for old_rva, new_rva in reversed(chain):
        if new_rva - old_rva != shift:
            points.append((old_rva, new_rva))
            shift = new_rva - old_rva
    return points[:MAX_POINTS]


def header(points):
    return MAGIC + struct.pack("<I", len(points)) + b"".join(struct.pack("<II", *p) for p in points)
