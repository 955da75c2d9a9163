/*
 * Checks how Url splits a text into protocol, user info, host, port, path and query, and the texts
 * it composes from them. Each test builds a Url and compares its accessors with a table of
 * expected values. Parsing waits for the first accessor call and runs again after SetText. State
 * tells whether parsing has not run, has succeeded or has failed. Malformed or overlong parts come
 * back empty while the rest of the text is still split.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Url.h"

namespace {

// One expected split, with empty strings for absent parts. portText is the port as written, colon
// included. port is the number Port() returns: the tables expect 80 for any scheme but http and
// https, even when a port is written, as in the xmpp row.
struct Parts {
    const char* url;
    const char* protocol;
    const char* userInfo;
    const char* host;
    const char* portText;
    int port;
    const char* directory;
    const char* fileName;
    const char* query;
};

// Each failure message carries the url, so the failing row of a table can be told apart.
void ExpectParts(const Parts& c) {
    Url url(c.url);
    EXPECT_STREQ(c.protocol, url.Protocol().Text()) << c.url;
    EXPECT_STREQ(c.userInfo, url.UserInfo().Text()) << c.url;
    EXPECT_STREQ(c.host, url.Host().Text()) << c.url;
    EXPECT_STREQ(c.portText, url.PortText().Text()) << c.url;
    EXPECT_EQ(c.port, url.Port()) << c.url;
    EXPECT_STREQ(c.directory, url.Directory().Text()) << c.url;
    EXPECT_STREQ(c.fileName, url.FileName().Text()) << c.url;
    EXPECT_STREQ(c.query, url.Query().Text()) << c.url;
}

}  // namespace

// Hosts are lowercased while schemes keep their case. A text without a scheme gets "http:",
// leading spaces are skipped, and the query runs from the first "?" or "#" on. In the first row,
// ":8080" is kept and read as 8080, "/" is the directory and "update.php" the file name.
TEST(Url, SplitsSchemeHostPortPathAndQuery) {
    const Parts cases[] = {
        {"http://Updates.Example.COM:8080/update.php?iref=abc&name=x", "http:", "",
         "updates.example.com", ":8080", 8080, "/", "update.php", "?iref=abc&name=x"},
        // The scheme's own default port is not written back.
        {"http://example.com/update.php?a=1", "http:", "", "example.com", "", 80, "/", "update.php", "?a=1"},
        {"http://example.com:80/x", "http:", "", "example.com", "", 80, "/", "x", ""},
        {"https://example.com/x/y.php", "https:", "", "example.com", "", 443, "/x/", "y.php", ""},
        {"https://example.com:8443/", "https:", "", "example.com", ":8443", 8443, "/", "", ""},
        // The default text is kept when the scheme is not written exactly "http:".
        {"HTTP://Example.com/", "HTTP:", "", "example.com", ":80", 80, "/", "", ""},
        {"example.com/path/file.txt", "http:", "", "example.com", "", 80, "/path/", "file.txt", ""},
        {"http://example.com", "http:", "", "example.com", "", 80, "/", "", ""},
        {"  http://example.com/a", "http:", "", "example.com", "", 80, "/", "a", ""},
        {"ftp://user:pw@Host.example/dir/", "ftp:", "user:pw", "host.example", "", 80, "/dir/", "", ""},
        {"http://h/p#frag", "http:", "", "h", "", 80, "/", "p", "#frag"},
        {"http://h/a?b#c?d", "http:", "", "h", "", 80, "/", "a", "?b#c?d"},
        // A bare colon counts as the port text; an overlong port is not taken.
        {"http://h:/x", "http:", "", "h", ":", 80, "/", "x", ""},
        {"http://h:123456789012345678901/x", "http:", "", "h", "", 80, "/", "x", ""},
        {"jabber://chat.example", "jabber:", "", "chat.example", "", 80, "/", "", ""},
        {"xmpp://chat.example:5222", "xmpp:", "", "chat.example", "", 80, "/", "", ""},
    };
    for (const Parts& c : cases) ExpectParts(c);
}

// A drive letter gives "file:" with no host. Only forward slashes split off a file name: the
// backslash row keeps the whole path as its directory.
TEST(Url, FilePathsHaveNoAuthority) {
    const Parts cases[] = {
        {"C:/Program Files/app/Updater.exe", "file:", "", "", "", 80, "C:/Program Files/app/", "Updater.exe", ""},
        {"C:\\dir\\file.txt", "file:", "", "", "", 80, "C:\\dir\\file.txt", "", ""},
        {"file:///C:/x/y.txt", "file:", "", "", "", 80, "///C:/x/", "y.txt", ""},
    };
    for (const Parts& c : cases) ExpectParts(c);
    // Base is the protocol followed by the directory, with no host between them.
    Url drive("C:/dir/file.txt");
    EXPECT_STREQ("file:C:/dir/", drive.Base().Text());
}

// Escapes are decoded once, before the path is split, so "%2F" splits the path and "%3f" starts
// the query, and "%2541" ends as "%41". Non-hex escapes and "%00" stay as written. An escape cut
// short at the end leaves no file name.
TEST(Url, DecodesThePath) {
    struct Case { const char* url; const char* directory; const char* fileName; const char* query; };
    const Case cases[] = {
        {"http://h/a%20b/c.txt", "/a b/", "c.txt", ""},
        {"http://h/A%2Fb", "/A/", "b", ""},             // an encoded "/" separates
        {"http://h/a%3fb=1", "/", "a", "?b=1"},         // an encoded "?" starts the query
        {"http://h/a%2541", "/", "a%41", ""},           // decoded once only
        {"http://h/100%zz/x", "/100%zz/", "x", ""},     // not hex: kept as written
        {"http://h/a%00b", "/", "a%00b", ""},
        // Too short an escape at the end makes the path unusable.
        {"http://h/dir/abc%4", "/", "", ""},
        {"http://h/dir/abc%", "/", "", ""},
    };
    for (const Case& c : cases) {
        Url url(c.url);
        EXPECT_STREQ(c.directory, url.Directory().Text()) << c.url;
        EXPECT_STREQ(c.fileName, url.FileName().Text()) << c.url;
        EXPECT_STREQ(c.query, url.Query().Text()) << c.url;
    }
}

// A segment equal to the one before it is kept only up to five in a row: six "x" become five.
// Three "x", a "y" and three more are all kept, since the "y" ends the run. "%78" counts as "x",
// and the file name is never dropped.
TEST(Url, CapsRunsOfEqualSegmentsAtFive) {
    struct Case { const char* url; const char* directory; const char* fileName; };
    const Case cases[] = {
        {"http://h/x/x/x/x/x/x/f", "/x/x/x/x/x/", "f"},
        {"http://h/x/x/x/x/x/x/x/x/y/f", "/x/x/x/x/x/y/", "f"},
        {"http://h/x/x/x/x/x/f", "/x/x/x/x/x/", "f"},
        {"http://h/x/x/x/y/x/x/x/f", "/x/x/x/y/x/x/x/", "f"},
        {"http://h/x/x/x/%78/x/x/x", "/x/x/x/x/x/", "x"},  // compared after decoding
        {"http://h/x/x/x/x/x/x/x", "/x/x/x/x/x/", "x"},    // the file name is never dropped
    };
    for (const Case& c : cases) {
        Url url(c.url);
        EXPECT_STREQ(c.directory, url.Directory().Text()) << c.url;
        EXPECT_STREQ(c.fileName, url.FileName().Text()) << c.url;
    }
}

// Uri is the path and query, or "/" when there is none. Base and HostAndPort use the lowercased
// host and the port text, so a default port adds nothing to them.
TEST(Url, Compositions) {
    struct Case { const char* url; const char* uri; const char* base; const char* hostAndPort; };
    const Case cases[] = {
        {"http://Host:8080/dir/update.php?a=1&b=2", "/dir/update.php?a=1&b=2", "http://host:8080/dir/", "host:8080"},
        {"http://host/update.php?a=1", "/update.php?a=1", "http://host/", "host"},
        {"https://host", "/", "https://host/", "host"},
    };
    for (const Case& c : cases) {
        Url url(c.url);
        EXPECT_STREQ(c.uri, url.Uri().Text()) << c.url;
        EXPECT_STREQ(c.base, url.Base().Text()) << c.url;
        EXPECT_STREQ(c.hostAndPort, url.HostAndPort().Text()) << c.url;
    }
}

// The request target keeps the path and query as written; the parts stay
// decoded.
TEST(Url, TheTargetIsThePathAndQueryAsWritten) {
    // Uri keeps the escapes as written while the parts are decoded. A fragment belongs to the Uri,
    // and the run cap applies to its path but not to the query's "x/x".
    struct Case { const char* url; const char* uri; const char* directory; const char* fileName; };
    const Case cases[] = {
        {"http://h/a%20b/c.txt", "/a%20b/c.txt", "/a b/", "c.txt"},
        {"http://h/100%2541?q=%25", "/100%2541?q=%25", "/", "100%41"},
        {"http://h/a%3fb=1", "/a%3fb=1", "/", "a"},
        {"http://h/A%2Fb/c", "/A%2Fb/c", "/A/b/", "c"},
        {"http://h/a#b%20c", "/a#b%20c", "/", "a"},
        // Runs of equal segments are capped as written.
        {"http://h/x/x/x/x/x/x/f?x/x", "/x/x/x/x/x/f?x/x", "/x/x/x/x/x/", "f"},
        // An unusable path asks for the root.
        {"http://h/dir/abc%4", "/", "/", ""},
    };
    for (const Case& c : cases) {
        Url url(c.url);
        EXPECT_STREQ(c.uri, url.Uri().Text()) << c.url;
        EXPECT_STREQ(c.directory, url.Directory().Text()) << c.url;
        EXPECT_STREQ(c.fileName, url.FileName().Text()) << c.url;
    }
}

// A value from 1 to 65535, with any number of leading zeros, is in range, and so is no number at
// all. Zero in any number of digits is out of range, and so is anything larger than 65535. 65616
// is 65536 + 80 and 4294967376 is 4294967296 + 80; both are refused.
TEST(Url, PortsOutsideOneTo65535AreOutOfRange) {
    struct Case { const char* url; bool inRange; };
    const Case cases[] = {
        {"http://h/x", true},         {"http://h:/x", true},        {"http://h:1/x", true},
        {"http://h:65535/x", true},   {"http://h:0080/x", true},    {"https://h:000000443/", true},
        {"http://h:0/x", false},      {"http://h:00/x", false},     {"http://h:65536/x", false},
        {"http://h:65616/", false},   {"http://h:99999/", false},   {"http://h:4294967376/", false},
        {"http://h:123456789012345678901/x", false},
    };
    for (const Case& c : cases) {
        Url url(c.url);
        EXPECT_EQ(c.inRange, url.PortInRange()) << c.url;
    }
    // The port itself is read as written.
    EXPECT_EQ(65616, Url("http://h:65616/").Port());
}

TEST(Url, TextsWithoutAHost) {
    struct Case { const char* url; const char* host; int state; };
    const std::string longest = "http://h/" + std::string(6802 - 9, 'a');
    const std::string tooLong = longest + "a";
    const Case cases[] = {
        {"", "", Url::ParseFailed},
        {"<http://h/>", "", Url::ParseFailed},
        {"mailto:", "", Url::ParseFailed},
        // A "?" or another character right after the name: not a host.
        {"http://h?x=1", "", Url::Parsed},
        {"http://h!/x", "", Url::Parsed},
        // An "@" after the authority is not the end of user info: the host
        // is never taken from the query or the fragment.
        {"http://good.example.com?@evil.example/p", "", Url::Parsed},
        {"http://good.example.com#@evil.example/p", "", Url::Parsed},
        {"http://?@evil.example/p", "", Url::Parsed},
        {longest.c_str(), "h", Url::Parsed},
        {tooLong.c_str(), "", Url::ParseFailed},
    };
    for (const Case& c : cases) {
        Url url(c.url);
        EXPECT_STREQ(c.host, url.Host().Text()) << c.url;
        EXPECT_EQ(c.state, url.State()) << c.url;
    }
    EXPECT_STREQ("", Url("http://good.example.com?@evil.example/p").UserInfo().Text());
    // A text refused for its length keeps no part at all, not even the protocol.
    Url tooLongUrl(tooLong.c_str());
    EXPECT_STREQ("", tooLongUrl.Protocol().Text());
    EXPECT_STREQ("", tooLongUrl.Uri().Text());
}

TEST(Url, OverlongPartsStayEmpty) {
    const std::string longHost = "http://" + std::string(257, 'h') + "/f";
    Url host(longHost.c_str());
    EXPECT_STREQ("", host.Host().Text());
    EXPECT_STREQ("f", host.FileName().Text());

    // Over 1024 characters of path: a request for the root instead.
    const std::string longPath = "http://h/" + std::string(1100, 'p');
    Url path(longPath.c_str());
    EXPECT_STREQ("/", path.Uri().Text());

    // The query's length counts its "?". With 4095 characters after it, the query is 4096 long and
    // kept; with 4096 after it, it is dropped.
    const std::string longQuery = "http://h/f?" + std::string(4096, 'q');
    Url query(longQuery.c_str());
    EXPECT_STREQ("", query.Query().Text());
    const std::string fittingQuery = "http://h/f?" + std::string(4095, 'q');
    Url fitting(fittingQuery.c_str());
    EXPECT_EQ(4096u, fitting.Query().Length());
}

// Construction and SetText only store the text, and State stays NotParsed until an accessor runs.
// SetText drops the earlier parts, so the second text's missing query reads empty.
TEST(Url, ParsesOnFirstUseAndAgainAfterSetText) {
    Url url("http://first.example/a?x");
    EXPECT_EQ(Url::NotParsed, url.State());
    EXPECT_STREQ("/a?x", url.Uri().Text());
    EXPECT_EQ(Url::Parsed, url.State());

    url.SetText("https://second.example:444/b/c");
    EXPECT_EQ(Url::NotParsed, url.State());
    EXPECT_STREQ("/b/c", url.Uri().Text());
    EXPECT_STREQ("second.example", url.Host().Text());
    EXPECT_EQ(444, url.Port());
    EXPECT_STREQ("", url.Query().Text());

    url.SetText("");
    EXPECT_STREQ("", url.Host().Text());
    EXPECT_STREQ("", url.Uri().Text());
    EXPECT_EQ(Url::ParseFailed, url.State());
}
