#!/usr/bin/env python3
"""Native checks of tools/gen-language-tables and the tables in src/ui/lang.

Run: python3 tests/tools/test_gen_language_tables.py
The generated C++ file is compiled with the host g++ and its tables are dumped
back, so the bytes the compiler sees are compared with the intended ones.
"""

import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "gen-language-tables")
LANG_DIR = os.path.join(ROOT, "src", "ui", "lang")
URL = "https://portal.example.com"

_loader = importlib.machinery.SourceFileLoader("gen_language_tables", TOOL)
_spec = importlib.util.spec_from_loader(_loader.name, _loader)
gen = importlib.util.module_from_spec(_spec)
_loader.exec_module(gen)

DUMP_MAIN = r"""
#include <cstdio>
#include "ui/LanguageData.h"
static void dump(const char* s) {
  for (; *s; ++s) std::printf("%02x", static_cast<unsigned char>(*s));
  std::printf("\n");
}
int main() {
  std::printf("%d\n", kLanguagePairCount);
  for (const BuiltInLanguage* l = kBuiltInLanguages; l->code; ++l) {
    std::printf("table %s\n", l->code);
    int n = 0;
    for (const LanguagePair* p = l->pairs; p->key; ++p, ++n) { dump(p->key); dump(p->text); }
    std::printf("end %d\n", n);
  }
  for (const LanguageDisplayName* d = kLanguageDisplayNames; d->code; ++d) {
    std::printf("name %s\n", d->code);
    dump(d->name);
  }
  return 0;
}
"""


def run_tool(lang_dir, output):
    return subprocess.run([sys.executable, TOOL, "--lang-dir", lang_dir, "--portal-url", URL,
                           "--output", output], capture_output=True, text=True)


def read_table(code, lang_dir=LANG_DIR):
    return gen.read_entries(os.path.join(lang_dir, code + ".txt"))


