// The index file of the simulated transport. Input: the requested URL on the
// first line, the index text after it.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/SString.h"
#include "net/HttpIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url, index;
    SplitFirstLine(InputText(data, size), url, index);

    SString path("untouched");
    if (FindIndexedBody(index.c_str(), url.c_str(), path)) {
        FUZZ_CHECK(!url.empty());
        FUZZ_CHECK(index.find(url) != std::string::npos);
        FUZZ_CHECK(std::strcspn(path.Text(), "\r\n") == path.Length());
        FUZZ_CHECK(path.Text()[0] != ' ');
    } else {
        FUZZ_CHECK(path == "untouched");
    }

    // The first line of the index is found under its own URL, with the rest
    // of the line after the spaces as its path.
    const char* line = index.c_str() + std::strspn(index.c_str(), "\r\n");
    std::string first(line, std::strcspn(line, "\r\n"));
    size_t space = first.find(' ');
    std::string listed = first.substr(0, space);
    std::string listedPath;
    if (space != std::string::npos) {
        size_t start = first.find_first_not_of(' ', space);
        if (start != std::string::npos) listedPath = first.substr(start);
    }
    if (!listed.empty()) {
        SString found;
        FUZZ_CHECK(FindIndexedBody(index.c_str(), listed.c_str(), found));
        FUZZ_CHECK(found == listedPath.c_str());
    }
    return 0;
}
