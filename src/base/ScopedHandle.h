#pragma once
#include <windows.h>
#include <objbase.h>

// Owns one system handle of a kind, so that no path out of a function leaks
// it. The kind is a traits type: its Handle type, the value that means "none"
// and how to close one:
//   struct Traits {
//       using Handle = ...;
//       static Handle None();
//       static bool IsValid(Handle handle);
//       static bool Close(Handle handle);   // false when closing failed
//   };
template <typename Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() : handle_(Traits::None()) {}
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    bool Valid() const { return Traits::IsValid(handle_); }
    Handle Get() const { return handle_; }
    // For functions that hand a new handle out through a pointer: the one
    // held is closed first.
    Handle* Receive() {
        Close();
        return &handle_;
    }
    // Gives the handle up without closing it.
    Handle Release() {
        Handle handle = handle_;
        handle_ = Traits::None();
        return handle;
    }
    // Closes the handle held and takes this one.
    void Reset(Handle handle = Traits::None()) {
        Close();
        handle_ = handle;
    }
    // False when the system could not close it (for a file: could not write
    // out what it still held).
    bool Close() {
        if (!Valid()) return true;
        bool closed = Traits::Close(handle_);
        handle_ = Traits::None();
        return closed;
    }

private:
    Handle handle_;
};

// Kernel objects opened by CreateFile, whose failure is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Handle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static bool Close(Handle handle) { return CloseHandle(handle) != FALSE; }
};

// Kernel objects whose failure is null: processes, threads, events, mutexes.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool Close(Handle handle) { return CloseHandle(handle) != FALSE; }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Handle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static bool Close(Handle handle) { return FindClose(handle) != FALSE; }
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static bool Close(Handle handle) { return RegCloseKey(handle) == ERROR_SUCCESS; }
};

// Memory the system allocated for the caller with LocalAlloc.
struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static bool Close(Handle handle) { return LocalFree(handle) == nullptr; }
};

// Memory the system allocated for the caller with COM's task allocator:
// shell paths and item lists.
struct TaskMemoryTraits {
    using Handle = void*;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static bool Close(Handle handle) {
        CoTaskMemFree(handle);
        return true;
    }
};

using FileHandle = ScopedHandle<FileHandleTraits>;
using KernelHandle = ScopedHandle<KernelHandleTraits>;
using FindHandle = ScopedHandle<FindHandleTraits>;
using RegistryKey = ScopedHandle<RegistryKeyTraits>;
using LocalMemory = ScopedHandle<LocalMemoryTraits>;
using TaskMemory = ScopedHandle<TaskMemoryTraits>;
