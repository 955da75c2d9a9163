// Mutated and hostile ZIP packages fed to the unpacking task as the program
// runs it: whatever the package holds, the task ends in bounded time, writes
// nothing outside its target folder and gives a reason for every refusal.
//
// The cases are made from a few real packages by seeded mutations, so a run
// is repeatable; UPDATER_HOSTILE_PACKAGES sets how many (default below) and
// UPDATER_HOSTILE_SEED the seed. The closing lines print the outcomes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "package/AsyncUnpacker.h"
#include "package/PackageSignature.h"
#include "runtime/Messages.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"
#include "zlib.h"

namespace fs = std::filesystem;

namespace {

const int kDefaultCases = 250;
const unsigned kDefaultSeed = 20261216;
// Far above what one package of this size takes on a loaded machine; a case
// that needs longer hangs.
const int kCaseLimitMs = 30000;
// Every name meant to land outside the target folder carries this, so the
// places it could reach can be searched for it afterwards.
const char kProbe[] = "hostile_probe";

std::string PackagePath(const char* folder, const char* name) {
    std::string path = std::string("Z:") + folder + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// --- ZIP records, read and written in the test's own code ----------------

void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
uint32_t Get32(const std::string& in, size_t at) {
    if (at + 4 > in.size()) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}
uint16_t Get16(const std::string& in, size_t at) {
    if (at + 2 > in.size()) return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(in[at]) |
                                 (static_cast<unsigned char>(in[at + 1]) << 8));
}
void Set32(std::string& in, size_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < in.size(); ++i) in[at + i] = static_cast<char>(v >> (8 * i));
}
void Set16(std::string& in, size_t at, uint16_t v) {
    for (int i = 0; i < 2 && at + i < in.size(); ++i) in[at + i] = static_cast<char>(v >> (8 * i));
}

struct ZipEntry {
    std::string name;  // may hold any byte, NUL included
    std::string data;
    bool deflate = false;
};

