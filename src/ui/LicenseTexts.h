#pragma once
#include <cstddef>

// The terms of use shown on the licence page: UTF-8 text blocks built into
// the program. "de" selects the German text, every other language code the
// English one.
struct LicenseText {
    const char* utf8;
    size_t length;  // bytes, without the terminator
};

LicenseText GetLicenseText(const char* languageCode);
