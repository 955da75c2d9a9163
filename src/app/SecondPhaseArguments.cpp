#include "app/SecondPhaseArguments.h"

namespace {

void AppendFlag(SString& text, int32_t flag, const char* piece) {
    if (flag) text.Append(piece);
}

// Every value is quoted, its quotes doubled: a value with spaces, quotes or
// a leading dash arrives as one unchanged value, never as a stray word or as
// an option of its own.
void AppendValue(SString& text, bool condition, const char* option, const SString& value) {
    if (!condition) return;
    SString quoted(value);
    quoted.ReplaceAll("\"", "\"\"");
    text.AppendFormat(" %s \"%s\"", option, quoted.Text());
}

void AppendGiven(SString& text, const char* option, const SString& value) {
    AppendValue(text, !value.IsEmpty(), option, value);
}

void AppendInstallPieces(const Options& options, SString& text) {
    text.Append("-install2");
    AppendValue(text, true, "-source", options.source);
    AppendFlag(text, options.personalize, " -personalize");
    AppendFlag(text, options.silent, " -silent");
    AppendFlag(text, options.forceProgress, " -forceprogress");
    AppendFlag(text, options.forceLicense, " -forcelicense");
    AppendFlag(text, options.createUser, " -createuser");
    AppendValue(text, options.createUser && !options.createUserUrl.IsEmpty(), "-createuserurl",
                options.createUserUrl);
    AppendGiven(text, "-iref", options.iref);
    AppendGiven(text, "-theme", options.theme);
    AppendGiven(text, "-loginurl", options.loginUrl);
    // The wizard's answers given on the command line: the folder page, the
    // character page and a silent run use them.
    AppendGiven(text, "-folder", options.folder);
    AppendGiven(text, "-nickname", options.nickname);
    AppendGiven(text, "-gender", options.gender);
    AppendFlag(text, options.assistantAutostart, " -assistantautostart");
    AppendFlag(text, options.rollback, " -rollback");
}

void AppendUpdatePieces(const Options& options, SString& text) {
    text.Append("-update2");
    AppendValue(text, true, "-source", options.source);
    AppendFlag(text, options.silent, " -silent");
    AppendFlag(text, options.forceProgress, " -forceprogress");
    AppendFlag(text, options.forceLicense, " -forcelicense");
    AppendGiven(text, "-theme", options.theme);
    AppendFlag(text, options.assistantAutostart, " -assistantautostart");
    // A locked file then asks for another folder instead of a reboot (a new
    // installation's second phase decides that itself).
    AppendFlag(text, options.noReboot, " -noreboot");
    // The update answer meant an older version: only the second phase knows
    // its own version to compare.
    AppendFlag(text, options.rollback, " -rollback");
}

}  // namespace

SString SecondPhaseArguments(const Options& options, int fileCount) {
    SString text;
    switch (options.mode) {
    case ModeInstall:
        AppendInstallPieces(options, text);
        break;
    case ModeUpdate:
        AppendUpdatePieces(options, text);
        break;
    case ModeUninstall:
        text.Append("-uninstall2");
        AppendFlag(text, options.deleteRegistry, " -deletereg");
        break;
    default:
        return text;
    }
    if (options.mode != ModeUninstall && fileCount != 0) text.AppendFormat(" -filecount %d", fileCount);
    AppendValue(text, !options.updateUrl.IsEmpty() && !options.iref.IsEmpty(), "-updateurl",
                options.updateUrl);
    AppendGiven(text, "-lang", options.lang);
    // The second phase of a delta update may fetch the full package: through
    // the same simulated transport when the run has one.
    AppendGiven(text, "-httpindex", options.httpIndex);
    return text;
}
