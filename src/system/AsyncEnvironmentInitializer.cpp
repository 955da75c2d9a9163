/*
 * Registers a fresh installation with Windows on a worker thread and reports each step to the
 * dialog through messages from the maker. Execute initialises COM, runs SetUp, then posts a result
 * message carrying success_ and error_ whenever the maker supplies one. SetUp chains the steps
 * with && so that the first step returning false ends the chain. The reporting steps call Report
 * first, which advances stepCount_ against stepTotal_ to get the percentage, and on failure they
 * call Fail to record the text. Removing the old start-menu folder is the only step that can clear
 * success_ and still let the chain go on.
 */
#include "system/AsyncEnvironmentInitializer.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "base/Clock.h"
#include "base/FolderDeleter.h"
#include "base/Registry.h"
#include "base/WideFiles.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"
#include "system/InstallationFacts.h"
#include "system/Shortcut.h"

namespace {


// The old generation's start-menu folder keeps its files to itself.
class QuietFolderDeleter : public FolderDeleter {
public:
    explicit QuietFolderDeleter(const char* folder) : FolderDeleter(folder, true, true) {}
    // An empty override, so nothing is written for each deleted item.
    void OnDeleteItem(const char*) override {}
};

// Writes the run-log line that goes before each registry write, naming the full path with the data
// as detail; for example, key "A" and value "B" give "HKEY_CURRENT_USER\A\B".
void LogSetRegistry(const char* key, const char* value, const char* data) {
    SString path;
    path.AppendFormat("HKEY_CURRENT_USER\\%s\\%s", key, value);
    RunLog::Instance().Log("SetRegistry", path.Text(), data);
}

}  // namespace

// maker_ takes ownership of maker, which may be null; every use checks it first.
AsyncEnvironmentInitializer::AsyncEnvironmentInitializer(EnvironmentMessageMaker* maker,
                                                         const char* folder,
                                                         const char* dataFolder,
                                                         TextLookup localize)
    : maker_(maker), folder_(folder), dataFolder_(dataFolder), localize_(localize) {}

AsyncEnvironmentInitializer::~AsyncEnvironmentInitializer() = default;

// With no lookup the key text itself is shown unchanged.
const char* AsyncEnvironmentInitializer::Text(const char* key) const {
    return localize_ ? localize_(key) : key;
}

// A null message from the maker is skipped; otherwise the task waits out any pause before posting.
void AsyncEnvironmentInitializer::Post(MessageObject* message) {
    if (!message) return;
    WaitWhilePaused();
    message->Post();
}

void AsyncEnvironmentInitializer::Report(const char* text) {
    // The percentage is taken before the step is counted. With stepTotal_ at 7, the first report
    // gives 0 and the third gives 2*100/7 = 28. The % 100 turns an exact 100 back into 0, which
    // leaves 100 to the final message in Execute.
    const int percentage = stepCount_ * 100 / stepTotal_ % 100;
    ++stepCount_;
    if (maker_) Post(maker_->Progress(text, percentage));
    // The pause comes after the post so the text stays readable before the next step replaces it.
    if (progressShown_) ClockSleep(200);
}

// Earlier text is cleared before the new text is formatted, with detail filling the format's %s.
// It returns false so that callers can return Fail(...) directly.
bool AsyncEnvironmentInitializer::Fail(const char* format, const char* detail) {
    success_ = false;
    error_.Assign("");
    error_.AppendFormat(format, detail);
    return false;
}

void AsyncEnvironmentInitializer::Execute() {
    // CreateShortcut needs COM initialised on this thread. CoUninitialize is called only when this
    // call succeeded, which keeps the two balanced.
    const HRESULT com = CoInitialize(nullptr);
    // This is the divisor Report uses, so it must be set before SetUp runs.
    stepTotal_ = 7;
    success_ = true;
    error_.Assign("");
    if (SetUp()) {
        // The closing 100 and its longer pause come only on success; a failure goes straight to
        // the result.
        if (maker_) Post(maker_->Progress("", 100));
        if (progressShown_) ClockSleep(500);
    }
    if (SUCCEEDED(com)) CoUninitialize();

    // The result is posted whether or not SetUp succeeded, so the dialog learns the outcome as
    // long as the maker gives a result.
    ResultMessage* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    result->SetSuccess(success_);
    result->SetError(error_.Text());
    Post(result);
}

