/*
 * Records and then puts back the uninstall entry's registry values and the run value under
 * HKEY_CURRENT_USER, together with one uninstaller copy. Take reads each value raw and notes
 * whether the copy exists; Lines turns that into text, and SaveCopy keeps the copy's bytes at the
 * aside path, with CopyLine reporting it. ParseLine reads those lines back one at a time. Restore
 * rewrites or deletes each value and returns the copy to its earlier state. Discard removes the
 * aside.
 */
#include "package/FinishSnapshot.h"

#include <windows.h>

#include <cstring>

#include "base/Utf8Text.h"
#include "base/WideFiles.h"
#include "package/UninstallEntry.h"
#include "runtime/RegistryKeys.h"

namespace {

// The value as stored: type and bytes (texts in UTF-16, as Windows keeps
// them, so a path of any script comes back exactly); false when it is not
// there.
bool ReadRaw(const char* key, const char* name, unsigned long& type, std::string& data) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring valueName = WideFromUtf8(name);
    DWORD size = 0;
    DWORD kind = 0;
    // The first query, with no buffer, gets the size; the second fills a buffer of that size, and
    // the size it reports trims the string.
    LONG status = RegQueryValueExW(handle, valueName.c_str(), nullptr, &kind, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.assign(size, '\0');
        status = RegQueryValueExW(handle, valueName.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(&data[0]), &size);
        data.resize(size);
    }
    RegCloseKey(handle);
    type = kind;
    return status == ERROR_SUCCESS;
}

