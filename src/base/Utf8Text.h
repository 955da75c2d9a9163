#pragma once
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
