#include "app/BuiltInArguments.h"

// Build settings (string literals), set from the CMake cache.
#ifndef UPDATER_DEFAULT_IREF
#define UPDATER_DEFAULT_IREF "EXAMPLEINVITATION000"
#endif
#ifndef UPDATER_DEFAULT_UPDATE_URL
#define UPDATER_DEFAULT_UPDATE_URL "http://updates.example.com/update.php"
#endif
#ifndef UPDATER_DEFAULT_CREATEUSER_URL
#define UPDATER_DEFAULT_CREATEUSER_URL "https://accounts.example.com/createuser.php"
#endif

namespace {

// The delivered program started without arguments installs silently, yet
// shows the licence and the progress, and creates an account. "-skiplang" is
// no option; it stays for publishers who edit the text by hand.
constexpr char kDeliveredText[] =
    " -iref " UPDATER_DEFAULT_IREF
    " -updateurl " UPDATER_DEFAULT_UPDATE_URL
    " -createuser"
    " -createuserurl " UPDATER_DEFAULT_CREATEUSER_URL
    " -silent -forceprogress -skiplang -forcelicense";

static_assert(sizeof(kDeliveredText) <= kBuiltInArgumentsSize,
              "the built-in arguments do not fit their 1000-byte field");

struct Field {
    char bytes[kBuiltInArgumentsSize];
};
static_assert(sizeof(Field) == kBuiltInArgumentsSize, "the field must be exactly 1000 bytes");

// Filler digits depend only on the position, the same rule as
// tools/set-builtin-args, so that writing the built text again leaves the
// file unchanged.
constexpr char FillerAt(size_t index) { return "0123456789ABCDEF"[index % 16]; }

constexpr Field MakeField(const char* text) {
    Field field{};
    size_t i = 0;
    for (; text[i] != '\0'; ++i) field.bytes[i] = text[i];
    field.bytes[i++] = '\0';
    for (; i < kBuiltInArgumentsSize; ++i) field.bytes[i] = FillerAt(i);
    return field;
}

// Constant-initialised, so the bytes are in the file; alone in its section,
// so the patch tool finds it at the section's start.
__attribute__((section(".bargs"), used)) Field BuiltInArguments = MakeField(kDeliveredText);

const char* volatile builtInArgumentsText = BuiltInArguments.bytes;

}  // namespace

const char* GetBuiltInArguments() { return builtInArgumentsText; }

const char* DefaultUpdateUrl() { return UPDATER_DEFAULT_UPDATE_URL; }
const char* DefaultCreateUserUrl() { return UPDATER_DEFAULT_CREATEUSER_URL; }
const char* DefaultInvitationReference() { return UPDATER_DEFAULT_IREF; }
