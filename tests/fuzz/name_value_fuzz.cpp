// The name/value text of the update answers, account answers, task lists,
// checklists and response headers, looked up the way their readers do.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/SList.h"
#include "base/TextParsers.h"

namespace {

// Maximal runs of characters other than CR and LF.
int CountLines(const char* text) {
    int lines = 0;
    for (const char* p = text; *p;) {
        p += std::strspn(p, "\r\n");
        if (!*p) break;
        ++lines;
        p += std::strcspn(p, "\r\n");
    }
    return lines;
}

const char* const kNamesRead[] = {
    // update answers and response headers
    "status", "url", "content-type", "content-length",
    // account answers
    "Status", "User", "Password", "IntermediateAccount", "Message",
    // checklists and task lists
    "[File]", "[Folder]", "\\tolvek.exe", "\\Updater.exe", "",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = InputText(data, size);
    SList list;
    ParseNameValueText(text.c_str(), list);

    FUZZ_CHECK(list.Count() == CountLines(text.c_str()));
    for (SNode* node = list.First(); node; node = node->Next()) {
        const char* name = node->Name().Text();
        const char* value = node->GetValue();
        FUZZ_CHECK(std::strcspn(name, "\r\n=: \t") == std::strlen(name));
        FUZZ_CHECK(std::strcspn(value, "\r\n") == std::strlen(value));
        FUZZ_CHECK(node->DataLength() == std::strlen(value) + 1);
        // The separators after the name are all skipped.
        FUZZ_CHECK(!*value || !std::strchr("=: \t", *value));
    }
    for (const char* name : kNamesRead) {
        SNode* exact = list.FindByName(name);
        SNode* anyCase = list.FindByNameNoCase(name);
        if (exact) {
            FUZZ_CHECK(anyCase != nullptr);
            FUZZ_CHECK(exact->Name() == name);
            (void)std::atoi(exact->GetValue());
        }
        if (anyCase) FUZZ_CHECK(*name);
    }
    // The first line is found under its own name (unless it has none).
    if (SNode* first = list.First()) {
        if (!first->Name().IsEmpty()) FUZZ_CHECK(list.FindByName(first->Name().Text()) == first);
    }
    return 0;
}
