#pragma once
#include "base/SString.h"

// The encoding of the checklist file "Uninstaller.txt". Updaters before this
// one wrote it in the ANSI code page; this one writes a checklist whose
// paths are all ASCII byte for byte as they did, and any other as UTF-8
// behind a first line holding only the UTF-8 byte-order mark. An older
// reader takes that line for an entry of unknown kind and skips it; the
// entries after it read as before.

// The checklist's text (UTF-8) from the file's bytes: UTF-8 after the mark,
// the ANSI code page of this system without it.
SString ChecklistFromFile(const SString& bytes);
// The file's bytes for the checklist's text (UTF-8).
SString ChecklistToFile(const SString& text);