std::string Deflated(const std::string& data) {
    z_stream stream = {};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A plain ZIP archive: local headers with data, the central directory, its
// end record; every entry dated 2021-06-15 10:20:30.
std::string BuildZip(const std::vector<ZipEntry>& entries) {
    const uint16_t time = (10 << 11) | (20 << 5) | (30 / 2);
    const uint16_t date = ((2021 - 1980) << 9) | (6 << 5) | 15;
    std::string out, central;
    for (const ZipEntry& e : entries) {
        const bool folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        const std::string stored = e.deflate ? Deflated(e.data) : e.data;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const uint32_t offset = static_cast<uint32_t>(out.size());
        std::string common;
        Put16(common, 20);                        // version needed
        Put16(common, 0);                         // flags
        Put16(common, e.deflate ? 8 : 0);         // method
        Put16(common, time);
        Put16(common, date);
        Put32(common, crc);
        Put32(common, static_cast<uint32_t>(stored.size()));
        Put32(common, static_cast<uint32_t>(e.data.size()));
        Put16(common, static_cast<uint16_t>(e.name.size()));
        Put16(common, 0);                         // extra length
        Put32(out, 0x04034b50);
        out += common + e.name + stored;
        Put32(central, 0x02014b50);
        Put16(central, 20);                       // version made by
        central += common;
        Put16(central, 0);                        // comment length
        Put16(central, 0);                        // disk
        Put16(central, 0);                        // internal attributes
        Put32(central, folder ? 0x10 : 0x20);     // external attributes
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralAt = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint16_t>(entries.size()));
    Put16(out, static_cast<uint16_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralAt);
    Put16(out, 0);
    return out;
}

// Where the records of an archive lie, found the way a reader finds them.
struct ZipLayout {
    size_t end = 0;                  // the end record
    std::vector<size_t> central;     // central headers
    std::vector<size_t> local;       // local headers, as the central ones name them
};

bool ReadLayout(const std::string& zip, ZipLayout& layout) {
    if (zip.size() < 22) return false;
    size_t at = zip.size() - 22;
    for (;; --at) {
        if (Get32(zip, at) == 0x06054b50) break;
        if (at == 0 || zip.size() - at > 22 + 0xFFFF) return false;
    }
    layout.end = at;
    size_t next = Get32(zip, at + 16);
    const int count = Get16(zip, at + 10);
    for (int i = 0; i < count && Get32(zip, next) == 0x02014b50; ++i) {
        layout.central.push_back(next);
        layout.local.push_back(Get32(zip, next + 42));
        next += 46 + Get16(zip, next + 28) + Get16(zip, next + 30) + Get16(zip, next + 32);
    }
    return !layout.central.empty();
}

// --- the mutations ------------------------------------------------------

using Random = std::mt19937;

size_t Pick(Random& random, size_t count) {
    return count ? std::uniform_int_distribution<size_t>(0, count - 1)(random) : 0;
}

// A size or offset a hostile archive might claim.
uint32_t LyingNumber(Random& random, uint32_t real) {
    const uint32_t choices[] = {0,           1,          real - 1,    real + 1, real * 2,
                                0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
                                static_cast<uint32_t>(random())};
    return choices[Pick(random, sizeof choices / sizeof choices[0])];
}

std::string FlipBytes(std::string zip, Random& random) {
    const size_t flips = 1 + Pick(random, 16);
    for (size_t i = 0; i < flips && !zip.empty(); ++i) {
        zip[Pick(random, zip.size())] ^= static_cast<char>(1 + Pick(random, 255));
    }
    return zip;
}

// Flips inside the records rather than the data, where a reader decides.
std::string FlipRecords(std::string zip, Random& random, const ZipLayout& layout) {
    std::vector<std::pair<size_t, size_t>> records = {{layout.end, 22}};
    for (size_t at : layout.central) records.push_back({at, 46});
    for (size_t at : layout.local) records.push_back({at, 30});
    const size_t flips = 1 + Pick(random, 4);
    for (size_t i = 0; i < flips; ++i) {
        const auto& record = records[Pick(random, records.size())];
        const size_t at = record.first + Pick(random, record.second);
        if (at < zip.size()) zip[at] ^= static_cast<char>(1 + Pick(random, 255));
    }
    return zip;
}

std::string Cut(std::string zip, Random& random) {
    zip.resize(Pick(random, zip.size()));
    return zip;
}

std::string CutMiddle(std::string zip, Random& random) {
    const size_t from = Pick(random, zip.size());
    const size_t count = 1 + Pick(random, zip.size() - from);
    return zip.erase(from, count);
}

// Sizes in the central and the local headers that do not match the data.
std::string LyingSizes(std::string zip, Random& random, const ZipLayout& layout) {
    const size_t entry = Pick(random, layout.central.size());
    const size_t central = layout.central[entry];
    const size_t local = layout.local[entry];
    const size_t field = Pick(random, 2) ? 20 : 24;  // compressed or uncompressed size
    const uint32_t lie = LyingNumber(random, Get32(zip, central + field));
    if (Pick(random, 3) != 0) Set32(zip, central + field, lie);
    if (Pick(random, 3) != 0) Set32(zip, local + field - 2, lie);
    if (Pick(random, 4) == 0) Set16(zip, central + 28, static_cast<uint16_t>(random()));  // name length
    return zip;
}

// Counts, directory sizes and offsets far beyond the file, and the marks
// that send a reader looking for 64-bit records.
std::string HugeClaims(std::string zip, Random& random, const ZipLayout& layout) {
    switch (Pick(random, 5)) {
        case 0:
            Set16(zip, layout.end + 8, 0xFFFF);
            Set16(zip, layout.end + 10, 0xFFFF);
            break;
        case 1: Set32(zip, layout.end + 12, LyingNumber(random, Get32(zip, layout.end + 12))); break;
        case 2: Set32(zip, layout.end + 16, LyingNumber(random, Get32(zip, layout.end + 16))); break;
        case 3: {
            const size_t central = layout.central[Pick(random, layout.central.size())];
            Set32(zip, central + 20, 0xFFFFFFFF);
            Set32(zip, central + 24, 0xFFFFFFFF);
            Set32(zip, central + 42, 0xFFFFFFFF);
            break;
        }
        default: {
            const size_t central = layout.central[Pick(random, layout.central.size())];
            Set32(zip, central + 24, 0xFFFFFFF0 + static_cast<uint32_t>(Pick(random, 16)));
            break;
        }
    }
    return zip;
}

// Entries that share their data, point into another's data, or are listed
// twice; and compression methods and flags the reader may not know.
std::string Overlapping(std::string zip, Random& random, const ZipLayout& layout) {
    const size_t entry = Pick(random, layout.central.size());
    const size_t central = layout.central[entry];
    switch (Pick(random, 4)) {
        case 0: Set32(zip, central + 42, static_cast<uint32_t>(layout.local[Pick(random, layout.local.size())])); break;
        case 1: Set32(zip, central + 42, static_cast<uint32_t>(Pick(random, zip.size()))); break;
        case 2: {  // the directory once more, so every entry comes twice
            const size_t start = layout.central.front();
            const std::string directory = zip.substr(start, layout.end - start);
            zip.insert(layout.end, directory);
            const size_t end = layout.end + directory.size();
            const uint16_t count = static_cast<uint16_t>(layout.central.size() * 2);
            Set16(zip, end + 8, count);
            Set16(zip, end + 10, count);
            Set32(zip, end + 12, static_cast<uint32_t>(directory.size() * 2));
            break;
        }
        default: {
            const uint16_t methods[] = {1, 6, 9, 12, 14, 95, 98, 99, 0xFFFF};
            Set16(zip, central + 10, methods[Pick(random, sizeof methods / sizeof methods[0])]);
            if (Pick(random, 2)) Set16(zip, central + 8, 1);  // encrypted
            break;
        }
    }
    return zip;
}

// Names with every kind of separator, drive, stream and device, and the
// parts to compose more of them. A name meant to land outside carries the
// probe text.
std::vector<std::string> HostileNames() {
    const std::string p = kProbe;
    std::vector<std::string> names = {
        "CON", "NUL", "AUX", "PRN", "COM1", "COM9", "LPT1", "LPT9", "con", "Nul.txt", "aux.dll",
        "sub/CON", "sub\\nul.txt", "CON/x.txt", "COM1.log", "LPT1 ", "NUL.", "nul .txt",
        "CONIN$", "CONOUT$", "CLOCK$",
        "C:" + p + "_1.txt", "C:\\" + p + "_2.txt", "c:/" + p + "_3.txt", "Z:/tmp/" + p + "_4.txt",
        "\\\\?\\C:\\" + p + "_5.txt", "\\\\.\\NUL", "//./COM1", "//?/Z:/tmp/" + p + "_6.txt",
        "\\\\127.0.0.1\\c$\\" + p + "_7.txt", "//server/share/" + p + "_8.txt",
        "/" + p + "_9.txt", "\\" + p + "_10.txt",
        "good.txt:stream", "good.txt::$DATA", "a:b", ":", "x:",
        "../" + p + "_11.txt", "..\\" + p + "_12.txt", "sub/../../" + p + "_13.txt",
        "...\\" + p + "_14.txt", ". ./" + p + "_15.txt", "../sibling/sentinel.txt",
        "..\\sibling\\" + p + "_16.txt", "sub/..\\..\\" + p + "_17.txt", "..", "...", ".", "./x.txt",
        "sub/./x.txt", "a//b.txt", "a\\\\b.txt", "a/\\b.txt", "x.txt/", "/", "\\", "", " ",
        "a*b", "a?b", "a<b", "a>b", "a|b", "a\"b", "tab\there", "ctl\x01.txt", "del\x7f.txt",
        "high\xe9.txt", "lead\x81\\x.txt", "\x81/", "name. ", "name...", "sub /x.txt", "sub./x.txt",
        std::string(255, 'a'), std::string(259, 'b'), std::string(260, 'c'), std::string(261, 'd'),
        std::string(1000, 'e'), std::string(60, 'f') + "/" + std::string(60, 'g') + "/" +
                                    std::string(60, 'h') + "/" + std::string(60, 'i') + "/z.txt",
        std::string("ok.txt\0../../", 13) + p + "_18.txt", std::string("\0", 1),
    };
    return names;
}

std::string ComposedName(Random& random) {
    static const char* const parts[] = {"a",   "..",  ".",      "CON",  "C:",  "x.txt",  " ",
                                        "sub", ":",   "$DATA",  "...",  "nul", "COM1.a", "?",
                                        "*",   ". .", "\x81",   "LPT1", "Z:",  "tmp"};
    static const char* const separators[] = {"/", "\\", "//", "\\/", "/\\", ""};
    std::string name;
    const size_t count = 1 + Pick(random, 4);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 || Pick(random, 4) == 0) name += separators[Pick(random, 6)];
        name += parts[Pick(random, sizeof parts / sizeof parts[0])];
    }
    return name + "_" + kProbe;
}