class GeneratedBytes(unittest.TestCase):
    """Generate from the real tables, compile, and read the bytes back."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("g++"):
            raise unittest.SkipTest("host g++ not found")
        cls.tmp = tempfile.mkdtemp()
        cpp = os.path.join(cls.tmp, "LanguageData.cpp")
        result = run_tool(LANG_DIR, cpp)
        if result.returncode != 0:
            raise AssertionError("generator failed: " + result.stderr)
        main = os.path.join(cls.tmp, "dump.cpp")
        with open(main, "w") as f:
            f.write(DUMP_MAIN)
        exe = os.path.join(cls.tmp, "dump")
        subprocess.run(["g++", "-std=c++17", "-Wall", "-Werror", "-I", os.path.join(ROOT, "src"),
                        cpp, main, "-o", exe], check=True)
        lines = subprocess.run([exe], check=True, capture_output=True,
                               text=True).stdout.splitlines()
        cls.pair_count = int(lines[0])
        cls.tables, cls.counts, cls.names = {}, {}, {}
        i = 1
        while i < len(lines):
            word, arg = lines[i].split(" ", 1)
            if word == "table":
                code = arg
                pairs, i = [], i + 1
                while not lines[i].startswith("end "):
                    pairs.append((bytes.fromhex(lines[i]), bytes.fromhex(lines[i + 1])))
                    i += 2
                cls.tables[code], cls.counts[code] = pairs, int(lines[i].split()[1])
                i += 1
            else:
                cls.names[arg] = bytes.fromhex(lines[i + 1])
                i += 2

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def text(self, code, key):
        return dict(self.tables[code])[key.encode("ascii")]

    def test_tables_in_order_with_108_pairs_each(self):
        self.assertEqual(self.pair_count, 108)
        self.assertEqual(list(self.tables), ["en", "de", "es", "fr", "it", "ja", "pt", "pl", "tr", "zh"])
        for code, pairs in self.tables.items():
            self.assertEqual(self.counts[code], 108, code)
            self.assertEqual(pairs[0], (code.encode(), code.encode()))

    def test_every_text_round_trips_as_utf8(self):
        for code in gen.TABLES:
            expected = [(e.key.encode("utf-8"),
                         e.text.replace("@PORTAL_URL@", URL).encode("utf-8"))
                        for e in read_table(code)]
            self.assertEqual(self.tables[code], expected, code)

    def test_known_bytes(self):
        # "tolvek のインストール", and "ソフト", whose Shift-JIS form once held a 0x5c byte.
        self.assertEqual(self.text("ja", "Updater"),
                         b"tolvek \xe3\x81\xae\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x83\x88"
                         b"\xe3\x83\xbc\xe3\x83\xab")
        self.assertIn(b"\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88", self.text("ja", "Progress: Software control panel"))
        self.assertEqual(self.text("pl", "Input error"), b"B\xc5\x82\xc4\x85d danych")
        self.assertEqual(self.text("tr", "Finishing"), b"\xc3\x87\xc4\xb1k\xc4\xb1\xc5\x9f")
        self.assertEqual(self.text("zh", "Cancel"), b"\xe5\x8f\x96\xe6\xb6\x88")
        self.assertEqual(self.text("fr", "< Back"), b"< Pr\xc3\xa9" b"c\xc3\xa9" b"dent")  # hex digit after escape
        self.assertEqual(self.names["ja"], b"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")
        self.assertEqual(self.names["zh"], "中文（简体）".encode("utf-8"))
        self.assertEqual(self.names["tr"], b"T\xc3\xbcrk\xc3\xa7e")
        self.assertEqual(list(self.names), gen.NAME_CODES)

    def test_english_texts(self):
        failed = self.text("en", "Personalization failed: %s")
        self.assertTrue(failed.startswith(b"Personalization failed: %s \r\n\r\nThe installation"))
        self.assertTrue(failed.endswith(b"an account yourself at " + URL.encode() + b"."))
        self.assertEqual(self.text("en", "Files"), b"Files")
        self.assertEqual(self.text("en", "Updater"), b"tolvek installation")


class TranslationConsistency(unittest.TestCase):
    # Button references in the English texts and the key of the labelled button.
    BUTTONS = {"[Install]": "Install", "[Back]": "< Back", "[Cancel]": "Cancel",
               "[Uninstall]": "Uninstall", "[Choose]": "Choose", "[Next]": "Next >"}

    def test_button_references_match_the_button_labels(self):
        english = read_table("en")
        for code in gen.TABLES[1:]:
            table = {e.key: e.text for e in read_table(code)}
            for ref, label_key in self.BUTTONS.items():
                label = table[label_key].strip("<> ")
                for e in english:
                    if ref in e.text:
                        self.assertIn("[%s]" % label, table[e.key], "%s: %s" % (code, e.key))

    def test_product_name_kept(self):
        english = read_table("en")
        for code in gen.TABLES[1:]:
            for e, t in zip(english[1:], read_table(code)[1:]):
                if "tolvek" in e.text:
                    self.assertIn("tolvek", t.text, "%s: %s" % (code, e.key))


class RejectedInput(unittest.TestCase):
    """Each fault in a copy of the tables makes the generator fail, name the
    place and leave no output behind."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.lang = os.path.join(self.tmp, "lang")
        shutil.copytree(LANG_DIR, self.lang)
        self.out = os.path.join(self.tmp, "out.cpp")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def edit(self, name, old, new):
        path = os.path.join(self.lang, name)
        with open(path, encoding="utf-8") as f:
            content = f.read()
        self.assertIn(old, content)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content.replace(old, new, 1))

    def expect_failure(self, *words):
        result = run_tool(self.lang, self.out)
        self.assertNotEqual(result.returncode, 0)
        for w in words:
            self.assertIn(w, result.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_missing_pair(self):
        self.edit("de.txt", "key: Updater\ntxt: tolvek-Installation\n", "")
        self.expect_failure("de.txt", "107 pairs")

    def test_keys_out_of_order(self):
        self.edit("fr.txt", "key: Files\n", "key: Registry\n")
        self.expect_failure("fr.txt", "expected key 'Files'")

    def test_first_pair_not_the_code(self):
        self.edit("it.txt", "txt: it\n", "txt: en\n")
        self.expect_failure("it.txt", "first pair")


    def test_lost_printf_conversion(self):
        self.edit("es.txt", "Error en la personalización: %s", "Error en la personalización:")
        self.expect_failure("es.txt", "printf")

    def test_lost_portal_placeholder(self):
        self.edit("pt.txt", "@PORTAL_URL@", "o portal")
        self.expect_failure("pt.txt", "@PORTAL_URL@")

    def test_unknown_escape(self):
        self.edit("pl.txt", "\\r\\n", "\\x", )
        self.expect_failure("pl.txt", "unknown escape")

    def test_names_out_of_order(self):
        self.edit("names.txt", "key: de\n", "key: xx\n")
        self.expect_failure("names.txt")


class AcceptedInput(unittest.TestCase):
    def test_character_of_another_languages_script_is_kept(self):
        # No table is bound to one code page: a Polish letter in the German
        # table is written as it stands.
        tmp = tempfile.mkdtemp()
        try:
            lang = os.path.join(tmp, "lang")
            shutil.copytree(LANG_DIR, lang)
            path = os.path.join(lang, "de.txt")
            with open(path, encoding="utf-8") as f:
                content = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(content.replace("txt: Dateien\n", "txt: Dateień\n", 1))
            out = os.path.join(tmp, "out.cpp")
            result = run_tool(lang, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(out, encoding="ascii") as f:
                self.assertIn('"Dateie\\xc5\\x84"', f.read())
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
