#include "package/PatchRebuild.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/RunLogHook.h"
#include "base/SFile.h"
#include "base/Sha256.h"
#include "base/WideFiles.h"
#include "package/ExecutableImage.h"
#include "package/ExecutablePatch.h"
#include "package/PatchDecoder.h"
#include "package/PatchLimits.h"
#include "package/StagedApply.h"
#include "package/TaskList.h"

namespace {

// The patch passes through in pieces of this size.
const DWORD kPatchPiece = 64 << 10;

std::string Hex(const unsigned char* data, size_t size) {
    Sha256 digest;
    digest.Update(data, size);
    unsigned char bytes[Sha256::kDigestSize];
    digest.Finish(bytes);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Number(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

std::string CannotRead(const std::string& path) { return path + ": cannot be read: " + LastErrorText().Text(); }

// Memory for a whole file, without throwing: a refusal is a reason, not a
// crash of the worker.
std::unique_ptr<unsigned char[]> Block(uint64_t size) {
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size ? size : 1]);
}

bool WithinLimits(const DeltaManifest& manifest, std::string& problem) {
    for (const ManifestPatch& patch : manifest.Patches()) {
        if (patch.oldSize > kPatchFileLimit || patch.newSize > kPatchFileLimit) {
            problem = patch.rel.substr(1) + ": the patch needs more memory than allowed (files of " +
                      Number(patch.oldSize) + " and " + Number(patch.newSize) + " bytes, at most " +
                      Number(kPatchFileLimit) + " each)";
            return false;
        }
    }
    return true;
}

// Reads the whole of path, which must be size bytes long, into data.
bool ReadWhole(const std::string& path, uint64_t size, unsigned char* data, std::string& problem) {
    FileHandle file(CreateFileU(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        problem = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? path + ": missing" : CannotRead(path);
        return false;
    }
    LARGE_INTEGER found;
    if (!GetFileSizeEx(file.Get(), &found)) {
        problem = CannotRead(path);
        return false;
    }
    if (static_cast<uint64_t>(found.QuadPart) != size) {
        problem = path + ": " + Number(found.QuadPart) + " bytes, the patch was made for " + Number(size);
        return false;
    }
    for (uint64_t done = 0; done < size;) {
        const DWORD piece = size - done < (1u << 20) ? static_cast<DWORD>(size - done) : (1u << 20);
        DWORD read = 0;
        if (!ReadFile(file.Get(), data + done, piece, &read, nullptr) || read == 0) {
            problem = CannotRead(path);
            return false;
        }
        done += read;
    }
    return true;
}

// The installed file the patch was made for, whole in old.
bool ReadOld(const std::string& path, const ManifestPatch& patch, unsigned char* old, std::string& problem) {
    if (!ReadWhole(path, patch.oldSize, old, problem)) return false;
    if (Hex(old, patch.oldSize) == patch.oldSha256) return true;
    problem = path + ": its content differs from the one the patch was made for";
    return false;
}

// Reads up to size bytes of file into data; got is fewer only at its end.
bool ReadUpTo(HANDLE file, unsigned char* data, DWORD size, DWORD& got) {
    got = 0;
    while (got < size) {
        DWORD read = 0;
        if (!ReadFile(file, data + got, size - got, &read, nullptr)) return false;
        if (read == 0) break;
        got += read;
    }
    return true;
}

// The installed program in old becomes the reference image an executable
// patch was made against; it takes old's place (and size).
bool MakeReference(std::unique_ptr<unsigned char[]>& old, uint64_t& size, const std::vector<AddressPoint>& points,
                   std::string& reason) {
    ReferenceImage image;
    if (!image.Prepare(old.get(), size, points, reason)) return false;
    if (image.Size() > kPatchFileLimit) {
        reason = "the patch's reference needs more memory than allowed (" + Number(image.Size()) +
                 " bytes, at most " + Number(kPatchFileLimit) + ")";
        return false;
    }
    std::unique_ptr<unsigned char[]> reference = Block(image.Size());
    if (!reference) {
        reason = "out of memory";
        return false;
    }
    if (!image.Write(reference.get(), reason)) return false;
    old = std::move(reference);
    size = image.Size();
    return true;
}

// Rebuilds the new file into made from the patch file at path and the old
// file in old (which an executable patch turns into its reference image).
bool Decode(const std::string& path, std::unique_ptr<unsigned char[]>& old, uint64_t oldSize,
            std::unique_ptr<unsigned char[]>& made, uint64_t newSize, std::string& problem) {
    FileHandle file(CreateFileU(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) {
        problem = CannotRead(path);
        return false;
    }
    // The head of the patch, as long as the longest address map: the rest
    // passes through the same buffer in pieces.
    std::unique_ptr<unsigned char[]> piece = Block(kLongestPatchHead);
    if (!piece) {
        problem = path + ": out of memory";
        return false;
    }
    DWORD read = 0;
    if (!ReadUpTo(file.Get(), piece.get(), static_cast<DWORD>(kLongestPatchHead), read)) {
        problem = CannotRead(path);
        return false;
    }
    std::vector<AddressPoint> points;
    size_t head = 0;
    std::string reason;
    const PatchKind kind = ReadPatchHead(piece.get(), read, points, head, reason);
    if (kind == PatchKind::Damaged || (kind == PatchKind::Executable && !MakeReference(old, oldSize, points, reason))) {
        problem = path + ": " + reason;
        return false;
    }
    made = Block(newSize);
    if (!made) {
        problem = path + ": out of memory";
        return false;
    }
    PatchDecoder decoder(old.get(), static_cast<size_t>(oldSize), made.get(), static_cast<size_t>(newSize));
    bool fed = decoder.Feed(piece.get() + head, read - head, reason);
    while (fed && read > 0) {
        if (!ReadFile(file.Get(), piece.get(), kPatchPiece, &read, nullptr)) {
            problem = CannotRead(path);
            return false;
        }
        if (read > 0) fed = decoder.Feed(piece.get(), read, reason);
    }
    if (fed && decoder.Finish(reason)) return true;
    problem = path + ": " + reason;
    return false;
}

// The rebuilt file goes beside the patch and then takes its place in one
// step, so an interrupted run leaves either the patch or the new file. It is
// not flushed here: the apply flushes every file it moves into the
// installation, and a file a power cut left unwritten in the package folder
// is neither the new file nor a patch, so the next run fetches the full
// package instead (a flush per file cost more than the rest of rebuilding
// hundreds of small ones).
bool Replace(const std::string& path, const unsigned char* data, uint64_t size, std::string& problem) {
    const std::string temporary = path + kStagedSuffix;
    {
        FileHandle file(CreateFileU(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid() || !WriteWhole(file.Get(), data, static_cast<DWORD>(size))) {
            problem = temporary + ": cannot be written: " + LastErrorText().Text();
            file.Reset(INVALID_HANDLE_VALUE);
            DeleteFileU(temporary.c_str());
            return false;
        }
    }
    if (MoveFileExU(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    problem = path + ": cannot be replaced: " + LastErrorText().Text();
    DeleteFileU(temporary.c_str());
    return false;
}

// Whether path already holds the new file: a patch is never the file it
// makes, so size and SHA-256 tell.
bool IsRebuilt(const std::string& path, const ManifestPatch& patch) {
    FileHandle file(CreateFileU(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &size) || static_cast<uint64_t>(size.QuadPart) != patch.newSize) {
        return false;
    }
    file.Reset(INVALID_HANDLE_VALUE);
    std::unique_ptr<unsigned char[]> data = Block(patch.newSize);
    std::string ignored;
    return data && ReadWhole(path, patch.newSize, data.get(), ignored) && Hex(data.get(), patch.newSize) == patch.newSha256;
}

bool RebuildOne(const std::string& source, const std::string& installation, const ManifestPatch& patch,
                std::string& problem) {
    const std::string target = source + patch.rel;
    // An apply ended from outside may have moved the file into the
    // installation already; its journal settles that, and the check after
    // the apply judges the result.
    const DWORD attributes = GetFileAttributesU(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
        return true;
    }
    if (IsRebuilt(target, patch)) return true;
    std::unique_ptr<unsigned char[]> old = Block(patch.oldSize), made;
    if (!old) {
        problem = target + ": out of memory";
        return false;
    }
    if (!ReadOld(installation + patch.rel, patch, old.get(), problem)) return false;
    if (!Decode(target, old, patch.oldSize, made, patch.newSize, problem)) return false;
    old.reset();
    if (Hex(made.get(), patch.newSize) != patch.newSha256) {
        problem = target + ": the rebuilt file differs from the update's";
        return false;
    }
    if (!Replace(target, made.get(), patch.newSize, problem)) return false;
    WriteRunLog("Patch", "Rebuilt from the installed file", (installation + patch.rel).c_str());
    return true;
}

// The most memory the process held at once so far, in KiB: rebuilding is
// what needs most in the second phase, so the run log tells it after.
std::string PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return "unknown";
    return Number(counters.PeakWorkingSetSize / 1024) + " KiB";
}

std::string Trimmed(const char* folder) {
    std::string trimmed(folder ? folder : "");
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    return trimmed;
}

}  // namespace

bool LoadText(const std::string& path, SString& text) {
    SFile file(path.c_str());
    return file.Load() && file.GetDataAsString(text);
}

// A file the task list keeps as installed ("patch", "ignore") is the user's:
// the apply leaves it as it is, so its patch is not used.
bool RebuildPatchedFiles(const char* source, const char* installation, DeltaManifest& manifest,
                         std::string& problem) {
    const std::string folder = Trimmed(source), installed = Trimmed(installation);
    if (folder.empty() || installed.empty()) return true;
    SString text, error;
    if (!LoadText(folder + "\\" + kManifestName, text)) return true;
    std::string refused;
    if (!manifest.Parse(std::string(text.Text(), text.Length()), refused)) return true;
    TaskList tasks;
    if (LoadText(folder + "\\UpdaterTasks.txt", text) && !tasks.Parse(text.Text(), error)) return true;
    if (!WithinLimits(manifest, problem)) return false;
    size_t rebuilt = 0;
    for (const ManifestPatch& patch : manifest.Patches()) {
        if (TaskKind(tasks.TaskFor(patch.rel.c_str())) != FileTask::Copy) continue;
        if (!RebuildOne(folder, installed, patch, problem)) return false;
        ++rebuilt;
    }
    if (rebuilt > 0) {
        const std::string count = Number(rebuilt) + " files, peak working set " + PeakWorkingSet();
        WriteRunLog("Patch", "Every patched file was rebuilt", count.c_str());
    }
    return true;
}
