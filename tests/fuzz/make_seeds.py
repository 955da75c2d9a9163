#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/)
from the cases of the unit tests. Run it again after changing a case here;
inputs kept from crashes (named regress-*) are committed beside the seeds
and left alone."""
import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

COMMAND_LINE = [
    '-source "C:\\My Folder\\x" -silent',
    '  a   b  ',
    '""',
    'ab"c d"e',
    '" x"',
    'a\tb c',
    '-lang "" -silent',
    '-update -folder D:\\V',
    '-folder -silent',
    '-Install',
    '-install -update',
    '-install2 -noreboot -folder C:\\P',
    '-install2 -rightafterreboot',
    '-update2 -noreboot',
    '-filecount 12abc',
    '-filecount',
    '-filecount abc',
    '-lang a -lang b',
    '-uninstall -deletereg',
    '-restart -silent -forceprogress -forcelang',
    '-info -help --help -? /?',
    '-version 0 -updateurl http://x/u.php -lang fr',
    '-createuser -createuserurl https://accounts.test/createuser.php -iref X -nickname "John Doe" -gender male',
    '-tellupdates -personalize -acceptlicense -start -assistantautostart -theme dark -name Vantrel',
    '-downloadurl http://h/p.zip -httpindex "C:\\index file.txt" -loginurl https://h/login -source',
    '-install2 -source "C:\\Temp\\pkg" -personalize -silent -createuser -iref A -theme t -filecount 3 -updateurl http://u -lang de',
]

NAME_VALUE = [
    'a=1\r\n\r\nb : 2 \nc',
    'url=a:b\rkey: v=1\n=orphan\nurl=second',
    'status=1\r\nurl=http://example.com/p.zip\r\n',
    'Status: 2\r\nURL=first\r\nurl=second\r\nstatus=0\r\n',
    'status=3\n',
    'HTTP/1.1 200 OK\r\ncontent-type: application/zip\r\ncontent-length: 125000\r\n\r\n',
    'Status=1\nUser=nick\nPassword=secret\nIntermediateAccount=0\nMessage=Welcome back\n',
    '[File] C:\\P\\tolvek.exe\n[File] C:\\P\\Uninstaller.txt\n[Folder] C:\\P\\bin\n',
    '\\tolvek.exe=patch\n\\bin\\x.dll ignore\n\\Updater.exe\n',
    '\t \t=:\n::\r\r\n',
]

# Splitters: a byte n, n line separators, a byte m, m name separators, text.
SPLITTERS = [
    ('\r\n', '=: \t', 'a=1\r\n\r\nb : 2 \nc'),
    ('\r\n', ' ', 'http://h/a a.body\nhttp://h/b  b.body'),
    (';', '', 'x=1;y'),
    ('\n', '/\\', 'a\\b//c'),
    ('\n', '/\\', '\\\\server\\x'),
    ('%20', ' ', 'a%20b%20c'),
    ('aa', 'b', 'aaaa'),
    ('', '/\\', 'C:\\a\\b.txt'),
    ('', '/\\', 'http://host/dir\\x/Updater.exe'),
    ('', '.', 'a.tar.gz'),
    ('', '\\', 'folder.v1\\name'),
    ('=', '=', 'name=value=x'),
]

URL = [
    'http://Updates.Example.COM:8080/update.php?iref=abc&name=x',
    'http://example.com:80/x',
    'https://example.com:8443/',
    'HTTP://Example.com/',
    'example.com/path/file.txt',
    '  http://example.com/a',
    'ftp://user:pw@Host.example/dir/',
    'http://h/a?b#c?d',
    'http://h:/x',
    'http://h:123456789012345678901/x',
    'jabber://chat.example',
    'xmpp://chat.example:5222',
    'C:/Program Files/app/Updater.exe',
    'C:\\dir\\file.txt',
    'file:///C:/x/y.txt',
    'http://h/a%20b/c.txt\nhttp://h/A%2Fb',
    'http://h/a%3fb=1\nhttp://h/a%2541',
    'http://h/100%zz/x\nhttp://h/a%00b',
    'http://h/dir/abc%4\nhttp://h/dir/abc%',
    'http://h/x/x/x/x/x/x/x/x/y/f\nhttp://h/x/x/x/%78/x/x/x',
    '<http://h/>\nmailto:',
    'http://h?x=1\nhttp://h!/x',
    # The length limits: the longest text parsed and the first one refused,
    # a path over 1024 characters, a host over 256, a query of 4096.
    'http://h/' + 'a' * (6802 - 9),
    'http://h/' + 'a' * (6802 - 8),
    'http://h/' + 'p' * 1100 + '\nhttp://' + 'h' * 257 + '/f',
    'http://h/f?' + 'q' * 4096,
]

# Escape: one byte choosing the style (its index in the target's table), text.
ESCAPE_STYLES = {1: 0, 2: 1, 4: 2, 8: 3, 16: 4, 32: 5, 64: 6, 128: 7, 256: 8, 512: 9,
                 1024: 10, 2048: 11, 4096: 12, 8192: 13, 16384: 14, 0: 15, 5: 16}
ESCAPE = [
    (32, 'a/b~c@d'),
    (32, "!$'()*,-.:;_AZaz09"),
    (32, '&=?%#"\x7f\x80\xe9\xff'),
    (8, 'line one\nline two\r\n'),
    (1, '<a href="x">&\''),
    (2, 'a<b>\n"&\''),
    (4, 'a-b.c_d e/\xe9'),
    (16, 'f(x).[y]'),
    (64, 'a\nb\r\n'),
    (128, '\t\n\r\'\\"'),
    (256, 'secret\xe9'),
    (512, '{\\}\r\nx'),
    (2048, 'a&b<'),
    (4096, "\t\\\r\n'"),
    (8192, 'Save & Exit'),
    (16384, ' "&\'/:<>@\\x'),
    (1024, '1a-b_c d'),
    (1024, '-x\xe9_'),
    (5, 'a b&<\n'),
    (32, '/' * 3000),  # escaped, longer than the formatter's local buffer
]

UTF8TEXT = [
    b'plain ASCII',
    b'caf\xc3\xa9 \xe2\x82\xac',
    b'\xc3\xa9\xe4\xb8\xad\xe2\x82\xac',
    b'a\xe4\xb8\xad\xe6\x96\x87z',
    b'x\xf0\x9f\x98\x80y',
    b'a\xff' b'b',
    b'J\xfcrgen \x80\xb0',
    b'\xed\xa0\x80\xc0\x80\xf4\x90\x80\x80',
    b'\xc3\xa9z' * 3000 + b'\xe4\xb8\xad',
]

URL_A = 'http://updates.example.com/update.php?iref=A&name=B'
HTTP_INDEX = [
    URL_A + '\n' + URL_A + ' C:\\t\\first.bin\r\n' + URL_A + ' C:\\t\\second.bin',
    URL_A + '\n\n\n' + URL_A.replace('iref=A', 'IREF=A') + ' C:\\t\\second.bin\n' + URL_A +
    '   C:\\t\\with space.bin\n',
    URL_A + '\nhttp://updates.example.com/update.php C:\\t\\first.bin',
    URL_A + '\n' + URL_A + '\n',
    'http://h/p.zip\nhttp://h/p.zip package.zip\nhttp://h/a a.txt',
]

# The unit tests' patch: "zstd -19 --patch-from" of 40000 bytes of xorshift32
# from 2463534242 to the same with "EDIT" at 100, 20000 and 39000.
UNIT_PATCH = bytes.fromhex('28b52ffd64409b0501006863454449544544495445444954'
                           '0400e141456214b093da06ec048638e9b802fa7d1126')


def patch_input(piece, out_size, patch):
    """piece size - 1 in two bytes, the new file's size in four, the patch."""
    return (piece - 1).to_bytes(2, 'little') + out_size.to_bytes(4, 'little') + patch