// A fresh archive with hostile names between ordinary entries. expected:
// the names that, if the archive is accepted, must be files of the target.
std::string HostileNamesArchive(Random& random, std::vector<std::string>& expected) {
    static const std::vector<std::string> names = HostileNames();
    std::vector<ZipEntry> entries = {{"first.txt", "first", false}};
    const size_t count = 1 + Pick(random, 2);
    for (size_t i = 0; i < count; ++i) {
        ZipEntry e;
        e.name = Pick(random, 3) == 0 ? ComposedName(random) : names[Pick(random, names.size())];
        e.data = std::string(1 + Pick(random, 3000), static_cast<char>('A' + i));
        e.deflate = Pick(random, 2) != 0;
        entries.push_back(e);
    }
    entries.push_back({"last.txt", "last", true});
    expected.clear();
    for (const ZipEntry& e : entries) expected.push_back(e.name);
    return BuildZip(entries);
}

// --- the case runner ----------------------------------------------------

struct Outcome {
    bool done = false;
    bool success = false;
    std::string error, folder;
};
Outcome g_outcome;

class OutcomeResult : public UnpackResult {
public:
    int Handle() override {
        g_outcome.done = true;
        g_outcome.success = Success();
        g_outcome.error = Error().Text();
        g_outcome.folder = Folder().Text();
        return Release();
    }
};

