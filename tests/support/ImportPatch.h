#pragma once
#include <windows.h>

#include <vector>

// Replaces, for the object's lifetime, a function that the test program
// imports from a system library: every call that the program's own code
// (the code under test is linked into it) makes through its import table
// reaches the replacement instead. Lets a test hold a Windows call to a rule
// that Windows enforces and Wine does not, or make it fail the way a broken
// connection would.
class ImportPatch {
public:
    ImportPatch(const char* library, const char* function, const void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when the program does not import the function from the library.
    bool Applied() const { return !slots_.empty(); }
    // The real function, for a replacement that passes calls on.
    template <typename Function>
    Function Original() const {
        return reinterpret_cast<Function>(original_);
    }

private:
    std::vector<void**> slots_;
    void* original_ = nullptr;
};

// The access rights a handle was opened with.
ACCESS_MASK GrantedAccess(HANDLE handle);
