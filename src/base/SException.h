#pragma once
#include <exception>

#include "base/SString.h"

// The one exception type of the system: a message text, formatted like
// SString::AppendFormat and without a length limit.
class SException : public std::exception {
public:
    explicit SException(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
    const char* Text() const { return text_.Text(); }
    const char* what() const noexcept override { return text_.Text(); }

private:
    SString text_;
};
