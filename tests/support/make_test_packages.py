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
names_no_ansi.zip "good.txt", then "日本.txt" flagged as UTF-8, which the
                 Western ANSI code page cannot hold
not_a_zip.zip    text
truncated.zip    the first half of layout.zip
bad_crc.zip      a stored entry with one byte of its data changed
bad_deflate.zip  a deflated entry with its compressed data overwritten
linked_package/  not a ZIP: an unpacked package folder "package" with
                 "kept.txt" and "link", a symbolic link to the folder
                 "outside" beside it, which holds "secret.txt"
"""
import os
import shutil
import sys
import zipfile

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


def info(name, compress=zipfile.ZIP_DEFLATED):
    entry = zipfile.ZipInfo(name, DATE)
    entry.compress_type = compress
    return entry


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for index, (name, content) in enumerate(entries):
            if content is None:
                archive.writestr(info(name, zipfile.ZIP_STORED), b"")
            else:
                stored = index % 2 == 0
                archive.writestr(info(name, zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED),
                                 content)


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
    with zipfile.ZipFile(path, "w") as archive:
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


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_zip(os.path.join(folder, "layout.zip"), LAYOUT)
    write_zip(os.path.join(folder, "folders_only.zip"), [("a/", None), ("a/b/", None), ("c/", None)])
    zipfile.ZipFile(os.path.join(folder, "empty.zip"), "w").close()
    for case, name in HOSTILE.items():
        make_hostile(folder, case, name)
    for case, name in HOSTILE_UTF8.items():
        make_hostile(folder, case, name, utf8=True)
    write_zip(os.path.join(folder, "names_utf8.zip"),
              [("docs/\u00dcber.txt", b"read me"), ("caf\u00e9.txt", b"menu")])
    write_raw_names(os.path.join(folder, "names_cp437.zip"), [(b"\x99", b"old tool", False)])
    write_zip(os.path.join(folder, "names_no_ansi.zip"),
              [("good.txt", b"good"), ("\u65e5\u672c.txt", b"japan")])

    write(os.path.join(folder, "not_a_zip.zip"), b"This is not a ZIP archive.\r\n" * 20)
    layout = read(os.path.join(folder, "layout.zip"))
    write(os.path.join(folder, "truncated.zip"), layout[: len(layout) // 2])

    path = os.path.join(folder, "bad_crc.zip")
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(info("data.txt", zipfile.ZIP_STORED), b"0123456789" * 10)
    damage(path, b"0123456789", b"X")

    path = os.path.join(folder, "bad_deflate.zip")
    content = bytes((i * 13) & 0xFF for i in range(30000)) * 2
    with zipfile.ZipFile(path, "w") as archive:
        entry = info("data.bin")
        archive.writestr(entry, content)
    data = read(path)
    start = 30 + len("data.bin")  # behind the first local header
    write(path, data[:start + 10] + b"\xff" * 64 + data[start + 74:])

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
