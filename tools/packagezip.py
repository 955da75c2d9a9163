"""Writes update packages for Updater.exe: ZIP archives signed the way
tools/sign-package signs them (the signature is the archive comment).

The publisher's package builder, the demo, the benchmarks and the tests'
package makers all write their archives here. Each level can be used alone:

  entry(name, ...)             one entry's header (date, method, attributes)
  archive(path)                an open zipfile.ZipFile, for archives that must
                               hold what write() would not put there
  write(path, entries)         an archive of (name or entry, bytes) pairs
  write_files(path, entries)   an archive of (name, file path) pairs, streamed,
                               each dated by its file
  sign(key, package, output)   the signature added (output defaults to package)
  write_signed(path, entries, key)  write() and sign() in one step

A script outside this folder finds the module by adding this folder to
sys.path, relative to its own location.
"""

import os
import time
import types
import zipfile

STORED = zipfile.ZIP_STORED
DEFLATED = zipfile.ZIP_DEFLATED
BZIP2 = zipfile.ZIP_BZIP2
LZMA = zipfile.ZIP_LZMA
# ZIP stores DOS times, which begin in 1980; the same fixed date makes the same
# entries into the same bytes, run after run.
EARLIEST = (1980, 1, 1, 0, 0, 0)
FIXED_DATE = (2021, 6, 15, 10, 20, 30)
PIECE = 1 << 20


def load_signer():
    """tools/sign-package as a module: one implementation of the signature."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sign-package")
    module = types.ModuleType("sign_package")
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


signer = load_signer()
ToolError = signer.ToolError


def entry(name, date=FIXED_DATE, compress=STORED, mode=None):
    """The header of one entry; mode: the Unix permission bits to record, or
    None for none (as a ZipInfo made by hand has)."""
    info = zipfile.ZipInfo(name, date)
    info.compress_type = compress
    if mode is not None:
        info.external_attr = mode << 16
    return info


def archive(path, mode="w"):
    return zipfile.ZipFile(path, mode)


def write(path, entries, date=FIXED_DATE, compress=STORED, mode=None):
    """entries: (name or ZipInfo, bytes) or (name, bytes, method) tuples; a
    plain name gets the date, method and mode given here."""
    with archive(path) as out:
        for item in entries:
            name, data = item[0], item[1]
            if not isinstance(name, zipfile.ZipInfo):
                name = entry(name, date, item[2] if len(item) > 2 else compress, mode)
            out.writestr(name, data)


def file_entry(name, path):
    """A deflated entry dated by its file, readable by everyone once unpacked."""
    stamp = max(time.localtime(os.stat(path).st_mtime)[:6], EARLIEST)
    return entry(name, stamp, DEFLATED, 0o644)


def write_files(path, entries):
    """entries: (name, file path) pairs; each file is read in pieces, so a
    large one never sits in memory whole."""
    with archive(path) as out:
        for name, source_path in entries:
            with open(source_path, "rb") as source, out.open(file_entry(name, source_path), "w") as target:
                for piece in iter(lambda: source.read(PIECE), b""):
                    target.write(piece)


def sign(key, package, output=None):
    signer.sign(key, package, output or package)


def write_signed(path, entries, key, **options):
    """write() into a file beside path, then the signed archive at path (the
    signed file takes the unsigned one's permissions)."""
    unsigned = path + ".unsigned"
    try:
        write(unsigned, entries, **options)
        sign(key, unsigned, path)
    finally:
        os.unlink(unsigned)
