#pragma once
#include "base/SString.h"

// The browser add-on that the update package carries, made known to Firefox:
// copied into the product's "auto" folder under the user's application data,
// registered in Firefox's per-user list of add-ons installed by other
// programs, and every profile's add-on cache files moved aside so that
// Firefox rebuilds them at its next start and so finds the add-on.

constexpr const char kFirefoxExtensionsKey[] = "Software\\Mozilla\\Firefox\\Extensions";
constexpr const char kFirefoxExtensionId[] = "{5a0c7e12-93b4-4d6f-a1e8-2c47d9b03f65}";

// The operations over one application-data folder; the free functions below
// use the user's. Tests point it at a folder of their own.
class FirefoxExtension {
public:
    // appDataFolder: with a trailing backslash; "" when it is not known.
    explicit FirefoxExtension(const char* appDataFolder);

    // appdata + "kestrovane\auto", no trailing backslash.
    SString Destination() const;
    // Destination + "\vantrelhelper": the folder Firefox is given.
    SString AddOnFolder() const;
    // appdata + "Mozilla\Firefox\Profiles\".
    SString ProfilesFolder() const;

    // Copies source into the destination, registers the add-on folder, then
    // patches the profiles. False when any of it failed, with error telling
    // what; Deployed() tells whether the add-on was copied and registered
    // (it stays true when only the patching failed).
    bool Deploy(const char* source, SString& error);
    bool Deployed() const { return deployed_; }

    // Moves each profile's "extensions.cache", "extensions.rdf" and
    // "extensions.ini" to the same name + ".bak", replacing an older backup.
    // At a file that cannot be moved the profile is finished and the later
    // profiles are left alone; false then, with error naming the file.
    bool PatchProfiles(SString& error);

    // Removes the registration and the destination folder.
    bool Remove(SString& error);

private:
    SString appData_;
    bool deployed_ = false;
};

// The update step's deployment for the user (the callback the applier is
// given): extensionSource is the package's "browsers\Firefox\extensions".
bool DeployFirefoxExtension(const char* extensionSource, SString& error);
// Whether the last DeployFirefoxExtension of this process copied and
// registered the add-on; read by the done page after the update step.
bool FirefoxExtensionDeployed();
// Whether the last DeployFirefoxExtension of this process failed; the
// installation goes on without the add-on and the done page says so.
bool FirefoxExtensionFailed();
// The uninstall's removal for the user.
bool RemoveFirefoxExtension(SString& error);
