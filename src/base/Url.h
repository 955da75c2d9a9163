#pragma once
#include "base/SString.h"

// A URL text split into the parts the HTTP client needs. The text is parsed
// once, on the first accessor call; parts the parse does not find, or that
// exceed their length limit, are empty. No accessor fails.
class Url {
public:
    enum ParseState { NotParsed = 1, Parsed = 2, ParseFailed = 3 };

    explicit Url(const char* text = "");
    virtual ~Url() = default;

    // Replaces the text and forgets every part; the next accessor parses again.
    void SetText(const char* text);
    const SString& Text() const { return text_; }
    int State() const { return state_; }

    const SString& Protocol();  // scheme with its colon, as written: "http:"
    const SString& UserInfo();  // before the "@", without it
    const SString& Host();      // lower case
    // The port as written, with its colon. The default of the scheme (":80"
    // for "http:", ":5222" for "jabber:" and "xmpp:") reads as "", so
    // HostAndPort and Base leave it out.
    const SString& PortText();
    int Port();                 // the written port, else 443 for "https:", else 80
    // False when the text names a port that no connection can use: 0, or
    // above 65535 (also when too long for the port text). A URL without a
    // port, or with a bare colon, is in range.
    bool PortInRange();
    const SString& Directory(); // decoded path up to and including its last "/"
    const SString& FileName();  // decoded path after its last "/"
    const SString& Query();     // from the "?" or "#" after the path to the end
    // The request target: path and query as written, still encoded ("/" when
    // a host has no usable path). Equal to directory, file name and query
    // wherever the path holds no escapes.
    const SString& Uri();
    const SString& Base();      // protocol, "//", host, port text and directory
    const SString& HostAndPort();

private:
    void EnsureParsed();
    bool Parse();
    // The steps of Parse: each reads its part from p on and returns where
    // the text goes on.
    const char* ParseScheme(const char* p, bool& written);
    const char* ParseUserInfo(const char* p);
    const char* ParseHost(const char* p, bool schemeWritten, bool& found);
    const char* ParsePort(const char* p);
    // The port a scheme has when none is written.
    void AssignDefaultPort();
    // Path, request target and query; true when a path was found.
    bool ParsePathAndQuery(const char* p, bool hostFound);
    void AssignTarget(const char* p, bool pathFound, bool hostFound);
    void AssignDirectoryAndFileName(const char* path);

    SString text_;
    int state_ = NotParsed;
    SString protocol_;
    SString userInfo_;
    SString host_;
    SString portText_;
    SString directory_;
    SString fileName_;
    SString query_;
    SString base_;
    SString hostAndPort_;
    SString writtenPort_;  // the digits after the host's colon, however many
    SString target_;
};
