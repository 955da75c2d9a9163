#!/usr/bin/env python3
"""Makes the ZIP packages of the unpacking tests into the folder given as the
only argument, and a stamp file last, for the build to depend on.

layout.zip       10 entries: 2 folder entries and 8 files in nested folders,
                 stored and deflated, all dated 2021-06-15 10:20:30
folders_only.zip 3 folder entries
empty.zip        no entries
hostile_*.zip    "good.txt", then an entry whose name could land outside the
                 target folder or name another file, some only once decoded
names_utf8.zip   "docs/Über.txt" and "café.txt", flagged as UTF-8
names_cp437.zip  "Ö" as the byte 0x99, not flagged: code page 437
names_any_script.zip "good.txt", then "日本.txt" and "Zażółć 😀.txt" flagged
                 as UTF-8, which no ANSI code page holds
names_unflagged_utf8.zip "Grüße/東京.txt" in UTF-8 without the flag, as
                 Debian's zip writes it
not_a_zip.zip    text
truncated.zip    the first half of layout.zip
bad_crc.zip      a stored entry with one byte of its data changed
bad_deflate.zip  a deflated entry with its compressed data overwritten
short_stored.zip, short_deflate.zip
                 "data.txt" whose data yields fewer bytes than its headers
                 say, with the checksum of what it yields
method_*.zip     "good.txt", then "text.txt" compressed with another method
                 than stored or deflated: bzip2 and LZMA as zipfile writes
                 them, the others (implode 6, Deflate64 9, zstd 93, xz 95,
                 PPMd 98) as a deflated entry relabelled with the method
encrypted_*.zip  "good.txt", then "secret.txt" flagged as encrypted, with
                 traditional encryption or as an AES entry (method 99)
count_*.zip      "a.txt", "b.txt", "c.txt", and an end record that counts
                 2 (short) or 4 (long) entries; zip64_count_short.zip the
                 same with the count of a Zip64 end record
directory_short.zip  an end record whose directory size is 10 bytes short
plain_stub.zip, zip64*.zip
                 "a.txt", the folder "sub/" and "sub/b.txt", as a plain or
                 a Zip64 archive, with or without an installer stub in front
                 that its offsets do not count ("counted": that they count,
                 as a tool that wrote the stub too); "marks": the end record holds
                 only the marks that point to the Zip64 record, and the
                 central headers carry their sizes and offsets in Zip64 extra
                 fields
zip64_disagree.zip  behind a stub, a Zip64 locator that counts the stub
                 while the directory's offsets do not
false_locator.zip  a plain archive of "a.txt", "b.txt", "c.txt" whose last
                 entry holds a second directory ("x.txt", "y.txt", "z.txt"
                 over the data of a, b and a), a Zip64 end record for it and
                 a locator: a reader that looks for a locator anywhere near
                 the end finds that one
linked_package/  not a ZIP: an unpacked package folder "package" with
                 "kept.txt" and "link", a symbolic link to the folder
                 "outside" beside it, which holds "secret.txt"
"""
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import packagezip  # noqa: E402
from packagezip import DEFLATED, STORED  # noqa: E402

DATE = (2021, 6, 15, 10, 20, 30)