// The count and progress messages are made and posted as in the program;
// only the result is looked at.
class QuietMessage : public ControllerMessage {
public:
    int Handle() override { return Release(); }
};

class OutcomeMaker : public UnpackMessageMaker {
public:
    MessageObject* Count(int) override { return new QuietMessage(); }
    MessageObject* Progress(const char*, int) override { return new QuietMessage(); }
    UnpackResult* Result() override { return new OutcomeResult(); }
};

// The sorted names in a folder, without "." and "..".
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}


// A file really in the folder: listed there. Opening it is no proof, since
// a device name such as NUL or COM1 opens anywhere, and even a search for
// it finds it.
// The packages made here leave an entry's UTF-8 flag clear: a name that is
// UTF-8 beyond ASCII is read as UTF-8 (as Debian's zip means it), any other
// in code page 437; the file is written under that name exactly.
std::wstring WideFromZipName(const std::string& name) {
    const int length = static_cast<int>(name.size());
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    const UINT codePage =
        !ascii && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0) > 0 ? CP_UTF8
                                                                                                         : 437;
    const int size = MultiByteToWideChar(codePage, 0, name.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, name.data(), length, &wide[0], size);
    return wide;
}

bool IsFileIn(const std::string& folder, std::string name) {
    name = name.substr(0, std::strlen(name.c_str()));  // a reader ends the name at a NUL
    std::wstring wide = WideFromZipName(name);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    const std::wstring base(folder.begin(), folder.end());  // the test folder is ASCII
    const size_t cut = wide.rfind(L'\\');
    const std::wstring parent = cut == std::wstring::npos ? base : base + L"\\" + wide.substr(0, cut);
    std::wstring file = cut == std::wstring::npos ? wide : wide.substr(cut + 1);
    // Windows drops trailing dots and spaces from a file name.
    while (!file.empty() && (file.back() == L'.' || file.back() == L' ')) file.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((parent + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool isFile = false;
    do {
        if (CompareStringOrdinal(found.cFileName, -1, file.c_str(), -1, TRUE) == CSTR_EQUAL) {
            isFile = !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            break;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return isFile;
}

// The refusal, without the paths and names that differ from case to case;
// for some kinds the reason behind the last ": " is kept.
std::string Reason(const std::string& error) {
    struct Kind {
        const char* text;
        bool withReason;
    };
    static const Kind kinds[] = {
        {"refused entry", true}, {"package refused", true}, {"cannot create the folder of", true},
        {"cannot create", true}, {"cannot write", true}, {"as a ZIP archive", true},
        {"cannot open entry", false},
        {"cannot open", false}, {"cannot read the directory", false}, {"has no entries", false},
        {"cannot find the first entry", false}, {"cannot find the next entry", false},
        {"cannot read an entry", false}, {"cannot read entry", false}, {"is damaged", false},
        {"cannot close entry", false}, {"out of memory", false}};
    for (const Kind& kind : kinds) {
        if (error.find(kind.text) == std::string::npos) continue;
        std::string reason = kind.text;
        const size_t colon = error.rfind(": ");
        if (kind.withReason && colon != std::string::npos) reason += ": " + error.substr(colon + 2);
        return reason.size() > 90 ? reason.substr(0, 90) + "..." : reason;
    }
    return "other: " + error.substr(0, 90);
}

// A name as a test message can show it: other bytes in hexadecimal.
std::string Printable(const std::string& name) {
    std::string text;
    for (unsigned char c : name) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c < 32 || c > 126 ? "\\x%02x" : "%c", c);
        text += escaped;
    }
    return text.size() > 80 ? text.substr(0, 80) + "..." : text;
}

int CaseCount() {
    const char* text = std::getenv("UPDATER_HOSTILE_PACKAGES");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : kDefaultCases;
}

unsigned Seed() {
    const char* text = std::getenv("UPDATER_HOSTILE_SEED");
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

struct Base {
    std::string name, bytes;
    bool signedPackage;
};

class HostilePackages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.Create());
        work_ = root_.At("work");
        sibling_ = work_ + "\\sibling";
    }

    // Runs one archive through the task and checks the rules every case
    // keeps; false when the run must stop (a hang).
    bool RunCase(const std::string& label, const std::string& zip, bool checkSignature,
                 const std::vector<std::string>* expectedFiles) {
        std::error_code ignored;
        fs::remove_all(work_ + "\\pkg", ignored);
        if (!PathExists(sibling_ + "\\sentinel.txt")) {
            fs::create_directories(sibling_, ignored);
            WriteFileBytes(sibling_ + "\\sentinel.txt", "sentinel");
        }
        const std::string archive = work_ + "\\pkg.zip";
        WriteFileBytes(archive, zip);

        g_outcome = Outcome();
        auto* task = new AsyncUnpacker(new OutcomeMaker(), archive.c_str(),
                                       checkSignature ? &CheckSignature : nullptr);
        if (!task->Start()) {
            ADD_FAILURE() << label << ": the task did not start";
            return false;
        }
        if (!pump_.Until([] { return g_outcome.done; }, kCaseLimitMs)) {
            ADD_FAILURE() << label << ": no result within " << kCaseLimitMs << " ms";
            return false;
        }
        ++tried_;
        if (std::getenv("UPDATER_HOSTILE_VERBOSE")) {
            std::printf("%s: %s\n", label.c_str(),
                        g_outcome.success ? "accepted" : g_outcome.error.c_str());
        }
        if (g_outcome.success) {
            ++outcomes_["accepted"];
            EXPECT_EQ(work_ + "\\pkg", g_outcome.folder) << label;
            for (const std::string& name : expectedFiles ? *expectedFiles : std::vector<std::string>()) {
                if (!name.empty() && name.back() != '/' && name.back() != '\\') {
                    EXPECT_TRUE(IsFileIn(work_ + "\\pkg", name)) << label << ": accepted, but "
                                                                 << name << " is no file there";
                }
            }
        } else {
            EXPECT_FALSE(g_outcome.error.empty()) << label << ": refused without a reason";
            ++outcomes_[Reason(g_outcome.error)];
        }
        const std::vector<std::string> allowed = {"pkg", "pkg.zip", "sibling"};
        for (const std::string& name : Listing(work_)) {
            EXPECT_TRUE(std::count(allowed.begin(), allowed.end(), name)) << label << ": wrote " << name;
        }
        EXPECT_EQ(std::vector<std::string>{"sentinel.txt"}, Listing(sibling_)) << label;
        EXPECT_EQ("sentinel", ReadFileBytes(sibling_ + "\\sentinel.txt")) << label;
        EXPECT_EQ(std::vector<std::string>{"work"}, Listing(root_.Path())) << label;
        return !HasFailure() || failuresShown_++ < 20;
    }

    // Every place a name with the probe could have reached, searched last.
    void ExpectNoProbeOutside() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        const std::string places[] = {"C:\\", "Z:\\", "Z:\\tmp\\", temp, current, root_.Path(),
                                      work_ + "\\", sibling_ + "\\"};
        for (const std::string& place : places) {
            const std::string folder = place.back() == '\\' ? place : place + "\\";
            for (const std::string& name : Listing(folder.substr(0, folder.size() - 1))) {
                EXPECT_EQ(std::string::npos, name.find(kProbe)) << folder << name;
            }
        }
    }

    void Print(unsigned seed) const {
        std::printf("hostile packages: %d tried (seed %u)\n", tried_, seed);
        for (const auto& outcome : outcomes_) {
            std::printf("  %6d  %s\n", outcome.second, outcome.first.c_str());
        }
        std::fflush(stdout);
    }

    static bool CheckSignature(HANDLE package, const char* path, SString& error) {
        return VerifyOpenPackage(package, path, error);
    }

    TestFolder root_;
    std::string work_, sibling_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    int tried_ = 0;
    int failuresShown_ = 0;
    std::map<std::string, int> outcomes_;
};

}  // namespace