bool AsyncEnvironmentInitializer::SetUp() {
    // One separator before each file name: the paths are shown, compared
    // and read back (the uninstall matches its desktop link by its target).
    SString folder(folder_);
    folder.AddTrailingBackslash();
    const SString uninstaller = folder + "Uninstaller.exe";
    // The uninstall entry comes first: if it cannot be written, nothing else is created.
    if (!RegisterUninstaller(uninstaller)) return false;
    const SString client = folder + "tolvek.exe";
    // This runs before the new links are made. A failure here only clears success_, so the links
    // are still created.
    RemoveOldStartMenuFolder();
    return Link(CSIDL_PROGRAMS, "tolvek", "Start Menu", "Start tolvek", client,
                "Failed to create start menu program link: %s") &&
           Link(CSIDL_PROGRAMS, "tolvek", "Start Menu", "Uninstall tolvek", uninstaller,
                "Failed to create start menu uninstall link: %s") &&
           Link(CSIDL_DESKTOPDIRECTORY, "", "Desktoplink", "Start tolvek", client,
                "Failed to create desktop program link: %s") &&
           RegisterAssistant();
}

bool AsyncEnvironmentInitializer::RegisterUninstaller(const SString& uninstaller) {
    SString where;
    where.AppendFormat("[HKEY_CURRENT_USER\\%s]UninstallString", kUninstallKey);
    // The same text serves as the progress detail and, on failure, as the error's detail.
    Report(where.Text());
    // Quoted: an unquoted path with a space lets Windows try "C:\My.exe"
    // for "C:\My Apps\...", a program anyone who can write to the drive's
    // root could plant.
    SString command;
    command.AppendFormat("\"%s\"", uninstaller.Text());
    LogSetRegistry(kUninstallKey, "UninstallString", command.Text());
    // This is the only value whose write failure ends SetUp.
    if (!WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "UninstallString", command.Text())) {
        return Fail("Failed to write registry entry: %s", where.Text());
    }
    // What the list of installed programs shows of other per-user
    // installations. These are shown, not needed: a failed write is not reported.
    SString quiet;
    quiet.AppendFormat("\"%s\" -silent", uninstaller.Text());
    LogSetRegistry(kUninstallKey, "QuietUninstallString", quiet.Text());
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "QuietUninstallString", quiet.Text());
    // Example: 1,500,000 bytes of files give 1465 KB.
    const uint32_t size = FolderSizeKb(folder_.Text());
    LogSetRegistry(kUninstallKey, "EstimatedSize", SString(static_cast<int>(size)).Text());
    WriteRegistryDword(HKEY_CURRENT_USER, kUninstallKey, "EstimatedSize", size);
    SYSTEMTIME today;
    GetLocalTime(&today);
    const SString date = InstallDateText(today);
    LogSetRegistry(kUninstallKey, "InstallDate", date.Text());
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "InstallDate", date.Text());
    return true;
}

void AsyncEnvironmentInitializer::RemoveOldStartMenuFolder() {
    const SString old = GetProgramsFolder() + "kestrovane";
    // No folder means there is nothing to remove and no failure.
    if (GetFileAttributesU(old.Text()) == INVALID_FILE_ATTRIBUTES) return;
    QuietFolderDeleter deleter(old.Text());
    if (deleter.DeleteFolder()) return;
    SString text;
    text.AppendFormat("AsyncEnvironmentInitializer::Execute() Delete old start menu entry failed: %s",
                      deleter.ErrorText().Text());
    RunLog::Instance().Log("Error", text.Text(), "");
    success_ = false;  // the work goes on; the result is a failure without a text
}

bool AsyncEnvironmentInitializer::Link(int specialFolder, const char* subFolder,
                                       const char* placeKey, const char* nameKey,
                                       const SString& target, const char* failure) {
    // The link's file name is the localised text, so the same key gives a different .lnk name in
    // each language.
    const char* name = Text(nameKey);
    SString detail;
    detail.AppendFormat("%s: %s", Text(placeKey), name);
    Report(detail.Text());
    // On failure, the target path (not the link name) fills the message's %s.
    if (CreateShortcut(specialFolder, subFolder, name, target.Text())) return true;
    return Fail(failure, target.Text());
}

bool AsyncEnvironmentInitializer::RegisterAssistant() {
    SString detail;
    detail.AppendFormat("%s: %s", Text("Write registry"), Text("Autostart tolvekAssistant.exe"));
    Report(detail.Text());
    SString assistant(folder_);
    assistant.AddTrailingBackslash();
    SString entry;
    // assistant already ends in a backslash, so the file name follows directly. The quotes keep a
    // path with spaces as one program name.
    entry.AppendFormat("\"%stolvekAssistant.exe\"", assistant.Text());
    LogSetRegistry(kRunKey, kAssistantRunValue, entry.Text());
    // This is the last step; its failure makes SetUp return false.
    if (!WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, entry.Text())) {
        return Fail("Failed to write windows startup entry for tolvekAssistant.exe: %s",
                    entry.Text());
    }
    return true;
}
