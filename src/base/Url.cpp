#include "base/Url.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Longer texts are not parsed at all; every part stays empty.
constexpr size_t kMaxUrlLength = 6803;
constexpr size_t kMaxProtocol = 128;
constexpr size_t kMaxUserInfo = 256;
constexpr size_t kMaxHost = 256;
constexpr size_t kMaxPortText = 20;
constexpr size_t kMaxPath = 1024;
constexpr size_t kMaxSegment = 1024;
constexpr size_t kMaxQuery = 4096;
// Five equal segments in a row are kept; further equal ones are dropped, so a
// link that loops into the same folder cannot grow the request target.
constexpr int kMaxEqualSegments = 5;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHostChar(char c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '.'; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EqualsNoCase(const SString& text, const char* other) {
    const char* a = text.Text();
    for (; *a && *other; ++a, ++other) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = (*other >= 'A' && *other <= 'Z') ? static_cast<char>(*other - 'A' + 'a') : *other;
        if (x != y) return false;
    }
    return *a == *other;
}

// A part longer than its limit is left empty rather than cut.
void AssignLimited(SString& part, const char* begin, size_t length, size_t limit) {
    if (length <= limit) part.Assign(begin, length);
}

// atoi without its undefined overflow: out-of-range values saturate.
int TextToInt(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Collects the decoded path and drops the surplus of a run of equal segments.
class PathBuilder {
public:
    // A "/" ends a segment; any other character adds to it.
    void Take(char c) {
        if (c == '/') {
            EndSegment();
        } else {
            out_[used_++] = c;
        }
    }

    void EndSegment() {
        size_t length = used_ - segmentStart_;
        if (length >= 1 && length <= kMaxSegment) {
            if (equalRun_ > 0 && length == previousLength_ &&
                std::memcmp(out_ + segmentStart_, out_ + previousStart_, length) == 0) {
                if (++equalRun_ > kMaxEqualSegments) {
                    used_ = segmentStart_;
                    return;
                }
            } else {
                equalRun_ = 1;
                previousStart_ = segmentStart_;
                previousLength_ = length;
            }
        } else {
            equalRun_ = 0;
        }
        out_[used_++] = '/';
        segmentStart_ = used_;
    }

    const char* Text() {
        out_[used_] = '\0';
        return out_;
    }
    size_t Length() const { return used_; }

private:
    char out_[kMaxUrlLength];  // the decoded path is never longer than the text
    size_t used_ = 0;
    size_t segmentStart_ = 0;
    size_t previousStart_ = 0;
    size_t previousLength_ = 0;
    int equalRun_ = 0;
};

// Where the query of a decoded path begins: its first character, which an
// escape may have written ("%3f"), and the text after it.
struct DecodedQuery {
    char lead = '\0';
    const char* rest = nullptr;
};

// The character at scan with a "%XX" escape decoded, and where the next one
// starts. False when an escape is cut short by the end of the text.
bool DecodeAt(const char* scan, char& c, const char*& next) {
    c = *scan;
    next = scan + 1;
    if (c != '%') return true;
    if (!scan[1] || !scan[2]) return false;
    int high = HexValue(scan[1]), low = HexValue(scan[2]);
    // "%00" stays as written: a NUL cannot be part of the text.
    if (high >= 0 && low >= 0 && (high | low) != 0) {
        c = static_cast<char>(high * 16 + low);
        next = scan + 3;
    }
    return true;
}

// The path up to the first "?" or "#", written or percent-encoded, and where
// the query begins. False when an escape is cut short.
bool DecodePath(const char* scan, PathBuilder& path, DecodedQuery& query) {
    while (*scan) {
        char c;
        const char* next;
        if (!DecodeAt(scan, c, next)) return false;
        if (c == '?' || c == '#') {
            query.lead = c;
            query.rest = next;
            return true;
        }
        path.Take(c);
        scan = next;
    }
    return true;
}

// The path as written up to the first "?" or "#"; where that query begins, or
// null.
const char* CollectRawPath(const char* scan, PathBuilder& path) {
    for (; *scan; ++scan) {
        if (*scan == '?' || *scan == '#') return scan;
        path.Take(*scan);
    }
    return nullptr;
}

}  // namespace

