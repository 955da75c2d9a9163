#pragma once
#include "base/SString.h"
#include "runtime/TextLookup.h"

// What becomes of the account step's result, on the user-interface thread.
// A successful answer with a user name and a password is stored for the
// client under "Software\kestrovane\Vantrel\2.0.0\Config\Platform": User,
// drowssaP (the password protected with ProtectPassword), IntermediateAccount,
// SaveCredentials 1 and, last, AutoLogin 1. Each write but the password's is
// preceded by a "SetRegistry" run-log line with the value; the password is
// never logged.
//
// Returns true when the credentials were stored. Otherwise nothing is left
// written and boxText is the text of the failure box: the localised
// "Personalization failed: %s" filled with message (a failed answer) or with
// the localised "No personalization data received." (success without user
// name or password) or with the localised "The account could not be saved."
// (the password could not be protected or a value could not be written).
bool StorePersonalizeResult(bool success, const char* message, const char* user,
                            const char* password, int intermediateAccount, TextLookup localize,
                            SString& boxText);
