// The conversions between UTF-8 and the ANSI code page, on any bytes. The
// native build converts with a stand-in for code page 1252 (native/windows.h).
#include <string>

#include "FuzzSupport.h"
#include "base/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = InputText(data, size);

    // Any bytes as UTF-8: something comes out for every character.
    Utf8Text fromUtf8;
    fromUtf8.SetUtf8(text.c_str());
    SString ansi = fromUtf8.GetAnsi();
    FUZZ_CHECK(ansi == fromUtf8.Ansi());
    FUZZ_CHECK(text.empty() == ansi.IsEmpty());
    FUZZ_CHECK(ansi.Length() <= text.size());
    FUZZ_CHECK(fromUtf8.Utf8() == text.c_str());

    // Any bytes as ANSI text: 1252 gives every byte a character, so the way
    // to UTF-8 and back returns the same bytes.
    Utf8Text fromAnsi;
    fromAnsi.SetAnsi(text.c_str());
    SString utf8 = fromAnsi.GetUtf8();
    FUZZ_CHECK(utf8 == fromAnsi.Utf8());
    FUZZ_CHECK(text.empty() == utf8.IsEmpty());
    Utf8Text back;
    back.SetUtf8(utf8.Text());
    FUZZ_CHECK(back.GetAnsi() == text.c_str());
    return 0;
}
