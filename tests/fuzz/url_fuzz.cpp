// Url: every part of any text, once on first use and again after SetText.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/Url.h"

namespace {

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

bool EndsWith(const SString& text, char c) {
    return !text.IsEmpty() && text.Text()[text.Length() - 1] == c;
}

void CheckParts(Url& url) {
    const SString& host = url.Host();
    for (const char* p = host.Text(); *p; ++p) FUZZ_CHECK(IsHostChar(*p));  // lower case
    FUZZ_CHECK(host.Length() <= 256);

    const SString& portText = url.PortText();
    if (!portText.IsEmpty()) {
        FUZZ_CHECK(portText.Text()[0] == ':');
        FUZZ_CHECK(std::strspn(portText.Text() + 1, "0123456789") == portText.Length() - 1);
    }
    FUZZ_CHECK(url.Port() > 0);

    const SString& query = url.Query();
    FUZZ_CHECK(query.IsEmpty() || query.Text()[0] == '?' || query.Text()[0] == '#');
    if (!url.FileName().IsEmpty()) FUZZ_CHECK(EndsWith(url.Directory(), '/'));
    if (!host.IsEmpty()) FUZZ_CHECK(!url.Directory().IsEmpty());
    FUZZ_CHECK(url.Directory().Length() + url.FileName().Length() <= 1024);

    // The request target is the path and query as written (still encoded);
    // it comes from the text itself, so it can be no longer than the text.
    FUZZ_CHECK(url.Uri().Length() <= url.Text().Length());

    SString hostAndPort(host);
    hostAndPort.Append(url.PortText().Text());
    FUZZ_CHECK(url.HostAndPort() == hostAndPort);
    FUZZ_CHECK(url.Base().StartsWith(url.Protocol().Text()));
    (void)url.UserInfo();
    FUZZ_CHECK(url.State() == Url::Parsed || url.State() == Url::ParseFailed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = InputText(data, size);
    Url url(text.c_str());
    CheckParts(url);
    // A second parse of a neighbouring text must not see the first one's parts.
    std::string head, rest;
    SplitFirstLine(text, head, rest);
    url.SetText(rest.c_str());
    FUZZ_CHECK(url.State() == Url::NotParsed);
    CheckParts(url);
    Url fresh(rest.c_str());
    FUZZ_CHECK(fresh.Uri() == url.Uri());
    FUZZ_CHECK(fresh.Base() == url.Base());
    return 0;
}