def big_content():
    # The test computes the same bytes: (i * 7 + i // 251) & 0xFF.
    return bytes((i * 7 + i // 251) & 0xFF for i in range(200000))


LAYOUT = [
    ("bin/", None),
    ("bin/x.dll", b"x-dll"),
    ("bin/sub/deep/y.txt", b"deep file\r\n"),
    ("top.txt", b"top level"),
    ("data/", None),
    ("data/a.bin", big_content()),
    ("data/b.txt", b"b" * 5000),
    ("docs/readme.txt", b"read me"),
    ("docs/empty.txt", b""),
    ("z.txt", b"last"),
]

# Names zipfile would not write as given on every platform, written with a
# placeholder of the same length and patched into the bytes afterwards.
HOSTILE = {
    "dotdot_backslash": b"..\\evil_1.dll",
    "dotdot_slash": b"../evil_2.dll",
    "dotdot_inside": b"sub/../../evil_3.dll",
    "absolute_slash": b"/evil_4.dll",
    "absolute_backslash": b"\\evil_5.dll",
    "drive": b"C:/evil_6.dll",
    "dots_and_space": b".. /evil_7.dll",
    "long_name": b"a" * 300 + b".dll",
    "nul": b"evil_8.dll\0.txt",
}

# Names flagged as UTF-8 that become ".." or "\\" only when decoded loosely:
# full-width look-alikes that a best-fit conversion to the ANSI code page
# turns into '.', '/' and '\\', and overlong forms of '.'.
HOSTILE_UTF8 = {
    "fullwidth_dots": "\uff0e\uff0e\uff0fevil_9.dll".encode("utf-8"),
    "fullwidth_backslash": "\uff3cevil_10.dll".encode("utf-8"),
    "overlong_dots": b"\xc0\xae\xc0\xae/evil_11.dll",
}


def info(name, compress=DEFLATED):
    return packagezip.entry(name, DATE, compress)


def write_zip(path, entries):
    """(name, content) entries, stored and deflated by turns; a content of
    None makes a folder entry."""
    packagezip.write(path, [(info(name, STORED if content is None or index % 2 == 0 else DEFLATED), content or b"")
                            for index, (name, content) in enumerate(entries)])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_raw_names(path, entries):
    """Writes (name bytes, content, UTF-8 flag) entries. A name zipfile would
    not write as given is written as a placeholder of the same length, ASCII
    or not as the flag asks, and patched into the bytes afterwards."""
    patches = []
    with packagezip.archive(path) as archive:
        for index, (name, content, utf8) in enumerate(entries):
            if name.isascii() and b"\\" not in name and b"\0" not in name and not utf8:
                archive.writestr(info(name.decode()), content)
                continue
            # zipfile flags a name as UTF-8 exactly when it is not ASCII.
            tail = "\u00e9" if utf8 else "~"
            placeholder = (("%d" % index) + "#" * len(name))[: len(name) - len(tail.encode())] + tail
            archive.writestr(info(placeholder), content)
            placeholder = placeholder.encode("utf-8")
            patches.append((placeholder, name))
    data = read(path)
    for placeholder, name in patches:
        # Local header and central directory each hold the name once.
        if data.count(placeholder) != 2:
            raise SystemExit("placeholder of %s not found twice" % path)
        data = data.replace(placeholder, name)
    write(path, data)


def make_hostile(folder, case, name, utf8=False):
    path = os.path.join(folder, "hostile_%s.zip" % case)
    write_raw_names(path, [(b"good.txt", b"good", False), (name, b"evil", utf8)])


def damage(path, find, replace):
    data = read(path)
    at = data.find(find)
    if at < 0:
        raise SystemExit("nothing to damage in %s" % path)
    write(path, data[:at] + replace + data[at + len(replace):])


def patch_entry(path, name, method=None, flag=0):
    """Sets the method and ORs flag bits into both headers of the entry."""
    data = bytearray(read(path))
    for signature, flag_at, name_at in ((b"PK\x03\x04", 6, 30), (b"PK\x01\x02", 8, 46)):
        at = data.find(signature)
        while at >= 0 and data[at + name_at:at + name_at + len(name)] != name:
            at = data.find(signature, at + 1)
        if at < 0:
            raise SystemExit("entry %s not found in %s" % (name, path))
        flags = struct.unpack_from("<H", data, at + flag_at)[0] | flag
        struct.pack_into("<H", data, at + flag_at, flags)
        if method is not None:
            struct.pack_into("<H", data, at + flag_at + 2, method)
    write(path, bytes(data))


TEXT = b"The quick brown fox jumps over the lazy dog, twice or so.\r\n"


def make_methods(folder):
    for tag, compress in (("bzip2", packagezip.BZIP2), ("lzma", packagezip.LZMA)):
        packagezip.write(os.path.join(folder, "method_%s.zip" % tag),
                         [(info("good.txt", STORED), b"good"), (info("text.txt", compress), TEXT)])
    for method in (6, 9, 93, 95, 98):
        path = os.path.join(folder, "method_%d.zip" % method)
        write_zip(path, [("good.txt", b"good"), ("text.txt", TEXT)])
        patch_entry(path, b"text.txt", method)
    path = os.path.join(folder, "encrypted_zipcrypto.zip")
    write_zip(path, [("good.txt", b"good"), ("secret.txt", b"\x5a" * 12 + TEXT)])
    patch_entry(path, b"secret.txt", flag=1)
    # AES: method 99, and the real method in the AE-x extra field.
    path = os.path.join(folder, "encrypted_aes.zip")
    entry = info("secret.txt", STORED)
    entry.extra = struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 3, 8)
    packagezip.write(path, [(info("good.txt", STORED), b"good"), (entry, b"\x5a" * 28 + TEXT)])
    patch_entry(path, b"secret.txt", 99, flag=1)


def dos_time():
    y, mo, d, h, mi, s = DATE
    return ((h << 11) | (mi << 5) | (s // 2), ((y - 1980) << 9) | (mo << 5) | d)


def zip_bytes(entries, zip64=False, marks=False, stub=b"", counts=None, locator_counts_stub=False,
              directory_cut=0, offsets_count_stub=False):
    """A ZIP archive written here, for what zipfile does not write: Zip64
    records on a small archive, a stub in front, end records whose counts
    disagree with the directory. entries: (name, data, method). The offsets
    do not count the stub unless offsets_count_stub."""
    time, date = dos_time()
    out = bytearray(stub)
    base = 0 if offsets_count_stub else len(stub)
    central = bytearray()
    version = 45 if zip64 else 20
    for name, data, method in entries:
        name = name.encode()
        packed = data if method == 0 else zlib.compress(data, 6)[2:-4]
        crc = zlib.crc32(data)
        offset = len(out) - base
        sizes = (len(packed), len(data))
        local_extra = central_extra = b""
        fields = sizes + (offset,)
        if marks:
            local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(packed))
            central_extra = struct.pack("<HHQQQ", 1, 24, len(data), len(packed), offset)
            fields = (0xFFFFFFFF,) * 3
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0, method, time, date, crc,
                           fields[0], fields[1], len(name), len(local_extra))
        out += name + local_extra + packed
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 0, method, time,
                               date, crc, fields[0], fields[1], len(name), len(central_extra), 0, 0,
                               0, 0x10 if name.endswith(b"/") else 0x20, fields[2])
        central += name + central_extra
    directory_at = len(out) - base
    out += central
    count = len(entries) if counts is None else counts
    directory_size = len(central) - directory_cut
    if zip64:
        record_at = len(out) - base
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, version, version, 0, 0, count, count,
                           directory_size, directory_at)
        named = record_at + (len(stub) if locator_counts_stub and not offsets_count_stub else 0)
        out += struct.pack("<IIQI", 0x07064B50, 0, named, 1)
    if marks:
        end = (0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    else:
        end = (count, directory_size, directory_at)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, end[0], end[0], end[1], end[2], 0)
    return bytes(out)


