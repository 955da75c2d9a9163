/*
 * Tests the Registry.h helpers that write, read, create and delete keys and values, checking each
 * outcome with the plain Win32 registry API. SetRaw stores values of any type and size directly,
 * including malformed ones, as input for the read helpers. GetRaw reads back the stored type and
 * bytes without expansion, so tests see exactly what the write helpers stored, terminator
 * included. The cases cover missing chains of keys, both path separators, conversion by stored
 * type, length limits, default values, invalid roots and deletion of nested keys.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Registry.h"

namespace {

// Every test works below its own key of the test prefix's HKCU, made and
// checked with the plain registry API and removed afterwards.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        // The key is named after the running test. It is deleted first in case an earlier run
        // stopped before TearDown.
        base_ = std::string("Software\\UpdaterTests\\") +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str());
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str()); }

    // With no argument it returns the base key itself; otherwise it appends "\" and the given
    // subpath.
    std::string Path(const char* below = "") const {
        return *below ? base_ + "\\" + below : base_;
    }

    // Creates the base key if needed and writes raw bytes. A failed ASSERT here only leaves this
    // helper, not the whole test.
    void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, base_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(key);
    }

    bool KeyExists(const std::string& path) const {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Type and bytes of a value; type REG_NONE with no bytes when it is missing.
    struct Raw {
        DWORD type = REG_NONE;
        std::vector<char> bytes;
    };
    Raw GetRaw(const std::string& path, const char* name) const {
        Raw raw;
        char buffer[4096];
        DWORD size = sizeof(buffer);
        // Reads at most 4096 bytes. RRF_NOEXPAND keeps REG_EXPAND_SZ text as stored. Any failure,
        // including a value too large for the buffer, is reported as REG_NONE.
        if (RegGetValueA(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                         &raw.type, buffer, &size) == ERROR_SUCCESS) {
            // size now holds the byte count actually returned, including a string's terminator.
            raw.bytes.assign(buffer, buffer + size);
        } else {
            raw.type = REG_NONE;
        }
        return raw;
    }

    std::string base_;
};

TEST_F(Registry, WritesCreateTheWholeMissingChain) {
    const std::string path = Path("one\\two\\three");
    // The base key must be absent, so the write has to create it and all three levels below it.
    ASSERT_FALSE(KeyExists(Path()));

    EXPECT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, path.c_str(), "Name", "Vantrel"));
    Raw text = GetRaw(path, "Name");
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), text.type);
    // "Vantrel" is 7 characters plus the terminator, so 8 bytes.
    EXPECT_EQ(std::string("Vantrel", 8), std::string(text.bytes.begin(), text.bytes.end()))
        << "the terminator is stored";

    // An empty name writes the key's default value.
    EXPECT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, Path("other\\key").c_str(), "", 0x12345678));
    Raw number = GetRaw(Path("other\\key"), "");
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), number.type);
    ASSERT_EQ(4u, number.bytes.size());
    uint32_t stored;
    std::memcpy(&stored, number.bytes.data(), 4);
    EXPECT_EQ(0x12345678u, stored);
}

TEST_F(Registry, EmptyTextReplacesAValueWithTheTerminatorOnly) {
    // A 2-byte binary value becomes a 1-byte REG_SZ holding only the terminator.
    SetRaw("v", REG_BINARY, "\x01\x02", 2);
    EXPECT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Path().c_str(), "v", ""));
    Raw raw = GetRaw(Path(), "v");
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), raw.type);
    EXPECT_EQ(1u, raw.bytes.size());
}

TEST_F(Registry, WritesBelowAnInvalidRootFail) {
    // An arbitrary handle that no call opened, so all three helpers must fail.
    HKEY invalid = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12340));
    EXPECT_FALSE(WriteRegistryString(invalid, "a\\b", "v", "x"));
    EXPECT_FALSE(WriteRegistryDword(invalid, "a\\b", "v", 1));
    EXPECT_FALSE(CreateKeyPath(invalid, "a\\b"));
}

TEST_F(Registry, CreateKeyPathAcceptsBothSeparatorsAndSkipsEmptyComponents) {
    // Forward slashes, doubled separators and a trailing separator still give the same a\b\c
    // chain; the second call succeeds on keys that already exist.
    EXPECT_TRUE(CreateKeyPath(HKEY_CURRENT_USER, (base_ + "/a//b\\\\c/").c_str()));
    EXPECT_TRUE(KeyExists(Path("a\\b\\c")));
    EXPECT_TRUE(CreateKeyPath(HKEY_CURRENT_USER, Path("a\\b\\c").c_str())) << "existing keys";
}

TEST_F(Registry, ReadDwordConvertsByStoredType) {
    const uint32_t kDefault = 4242;
    DWORD five = 5;
    SetRaw("dword", REG_DWORD, &five, sizeof(five));
    SetRaw("text7", REG_SZ, "7", 2);
    SetRaw("text12abc", REG_SZ, "12abc", 6);
    SetRaw("textabc", REG_SZ, "abc", 4);
    SetRaw("binary", REG_BINARY, "\x07\x00\x00\x00", 4);
    SetRaw("expand", REG_EXPAND_SZ, "9", 2);
    // REG_DWORD is taken as stored. REG_SZ gives its leading number ("12abc" gives 12, "abc" gives
    // 0). Other types give 0. Only a missing value or a missing key gives the default.
    struct Case {
        const char* path;
        const char* name;
        uint32_t expected;
    } cases[] = {
        {"", "dword", 5},
        {"", "text7", 7},
        {"", "text12abc", 12},
        {"", "textabc", 0},
        {"", "binary", 0},
        {"", "expand", 0},
        {"", "missing", kDefault},
        {"missing\\key", "dword", kDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected,
                  ReadRegistryDword(HKEY_CURRENT_USER, Path(c.path).c_str(), c.name, kDefault))
            << c.name << " below '" << c.path << "'";
    }
}

TEST_F(Registry, ReadStringGivesTheStoredBytesOrTheDefault) {
    // 999 characters plus the terminator make 1000 bytes and are read. 1000 characters make 1001
    // bytes and yield the default.
    const std::string fits(999, 'a');    // 1000 bytes with the terminator
    const std::string tooLong(1000, 'b');
    SetRaw("fits", REG_SZ, fits.c_str(), 1000);
    SetRaw("tooLong", REG_SZ, tooLong.c_str(), 1001);
    // The expected text shows the %TEMP% reference is returned unexpanded.
    SetRaw("expand", REG_EXPAND_SZ, "%TEMP%\\x", 9);
    SetRaw("", REG_SZ, "default value", 14);
    // Three bytes with no terminator are still read back as "abc".
    SetRaw("unterminated", REG_BINARY, "abc", 3);
    struct Case {
        const char* path;
        const char* name;
        std::string expected;
    } cases[] = {
        {"", "fits", fits},
        {"", "tooLong", "DEF"},
        {"", "expand", "%TEMP%\\x"},
        {"", "", "default value"},
        {"", "unterminated", "abc"},
        {"", "missing", "DEF"},
        {"missing\\key", "fits", "DEF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected,
                  ReadRegistryString(HKEY_CURRENT_USER, Path(c.path).c_str(), c.name, "DEF").Text())
            << c.name << " below '" << c.path << "'";
    }
}

TEST_F(Registry, WrittenValuesReadBack) {
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Path().c_str(), "s", "C:\\Program Files\\x"));
    // All bits set must round-trip, and must not be mistaken for the default 0 or for a failure.
    ASSERT_TRUE(WriteRegistryDword(HKEY_CURRENT_USER, Path().c_str(), "d", 0xFFFFFFFFu));
    EXPECT_STREQ("C:\\Program Files\\x",
                 ReadRegistryString(HKEY_CURRENT_USER, Path().c_str(), "s", "").Text());
    EXPECT_EQ(0xFFFFFFFFu, ReadRegistryDword(HKEY_CURRENT_USER, Path().c_str(), "d", 0));
}

TEST_F(Registry, DeleteKeyRemovesNestedSubKeys) {
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Path("k\\a\\b\\c").c_str(), "v", "1"));
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Path("k\\a\\b2").c_str(), "v", "1"));
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Path("k\\d").c_str(), "v", "1"));
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, Path("sibling").c_str(), "v", "1"));

    // A null value name deletes the key with all its nested subkeys and leaves its sibling.
    // Deleting it again fails because it is missing.
    EXPECT_TRUE(DeleteRegistryEntry(HKEY_CURRENT_USER, Path("k").c_str(), nullptr));
    EXPECT_FALSE(KeyExists(Path("k")));
    EXPECT_TRUE(KeyExists(Path("sibling")));
    EXPECT_FALSE(DeleteRegistryEntry(HKEY_CURRENT_USER, Path("k").c_str(), nullptr))
        << "a missing key";
}

TEST_F(Registry, DeleteValueRemovesOnlyThatValue) {
    SetRaw("keep", REG_SZ, "1", 2);
    SetRaw("drop", REG_SZ, "2", 2);
    EXPECT_TRUE(DeleteRegistryEntry(HKEY_CURRENT_USER, Path().c_str(), "drop"));
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), GetRaw(Path(), "drop").type);

    // Deleting a missing value fails, and so does deleting a value below a missing key; neither
    // call touches the remaining value or the base key.
    EXPECT_FALSE(DeleteRegistryEntry(HKEY_CURRENT_USER, Path().c_str(), "drop"));
    EXPECT_FALSE(DeleteRegistryEntry(HKEY_CURRENT_USER, Path("missing").c_str(), "keep"));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), GetRaw(Path(), "keep").type);
    EXPECT_TRUE(KeyExists(Path()));
}

TEST_F(Registry, DeleteKeyRefusesAnEmptyPath) {
    ASSERT_TRUE(CreateKeyPath(HKEY_CURRENT_USER, Path("child").c_str()));
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_ALL_ACCESS, &key));
    // Both an empty and a null path return false, and the open key's child stays in place.
    EXPECT_FALSE(DeleteRegistryEntry(key, "", nullptr));
    EXPECT_FALSE(DeleteRegistryEntry(key, nullptr, nullptr));
    RegCloseKey(key);
    EXPECT_TRUE(KeyExists(Path("child")));
}

// The four predefined roots map to their names; any other handle gives an empty string.
TEST(RegistryRootName, NamesThePredefinedRoots) {
    struct Case {
        HKEY root;
        const char* name;
    } cases[] = {
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, "HKEY_USERS"},
        {reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)), ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name, RegistryRootName(c.root));
}

}  // namespace