bool WriteRaw(const char* key, const char* name, unsigned long type, const std::string& data) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LONG status = RegSetValueExW(handle, WideFromUtf8(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

bool DeleteRaw(const char* key, const char* name) {
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, KEY_SET_VALUE, &handle);
    // A key that is not there has no such value, which counts as deleted.
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    status = RegDeleteValueW(handle, WideFromUtf8(name).c_str());
    RegCloseKey(handle);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool IsKnownValue(const std::string& key, const std::string& name) {
    // Only the names Take itself records are accepted from parsed lines.
    if (key == kRunKey) return name == kAssistantRunValue;
    if (key != kUninstallKey) return false;
    for (const char* known : kUninstallEntryValues) {
        if (name == known) return true;
    }
    return false;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2) return false;
    // Only lowercase digits are accepted, as Hex writes them.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    bytes.clear();
    for (size_t n = 0; n < text.size(); n += 2) {
        int high = digit(text[n]), low = digit(text[n + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

bool StartsWith(const std::string& line, const char* head, std::string& rest) {
    const size_t length = std::strlen(head);
    if (line.compare(0, length, head) != 0) return false;
    rest = line.substr(length);
    return true;
}

bool Exists(const std::string& path) { return GetFileAttributesU(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool DeleteIfThere(const std::string& path) {
    // A file already gone counts as deleted.
    return DeleteFileU(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

}  // namespace

void FinishSnapshot::Take(const std::string& uninstallCopy, const std::string& aside) {
    values_.clear();
    // The list is fixed: every uninstall entry value, then the run value; missing ones are
    // recorded as not present.
    for (const char* name : kUninstallEntryValues) values_.push_back({kUninstallKey, name, false, 0, ""});
    values_.push_back({kRunKey, kAssistantRunValue, false, 0, ""});
    for (Value& value : values_) {
        value.present = ReadRaw(value.key.c_str(), value.name.c_str(), value.type, value.data);
    }
    copyPath_ = uninstallCopy;
    aside_ = uninstallCopy.empty() ? "" : aside;
    copyPresent_ = !copyPath_.empty() && Exists(copyPath_);
    // A copy that exists stays Unknown until SaveCopy keeps its bytes; a missing one is None, so
    // Restore deletes whatever is later put at its path.
    copy_ = copyPath_.empty() ? Copy::Unknown : copyPresent_ ? Copy::Unknown : Copy::None;
    recorded_ = true;
}

std::string FinishSnapshot::Lines() const {
    std::string lines;
    for (const Value& value : values_) {
        if (value.present) {
            // The type is decimal and the bytes are hex, so neither holds a space; ParseLine
            // splits the key from the name at the last backslash.
            lines += "finish value " + std::to_string(value.type) + " " + Hex(value.data) + " ";
        } else {
            lines += "finish none ";
        }
        lines += value.key + "\\" + value.name + "\n";
    }
    if (copyPath_.empty()) return lines;
    lines += "finish copy " + copyPath_ + "\n";
    // An aside line is only written for a copy that exists.
    if (!copyPresent_) return lines + "finish nocopy\n";
    return lines + "finish aside " + aside_ + "\n";
}

// The copy's bytes are whole and on the disk at the aside before the line
// that says so is written.
bool FinishSnapshot::SaveCopy() {
    if (!copyPresent_) return true;
    if (!CopyFileU(copyPath_.c_str(), aside_.c_str(), FALSE)) return false;
    HANDLE file = CreateFileU(aside_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != FALSE;
    CloseHandle(file);
    // Only a flushed copy becomes Saved; a failure leaves it Unknown.
    if (flushed) copy_ = Copy::Saved;
    return flushed;
}

std::string FinishSnapshot::CopyLine() const { return copy_ == Copy::Saved ? "finish saved\n" : ""; }

bool FinishSnapshot::ParseLine(const std::string& line) {
    std::string rest;
    // Any line, even one refused, marks the snapshot as recorded.
    recorded_ = true;
    if (StartsWith(line, "value ", rest) || StartsWith(line, "none ", rest)) {
        // Presence is told by the first letter, v or n.
        Value value{"", "", line[0] == 'v', 0, ""};
        if (value.present) {
            const size_t typeEnd = rest.find(' ');
            const size_t dataEnd = typeEnd == std::string::npos ? typeEnd : rest.find(' ', typeEnd + 1);
            // A value line needs a type and hex bytes, each followed by a space.
            if (dataEnd == std::string::npos || typeEnd == 0) return false;
            const std::string type = rest.substr(0, typeEnd);
            // Nine digits at most keeps stoul within range.
            if (type.find_first_not_of("0123456789") != std::string::npos || type.size() > 9) return false;
            value.type = std::stoul(type);
            if (!FromHex(rest.substr(typeEnd + 1, dataEnd - typeEnd - 1), value.data)) return false;
            rest = rest.substr(dataEnd + 1);
        }
        const size_t cut = rest.rfind('\\');
        if (cut == std::string::npos) return false;
        value.key = rest.substr(0, cut);
        value.name = rest.substr(cut + 1);
        if (!IsKnownValue(value.key, value.name)) return false;
        values_.push_back(value);
        return true;
    }
    if (StartsWith(line, "copy ", rest)) {
        const std::string file = "\\uninstall.exe";
        if (rest.size() <= file.size() || lstrcmpiA(rest.c_str() + rest.size() - file.size(), file.c_str()) != 0) {
            return false;
        }
        copyPath_ = rest;
        return true;
    }
    if (StartsWith(line, "aside ", rest)) {
        aside_ = rest;
        // The aside must be the copy path plus a dot and a suffix with no backslash.
        return !copyPath_.empty() && rest.size() > copyPath_.size() + 1 &&
               rest.compare(0, copyPath_.size() + 1, copyPath_ + ".") == 0 && rest.find('\\', copyPath_.size()) == std::string::npos;
    }
    if (line == "saved") {
        copy_ = Copy::Saved;
        // saved is accepted only after an aside line.
        return !aside_.empty();
    }
    if (line == "nocopy") {
        copy_ = Copy::None;
        return !copyPath_.empty();
    }
    return false;
}

bool FinishSnapshot::Restore(std::string& failed) const {
    // Every value is tried even after a failure; failed names only the first one.
    for (const Value& value : values_) {
        bool restored = value.present ? WriteRaw(value.key.c_str(), value.name.c_str(), value.type, value.data)
                                      : DeleteRaw(value.key.c_str(), value.name.c_str());
        if (!restored && failed.empty()) failed = "HKEY_CURRENT_USER\\" + value.key + "\\" + value.name;
    }
    if (copyPath_.empty()) return failed.empty();
    bool restored = true;
    switch (copy_) {
        case Copy::Saved:
            // Gone from the aside: it is back in place already.
            restored = !Exists(aside_) ||
                       MoveFileExU(aside_.c_str(), copyPath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            break;
        case Copy::None:
            // There was no copy before, so whatever now sits at its path is deleted.
            restored = DeleteIfThere(copyPath_);
            break;
        case Copy::Unknown:
            // Cut off while its bytes were being kept: the copy was not yet
            // touched, and what is at the aside may be partial.
            restored = aside_.empty() || DeleteIfThere(aside_);
            break;
    }
    if (!restored && failed.empty()) failed = copyPath_;
    return failed.empty();
}

// With no aside recorded there is nothing to delete.
bool FinishSnapshot::Discard() const { return aside_.empty() || DeleteIfThere(aside_); }