PATCH_DECODER = [
    patch_input(65536, 40000, UNIT_PATCH),
    patch_input(7, 40000, UNIT_PATCH),
    patch_input(64, 39999, UNIT_PATCH),
    patch_input(64, 40000, UNIT_PATCH + UNIT_PATCH),
    # "client 1" to "client 2": a frame of literals only.
    patch_input(64, 8, bytes.fromhex('28b52ffd240841000063' '6c69656e742032326424' '22')),
]


def executable_patches():
    """Synthetic PE32 and PE32+ programs of the unit tests' agreement cases,
    each with an executable patch (its address map, then zstd --patch-from
    its reference image) to a copy with a few bytes changed, and one with a
    plain patch."""
    import subprocess
    import tempfile
    sys.path.insert(0, os.path.join(HERE, '..', 'support'))
    sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
    import exepatch
    import make_exepatch_cases

    def frame(reference, new):
        with tempfile.TemporaryDirectory() as work:
            paths = [os.path.join(work, name) for name in ('reference', 'new', 'frame')]
            for path, data in zip(paths, (reference, new)):
                with open(path, 'wb') as f:
                    f.write(data)
            subprocess.run(['zstd', '-q', '-f', '-19', '--patch-from=' + paths[0], paths[1], '-o', paths[2]],
                           check=True, stderr=subprocess.DEVNULL)
            with open(paths[2], 'rb') as f:
                return f.read()

    def seed(old, new, patch):
        return (len(old).to_bytes(3, 'little') + len(new).to_bytes(3, 'little') + old + patch)

    seeds = []
    for number in (0, 1):
        old, points = make_exepatch_cases.synthetic(number, number == 1)
        new = bytearray(old)
        new[0x500:0x504] = b'EDIT'
        new = bytes(new)
        image = exepatch.parse(old)
        reference = exepatch.reference_image(image, exepatch.references(image), points)
        seeds.append(seed(old, new, exepatch.header(points) + frame(reference, new)))
        if number == 0:
            seeds.append(seed(old, new, frame(old, new)))
    return seeds


def as_bytes(text):
    return text if isinstance(text, bytes) else text.encode('latin-1')


def write(target, inputs):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith('seed-'):
            os.remove(os.path.join(folder, name))
    for data in inputs:
        data = as_bytes(data)
        name = 'seed-' + hashlib.sha1(data).hexdigest()[:12]
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def counted(text):
    return bytes([len(text)]) + as_bytes(text)


def main():
    write('command_line_fuzz', COMMAND_LINE)
    write('name_value_fuzz', NAME_VALUE)
    write('splitters_fuzz', [counted(lines) + counted(names) + as_bytes(text)
                             for lines, names, text in SPLITTERS])
    write('url_fuzz', URL)
    write('escape_fuzz', [bytes([ESCAPE_STYLES[style]]) + as_bytes(text) for style, text in ESCAPE])
    write('utf8text_fuzz', UTF8TEXT)
    write('http_index_fuzz', HTTP_INDEX)
    write('patch_decoder_fuzz', PATCH_DECODER)
    write('executable_patch_fuzz', executable_patches())
    return 0


if __name__ == '__main__':
    sys.exit(main())
