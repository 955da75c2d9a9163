#pragma once

// Owns one reference to a COM object and releases it with the scope, so no
// path of a function that asks the shell for objects leaks one.
template <typename T>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() {
        if (pointer_) pointer_->Release();
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;

    T* operator->() const { return pointer_; }
    T* Get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Where a call that hands out an object writes it: typed, and untyped
    // for CoCreateInstance and QueryInterface.
    T** Receive() { return &pointer_; }
    void** Out() { return reinterpret_cast<void**>(&pointer_); }

private:
    T* pointer_ = nullptr;
};
