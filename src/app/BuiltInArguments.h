#pragma once
#include <cstddef>

// The argument text built into the program file, parsed before the real
// command line. It lives in a 1000-byte field at the start of the PE section
// ".bargs", so that a publisher can set it in a finished Updater.exe with
// tools/set-builtin-args: the text, a NUL, then hexadecimal-digit filler.
constexpr size_t kBuiltInArgumentsSize = 1000;
constexpr char kBuiltInArgumentsSection[] = ".bargs";

// The field's text (up to its NUL). Read through a volatile pointer, so that a
// patched file is honoured rather than the text the compiler saw.
const char* GetBuiltInArguments();

// The build settings the delivered text is made of; also the defaults of the
// update and account-creation addresses when the command line gives none.
const char* DefaultUpdateUrl();
const char* DefaultCreateUserUrl();
const char* DefaultInvitationReference();