Url::Url(const char* text) : text_(text) {}

void Url::SetText(const char* text) {
    text_.Assign(text);
    state_ = NotParsed;
    SString* parts[] = {&protocol_, &userInfo_, &host_,        &portText_,    &directory_, &fileName_,
                        &query_,    &base_,     &hostAndPort_, &writtenPort_, &target_};
    for (SString* part : parts) part->Assign("");
}

void Url::EnsureParsed() {
    if (state_ == NotParsed) state_ = Parse() ? Parsed : ParseFailed;
}

bool Url::Parse() {
    size_t length = text_.Length();
    if (length == 0 || length >= kMaxUrlLength) return false;
    const char* p = text_.Text();
    while (*p == ' ') ++p;
    if (*p == '<') return false;

    bool schemeWritten = false;
    p = ParseScheme(p, schemeWritten);
    bool hostFound = false;
    if (!EqualsNoCase(protocol_, "file:")) {
        p = ParseUserInfo(p);
        p = ParseHost(p, schemeWritten, hostFound);
    }
    const bool pathFound = ParsePathAndQuery(p, hostFound);
    host_.ToLower();
    return hostFound || pathFound;
}

// A single upper-case letter before the colon is a drive: the path starts
// with it.
const char* Url::ParseScheme(const char* p, bool& written) {
    const char* end = p;
    while (IsLetter(*end)) ++end;
    written = end > p && *end == ':';
    if (!written) return p;
    if (end - p == 1 && *p >= 'A' && *p <= 'Z') {
        protocol_.Assign("file:");
        return p;
    }
    AssignLimited(protocol_, p, static_cast<size_t>(end + 1 - p), kMaxProtocol);
    return end + 1;
}

// User info: "@" inside the authority, which ends at the first "/", "?" or
// "#" after the leading slashes. An "@" further on belongs to the path or the
// query and must not move the host there.
const char* Url::ParseUserInfo(const char* p) {
    const char* authority = p;
    while (*authority == '/') ++authority;
    const char* at = authority;
    while (*at && *at != '/' && *at != '?' && *at != '#' && *at != '@') ++at;
    if (*at != '@') return p;
    AssignLimited(userInfo_, authority, static_cast<size_t>(at - authority), kMaxUserInfo);
    return at + 1;
}

// Host: a run of host characters that ends the text or is followed by "/" or
// ":"; a "?" or "#" on the way means there is none.
const char* Url::ParseHost(const char* p, bool schemeWritten, bool& found) {
    const char* start = p;
    while (*start && !IsHostChar(*start) && *start != '?' && *start != '#') ++start;
    const char* end = start;
    while (IsHostChar(*end)) ++end;
    found = end > start && (*end == '\0' || *end == '/' || *end == ':');
    if (!found) return p;
    AssignLimited(host_, start, static_cast<size_t>(end - start), kMaxHost);
    if (!schemeWritten) protocol_.Assign("http:");
    const char* rest = ParsePort(end);
    if (portText_.IsEmpty()) AssignDefaultPort();
    return rest;
}

const char* Url::ParsePort(const char* p) {
    if (*p != ':') return p;
    const char* digits = p + 1;
    while (IsDigit(*digits)) ++digits;
    AssignLimited(portText_, p, static_cast<size_t>(digits - p), kMaxPortText);
    writtenPort_.Assign(p + 1, static_cast<size_t>(digits - p - 1));
    return digits;
}

void Url::AssignDefaultPort() {
    if (EqualsNoCase(protocol_, "http:")) {
        portText_.Assign(":80");
    } else if (EqualsNoCase(protocol_, "jabber:")) {
        portText_.Assign(":5222");
    }
}

