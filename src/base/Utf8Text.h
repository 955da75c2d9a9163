#pragma once
#include <string>

#include "base/SString.h"

// One text in two encodings: UTF-8 (what the account server speaks) and the
// ANSI code page (what every other part of the program uses). Set one form,
// then ask for the other; the converted form is kept as well.
class Utf8Text {
public:
    void SetUtf8(const char* text) { utf8_.Assign(text); }
    void SetAnsi(const char* text) { ansi_.Assign(text); }

    // The ANSI form of the UTF-8 text. A character the code page cannot show
    // becomes the byte 0xB0 ("°"), so the loss is visible but the rest stays
    // readable. Empty when the conversion fails.
    SString GetAnsi();
    // The UTF-8 form of the ANSI text; empty when the conversion fails.
    SString GetUtf8();

    const SString& Utf8() const { return utf8_; }
    const SString& Ansi() const { return ansi_; }

private:
    SString utf8_;
    SString ansi_;
};

// The language tables hold UTF-8; Windows shows text right whatever its
// code page only when it gets UTF-16. Empty results when a conversion fails.
// These are for texts that are shown: a malformed byte becomes a replacement
// character and the rest still reads. Paths and names go through WidePath
// and Utf8Path instead, which refuse such a text, so that no file is named
// by a look-alike.
std::wstring WideFromUtf8(const char* text);
SString Utf8FromWide(const wchar_t* text);
// ANSI texts (paths, the command line, registry values) that join a shown
// UTF-8 text, and UTF-8 texts that go where ANSI is read (files whose
// readers expect the code page).
SString Utf8FromAnsi(const char* text);
SString AnsiFromUtf8(const char* text);
