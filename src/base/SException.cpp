/*
 * Formats through FormattedText; when its heap allocation failed, a fixed text takes the message's
 * place.
 */
#include "base/SException.h"

#include "base/FormatText.h"

SException::SException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText formatted(format, args);
    va_end(args);
    text_.Assign(formatted.Text() ? formatted.Text() : "SException: out of memory");
}