TEST_F(HostilePackages, NoCrashNoHangNothingOutsideAndAReasonForEveryRefusal) {
    // Real packages: the unpacking tests' layout, a package as the publisher
    // signs it (checked as the program checks it), and one made here with
    // folders, stored and deflated entries.
    std::vector<Base> bases = {
        {"layout.zip", ReadFileBytes(PackagePath(UPDATER_TEST_PACKAGES, "layout.zip")), false},
        {"signed.zip", ReadFileBytes(PackagePath(UPDATER_SIGNED_PACKAGES, "signed.zip")), true},
        {"built.zip",
         BuildZip({{"bin/", "", false},
                   {"bin/Updater.exe", std::string(40000, 'U'), true},
                   {"data/a.txt", "alpha", false},
                   {"data/deep/b.bin", std::string(70000, '\x5a'), true},
                   {"z.txt", "zulu", false}}),
         false},
    };
    std::vector<ZipLayout> layouts(bases.size());
    for (size_t i = 0; i < bases.size(); ++i) {
        ASSERT_TRUE(ReadLayout(bases[i].bytes, layouts[i])) << bases[i].name;
        // Each base as it is: the signed one is accepted with the check.
        ASSERT_TRUE(RunCase(bases[i].name, bases[i].bytes, bases[i].signedPackage, nullptr));
        ASSERT_EQ(1, outcomes_["accepted"]) << bases[i].name << ": " << g_outcome.error;
        outcomes_.clear();
        tried_ = 0;
    }

    // Every name of the list once, between two ordinary entries.
    for (const std::string& name : HostileNames()) {
        const std::vector<std::string> expected = {"first.txt", name, "last.txt"};
        const std::string zip = BuildZip({{"first.txt", "first", false}, {name, "named", true},
                                          {"last.txt", "last", false}});
        if (!RunCase("name [" + Printable(name) + "]", zip, false, &expected)) break;
    }

    const unsigned seed = Seed();
    const int count = CaseCount();
    for (int i = 0; i < count; ++i) {
        Random random(seed + static_cast<unsigned>(i));
        const size_t which = Pick(random, bases.size());
        const Base& base = bases[which];
        const ZipLayout& layout = layouts[which];
        const int kind = static_cast<int>(Pick(random, 8));
        std::string zip;
        std::vector<std::string> expected;
        static const char* const kindNames[] = {"flip", "flip records", "cut",         "cut middle",
                                                "lying sizes", "huge claims", "overlapping", "names"};
        switch (kind) {
            case 0: zip = FlipBytes(base.bytes, random); break;
            case 1: zip = FlipRecords(base.bytes, random, layout); break;
            case 2: zip = Cut(base.bytes, random); break;
            case 3: zip = CutMiddle(base.bytes, random); break;
            case 4: zip = LyingSizes(base.bytes, random, layout); break;
            case 5: zip = HugeClaims(base.bytes, random, layout); break;
            case 6: zip = Overlapping(base.bytes, random, layout); break;
            default: zip = HostileNamesArchive(random, expected); break;
        }
        // The signed package's mutations go through the signature check, as
        // in the program; every other case reaches the extraction itself.
        const bool checked = kind != 7 && base.signedPackage;
        std::string label = "case " + std::to_string(i) + " (" + kindNames[kind] + ", " +
                            (kind == 7 ? "new archive" : base.name) + ")";
        for (const std::string& name : expected) label += " [" + Printable(name) + "]";
        if (!RunCase(label, zip, checked, kind == 7 ? &expected : nullptr)) break;
    }
    ExpectNoProbeOutside();
    Print(seed);
    EXPECT_GT(outcomes_["accepted"], 0) << "some mutations leave a package intact";
    EXPECT_GT(tried_ - outcomes_["accepted"], 0);
}