STUB = b"MZ" + b"\x90" * 1000 + b"installer stub\r\n" * 20
STUB_ENTRIES = [("a.txt", b"alpha " * 50, 0), ("sub/", b"", 0), ("sub/b.txt", b"bravo " * 500, 8)]
THREE = [("a.txt", b"alpha", 0), ("b.txt", b"bravo " * 100, 8), ("c.txt", b"charlie", 0)]


def false_locator():
    first = [("a.txt", b"alpha", 0), ("b.txt", b"bravo " * 100, 0)]
    # The data of c.txt begins behind its local header; its length does not
    # move anything in front of the directory.
    probe = zip_bytes(first + [("c.txt", b"", 0)])
    data_at = probe.find(b"c.txt") + len("c.txt")  # its name ends the local header
    directory_at = struct.unpack_from("<I", probe, len(probe) - 6)[0]
    headers = probe[directory_at:len(probe) - 22]
    a_header = headers[:46 + 5]
    b_header = headers[46 + 5:2 * (46 + 5)]
    hidden = (a_header.replace(b"a.txt", b"x.txt") + b_header.replace(b"b.txt", b"y.txt")
              + a_header.replace(b"a.txt", b"z.txt"))
    record_at = data_at + len(hidden)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 3, 3, len(hidden), data_at)
    locator = struct.pack("<IIQI", 0x07064B50, 0, record_at, 1)
    return zip_bytes(first + [("c.txt", hidden + record + locator, 0)])


def make_layouts(folder):
    def put(name, data):
        write(os.path.join(folder, name), data)

    put("plain_stub.zip", zip_bytes(STUB_ENTRIES, stub=STUB))
    put("zip64.zip", zip_bytes(STUB_ENTRIES, zip64=True))
    put("zip64_stub.zip", zip_bytes(STUB_ENTRIES, zip64=True, stub=STUB))
    put("zip64_marks.zip", zip_bytes(STUB_ENTRIES, zip64=True, marks=True))
    put("zip64_marks_stub.zip", zip_bytes(STUB_ENTRIES, zip64=True, marks=True, stub=STUB))
    put("plain_stub_counted.zip", zip_bytes(STUB_ENTRIES, stub=STUB, offsets_count_stub=True))
    put("zip64_stub_counted.zip", zip_bytes(STUB_ENTRIES, zip64=True, stub=STUB, offsets_count_stub=True))
    put("zip64_disagree.zip", zip_bytes(STUB_ENTRIES, zip64=True, stub=STUB, locator_counts_stub=True))
    put("count_short.zip", zip_bytes(THREE, counts=2))
    put("count_long.zip", zip_bytes(THREE, counts=4))
    put("zip64_count_short.zip", zip_bytes(THREE, zip64=True, marks=True, counts=2))
    put("directory_short.zip", zip_bytes(THREE, directory_cut=10))

    # Headers that promise more than the data gives: 100 bytes of which 60
    # are stored, and a deflated stream of 60 bytes said to make 100.
    data = b"0123456789" * 6
    stored = bytearray(zip_bytes([("data.txt", data, 0)]))
    deflated = bytearray(zip_bytes([("data.txt", data, 8)]))
    for archive in (stored, deflated):
        for signature, size_at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
            struct.pack_into("<I", archive, archive.find(signature) + size_at, 100)
    put("false_locator.zip", false_locator())
    put("short_stored.zip", bytes(stored))
    put("short_deflate.zip", bytes(deflated))


