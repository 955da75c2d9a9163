#include "base/VersionOrder.h"

#include <string>
#include <vector>

namespace {

// The parts of a version of numbers, trailing zero parts dropped; false for
// anything else (an empty part, a letter, a sign). Each part is kept as its
// digits without leading zeros, so numbers of any length compare.
bool VersionParts(const char* text, std::vector<std::string>& parts) {
    if (!text || !*text) return false;
    std::string part;
    for (const char* c = text;; ++c) {
        if (*c == '.' || *c == '\0') {
            if (part.empty()) return false;
            const size_t first = part.find_first_not_of('0');
            parts.push_back(first == std::string::npos ? "0" : part.substr(first));
            part.clear();
            if (*c == '\0') break;
        } else if (*c >= '0' && *c <= '9') {
            part += *c;
        } else {
            return false;
        }
    }
    while (parts.size() > 1 && parts.back() == "0") parts.pop_back();
    return true;
}

// Negative, zero or positive as the number a is below, equal to or above b.
int CompareNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool IsOlderVersion(const char* version, const char* other) {
    std::vector<std::string> a, b;
    if (!VersionParts(version, a) || !VersionParts(other, b)) return false;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int order = CompareNumbers(a[i], b[i]);
        if (order != 0) return order < 0;
    }
    return a.size() < b.size();
}
