#pragma once
#include "base/SString.h"
#include "runtime/TextLookup.h"

// What becomes of the account step's result, on the user-interface thread.
// A successful answer with a user name and a password is stored for the
// client under "Software\kestrovane\Vantrel\2.0.0\Config\Platform": AutoLogin
// 1, IntermediateAccount, SaveCredentials 1, User, and drowssaP, the
// password protected with ProtectPassword. Each of the first four writes is
// preceded by a "SetRegistry" run-log line with the value; the password is
// never logged. Registry write failures are not reported.
//
// Returns true when the credentials were stored. Otherwise nothing is
// written and boxText is the text of the failure box: the localised
// "Personalization failed: %s" filled with message (a failed answer) or with
// the localised "No personalization data received." (success without user
// name or password).
bool StorePersonalizeResult(bool success, const char* message, const char* user,
                            const char* password, int intermediateAccount, TextLookup localize,
                            SString& boxText);