def make_side_by_side(folder):
    """Packages whose first entry takes long while the ones after it are
    quick, so the workers unpack them out of step."""
    big = b"".join(b"%08d lorem ipsum dolor sit amet\n" % i for i in range(120000))
    entries = [("big.txt", big)] + [("small/%02d.txt" % i, b"small %d" % i) for i in range(30)]
    packagezip.write(os.path.join(folder, "order.zip"), [(info(name), content) for name, content in entries])
    # The same file twice, as Windows sees it: the later entry wins.
    packagezip.write(os.path.join(folder, "same_file_twice.zip"),
                     [(info("big.txt"), big), (info("BIG.TXT"), b"the later one")])
    # The big entry fails only at its end (its checksum); an entry after it
    # is refused at once. The first failure in entry order is the one told.
    path = os.path.join(folder, "first_failure.zip")
    packagezip.write(path, [(info("big.txt", STORED), big), (info("fine.txt"), b"fine"),
                            (info("../evil.txt"), b"evil")])
    data = read(path)
    marker = b"00119999 lorem"
    at = data.find(marker)
    write(path, data[:at] + b"X" + data[at + 1:])


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_zip(os.path.join(folder, "layout.zip"), LAYOUT)
    write_zip(os.path.join(folder, "folders_only.zip"), [("a/", None), ("a/b/", None), ("c/", None)])
    packagezip.write(os.path.join(folder, "empty.zip"), [])
    for case, name in HOSTILE.items():
        make_hostile(folder, case, name)
    for case, name in HOSTILE_UTF8.items():
        make_hostile(folder, case, name, utf8=True)
    write_zip(os.path.join(folder, "names_utf8.zip"),
              [("docs/\u00dcber.txt", b"read me"), ("caf\u00e9.txt", b"menu")])
    write_raw_names(os.path.join(folder, "names_cp437.zip"), [(b"\x99", b"old tool", False)])
    write_zip(os.path.join(folder, "names_any_script.zip"),
              [("good.txt", b"good"), ("\u65e5\u672c.txt", b"japan"),
               ("Za\u017c\u00f3\u0142\u0107 \U0001F600.txt", b"polish")])
    write_raw_names(os.path.join(folder, "names_unflagged_utf8.zip"),
                    [("Gr\u00fc\u00dfe/\u6771\u4eac.txt".encode("utf-8"), b"zip", False)])

    write(os.path.join(folder, "not_a_zip.zip"), b"This is not a ZIP archive.\r\n" * 20)
    layout = read(os.path.join(folder, "layout.zip"))
    write(os.path.join(folder, "truncated.zip"), layout[: len(layout) // 2])

    path = os.path.join(folder, "bad_crc.zip")
    packagezip.write(path, [(info("data.txt", STORED), b"0123456789" * 10)])
    damage(path, b"0123456789", b"X")

    path = os.path.join(folder, "bad_deflate.zip")
    content = bytes((i * 13) & 0xFF for i in range(30000)) * 2
    packagezip.write(path, [(info("data.bin"), content)])
    data = read(path)
    start = 30 + len("data.bin")  # behind the first local header
    write(path, data[:start + 10] + b"\xff" * 64 + data[start + 74:])

    make_methods(folder)
    make_layouts(folder)
    make_side_by_side(folder)

    linked = os.path.join(folder, "linked_package")
    shutil.rmtree(linked, ignore_errors=True)
    os.makedirs(os.path.join(linked, "package"))
    os.makedirs(os.path.join(linked, "outside"))
    write(os.path.join(linked, "package", "kept.txt"), b"kept")
    write(os.path.join(linked, "outside", "secret.txt"), b"secret")
    os.symlink(os.path.join("..", "outside"), os.path.join(linked, "package", "link"))

    write(os.path.join(folder, "packages.stamp"), b"")


if __name__ == "__main__":
    main()
