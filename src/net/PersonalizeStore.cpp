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

void WriteNumber(const char* name, int value) {
    LogValue(name, SString(value).Text());
    WriteRegistryDword(HKEY_CURRENT_USER, kClientPlatformKey, name, static_cast<uint32_t>(value));
}

void WriteText(const char* name, const char* value) {
    LogValue(name, value);
    WriteRegistryString(HKEY_CURRENT_USER, kClientPlatformKey, name, value);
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
    WriteNumber("AutoLogin", 1);
    WriteNumber("IntermediateAccount", intermediateAccount);
    WriteNumber("SaveCredentials", 1);
    WriteText("User", userText.Text());
    WriteRegistryString(HKEY_CURRENT_USER, kClientPlatformKey, "drowssaP",
                        ProtectPassword(passwordText.Text()).Text());
    return true;
}
