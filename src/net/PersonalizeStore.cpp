#include "net/PersonalizeStore.h"

#include "base/Registry.h"
#include "net/CredentialProtector.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"

namespace {

const char* Text(TextLookup localize, const char* key) { return localize ? localize(key) : key; }

void LogValue(const char* name, const char* value) {
    SString path("HKEY_CURRENT_USER\\");
    path.AppendFormat("%s\\%s", kClientPlatformKey, name);
    RunLog::Instance().Log("SetRegistry", path.Text(), value);
}

bool WriteNumber(const char* name, int value) {
    LogValue(name, SString(value).Text());
    return WriteRegistryDword(HKEY_CURRENT_USER, kClientPlatformKey, name, static_cast<uint32_t>(value));
}

bool WriteText(const char* name, const char* value) {
    LogValue(name, value);
    return WriteRegistryString(HKEY_CURRENT_USER, kClientPlatformKey, name, value);
}

const char* const kStoredValues[] = {"User", "drowssaP", "IntermediateAccount", "SaveCredentials", "AutoLogin"};

// The client logs in with what it finds: half an account (a user without
// its password, AutoLogin without a user) must not stay behind.
void RemoveStoredValues() {
    for (const char* name : kStoredValues) DeleteRegistryEntry(HKEY_CURRENT_USER, kClientPlatformKey, name);
}

// AutoLogin last: the client logs in by itself only once the rest is there.
bool WriteAccount(const SString& user, const SString& protectedPassword, int intermediateAccount) {
    return WriteText("User", user.Text()) &&
           WriteRegistryString(HKEY_CURRENT_USER, kClientPlatformKey, "drowssaP", protectedPassword.Text()) &&
           WriteNumber("IntermediateAccount", intermediateAccount) && WriteNumber("SaveCredentials", 1) &&
           WriteNumber("AutoLogin", 1);
}

}  // namespace

bool StorePersonalizeResult(bool success, const char* message, const char* user,
                            const char* password, int intermediateAccount, TextLookup localize,
                            SString& boxText) {
    boxText.Assign("");
    const SString userText(user), passwordText(password);
    const char* reason = nullptr;
    if (!success) {
        reason = message ? message : "";
    } else if (userText.IsEmpty() || passwordText.IsEmpty()) {
        reason = Text(localize, "No personalization data received.");
    }
    if (reason) {
        boxText.AppendFormat(Text(localize, "Personalization failed: %s"), reason);
        return false;
    }
    // A password that could not be protected is not stored at all: an empty
    // one with AutoLogin set would only make the client's login fail.
    const SString protectedPassword = ProtectPassword(passwordText.Text());
    if (protectedPassword.IsEmpty() || !WriteAccount(userText, protectedPassword, intermediateAccount)) {
        RunLog::Instance().Log("Error", "The account could not be saved.", kClientPlatformKey);
        RemoveStoredValues();
        boxText.AppendFormat(Text(localize, "Personalization failed: %s"),
                             Text(localize, "The account could not be saved."));
        return false;
    }
    return true;
}
