"""Two builds of a small 32-bit Windows program, laid out as a linker lays
them out: functions that call each other (E8 rel32), push string addresses
and fill a table of function pointers (absolute, in the base relocation
table). The next build adds code to one early function and one string near
the start, so everything after them moves, as between two builds of a real
program."""
import random
import struct

BASE = 0x400000
TEXT_RVA = 0x1000
FILE_ALIGN, SECTION_ALIGN = 0x200, 0x1000


def _align(value, to):
    return (value + to - 1) // to * to


def _body(rng, size):
    return bytes(rng.choice(b"\x55\x89\xe5\x8b\x45\x08\x83\xc0\x01\x5d\x31\xc9\x90") for _ in range(size))


def _sections(functions, strings, seed):
    """.text, .rdata and the RVAs of the absolute fields in each."""
    rng = random.Random(seed)
    # Each body from a generator of its own, so a grown body changes no other.
    bodies = [_body(random.Random(seed * 100003 + n), size) for n, size in enumerate(functions)]
    calls = [[rng.randrange(len(functions)) for _ in range(3)] for _ in functions]
    pushes = [[rng.randrange(len(strings)) for _ in range(2)] for _ in functions]
    # Each function: body, three calls, two pushes of a string, ret.
    sizes = [len(body) + 3 * 5 + 2 * 5 + 1 for body in bodies]
    starts, at = [], TEXT_RVA
    for size in sizes:
        starts.append(at)
        at += _align(size, 16)
    rdata_rva = _align(at, SECTION_ALIGN)
    string_at, at = [], rdata_rva
    for text in strings:
        string_at.append(at)
        at += len(text) + 1
    table_rva = _align(at, 4)
    text, fixups = bytearray(), []
    for n, body in enumerate(bodies):
        code = bytearray(body)
        for callee in calls[n]:
            field = starts[n] + len(code) + 1
            code += b"\xe8" + struct.pack("<i", starts[callee] - (field + 4))
        for string in pushes[n]:
            fixups.append(starts[n] + len(code) + 1)
            code += b"\x68" + struct.pack("<I", BASE + string_at[string])
        code += b"\xc3"
        text += code + b"\xcc" * (_align(len(code), 16) - len(code))
    rdata = bytearray(b"".join(s + b"\0" for s in strings))
    rdata += b"\0" * (table_rva - rdata_rva - len(rdata))
    for n, start in enumerate(starts):
        fixups.append(table_rva + 4 * n)
        rdata += struct.pack("<I", BASE + start)
    return bytes(text), rdata_rva, bytes(rdata), fixups


def _relocations(fixups):
    out, pages = bytearray(), sorted({f & ~0xFFF for f in fixups})
    for page in pages:
        entries = sorted(0x3000 | (f & 0xFFF) for f in fixups if f & ~0xFFF == page)
        if len(entries) % 2:
            entries.append(0)
        out += struct.pack("<II", page, 8 + 2 * len(entries)) + struct.pack("<%dH" % len(entries), *entries)
    return bytes(out)


def program(next_build=False, count=400, seed=7):
    rng = random.Random(seed)
    functions = [rng.randrange(20, 200) for _ in range(count)]
    strings = [b"string %d of the program" % n for n in range(count // 2)]
    if next_build:
        functions[3] += 40
        strings.insert(2, b"a string the next build added")
    text, rdata_rva, rdata, fixups = _sections(functions, strings, seed)
    reloc = _relocations(fixups)
    reloc_rva = _align(rdata_rva + len(rdata), SECTION_ALIGN)
    sections = [(b".text", TEXT_RVA, text, 0x60000020), (b".rdata", rdata_rva, rdata, 0x40000040),
                (b".reloc", reloc_rva, reloc, 0x42000040)]
    headers = 0x40 + 4 + 20 + 224 + 40 * len(sections)
    raw = _align(headers, FILE_ALIGN)
    table, body = bytearray(), bytearray()
    for name, rva, data, flags in sections:
        size = _align(len(data), FILE_ALIGN)
        table += struct.pack("<8sIIIIIIHHI", name, len(data), rva, size, raw + len(body), 0, 0, 0, 0, flags)
        body += data + b"\0" * (size - len(data))
    image_size = _align(reloc_rva + len(reloc), SECTION_ALIGN)
    optional = bytearray(224)
    struct.pack_into("<HBB", optional, 0, 0x10B, 2, 0)
    struct.pack_into("<III", optional, 28, BASE, SECTION_ALIGN, FILE_ALIGN)
    struct.pack_into("<II", optional, 56, image_size, raw)
    struct.pack_into("<H", optional, 68, 2)
    struct.pack_into("<I", optional, 92, 16)
    struct.pack_into("<II", optional, 96 + 5 * 8, reloc_rva, len(reloc))
    dos = bytearray(0x40)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    coff = struct.pack("<HHIIIHH", 0x14C, len(sections), 0, 0, 0, 224, 0x102)
    head = bytes(dos) + b"PE\0\0" + coff + bytes(optional) + bytes(table)
    return head + b"\0" * (raw - len(head)) + bytes(body)