bool Url::ParsePathAndQuery(const char* p, bool hostFound) {
    PathBuilder path;
    DecodedQuery query;
    const bool pathFound = DecodePath(p, path, query) && path.Length() > 0 && path.Length() <= kMaxPath;
    AssignTarget(p, pathFound, hostFound);
    if (pathFound) {
        AssignDirectoryAndFileName(path.Text());
    } else if (hostFound) {
        directory_.Assign("/");
    }
    if (query.lead && 1 + std::strlen(query.rest) <= kMaxQuery) {
        char lead[2] = {query.lead, '\0'};
        query_.Assign(lead);
        query_.Append(query.rest);
    }
    return pathFound;
}

// The request target keeps the path and query as written (still encoded):
// decoding them before sending would let "%3f" move part of the path into the
// query and make the server decode "%25" a second time. Runs of equal
// segments are capped in it as in the decoded path.
void Url::AssignTarget(const char* p, bool pathFound, bool hostFound) {
    PathBuilder rawPath;
    const char* rawQuery = CollectRawPath(p, rawPath);
    if (pathFound) {
        target_.Assign(rawPath.Text());
    } else if (hostFound) {
        target_.Assign("/");
    }
    if (rawQuery && std::strlen(rawQuery) <= kMaxQuery) target_.Append(rawQuery);
}

void Url::AssignDirectoryAndFileName(const char* path) {
    const char* lastSlash = std::strrchr(path, '/');
    if (!lastSlash) {
        directory_.Assign(path);
        return;
    }
    directory_.Assign(path, static_cast<size_t>(lastSlash + 1 - path));
    fileName_.Assign(lastSlash + 1);
}

const SString& Url::Protocol() {
    EnsureParsed();
    return protocol_;
}

const SString& Url::UserInfo() {
    EnsureParsed();
    return userInfo_;
}

const SString& Url::Host() {
    EnsureParsed();
    return host_;
}

const SString& Url::PortText() {
    EnsureParsed();
    if ((protocol_ == "http:" && portText_ == ":80") ||
        ((protocol_ == "jabber:" || protocol_ == "xmpp:") && portText_ == ":5222")) {
        portText_.Assign("");
    }
    return portText_;
}

int Url::Port() {
    EnsureParsed();
    int port = protocol_ == "https:" ? 443 : 80;
    const SString& text = PortText();
    if (text.IsEmpty()) return port;
    int value = TextToInt(text.Text());
    if (value > 0) return value;
    if (text.Length() > 1 && text.Text()[0] == ':') {
        value = TextToInt(text.Text() + 1);
        if (value > 0) return value;
    }
    return port;
}

const SString& Url::Directory() {
    EnsureParsed();
    return directory_;
}

const SString& Url::FileName() {
    EnsureParsed();
    return fileName_;
}

const SString& Url::Query() {
    EnsureParsed();
    return query_;
}

const SString& Url::Uri() {
    EnsureParsed();
    return target_;
}

bool Url::PortInRange() {
    EnsureParsed();
    if (writtenPort_.IsEmpty()) return true;  // none, or a bare colon: the default
    const char* digits = writtenPort_.Text();
    while (*digits == '0') ++digits;
    // More than five significant digits is past the range, however many.
    if (std::strlen(digits) > 5) return false;
    int value = TextToInt(digits);
    return value >= 1 && value <= 65535;
}

const SString& Url::Base() {
    EnsureParsed();
    const SString& portText = PortText();
    // Without a host (a "file:" path) there is no "//" authority marker.
    base_.Assign("");
    if (!protocol_.IsEmpty() && host_.IsEmpty()) {
        base_.AppendFormat("%s%s%s%s", protocol_.Text(), host_.Text(), portText.Text(), directory_.Text());
    } else {
        base_.AppendFormat("%s//%s%s%s", protocol_.Text(), host_.Text(), portText.Text(), directory_.Text());
    }
    return base_;
}

const SString& Url::HostAndPort() {
    EnsureParsed();
    hostAndPort_.Assign("");
    const SString& portText = PortText();
    hostAndPort_.AppendFormat("%s%s", host_.Text(), portText.Text());
    return hostAndPort_;
}
