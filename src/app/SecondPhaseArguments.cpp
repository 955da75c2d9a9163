#include "app/SecondPhaseArguments.h"

namespace {

void AppendFlag(SString& text, int32_t flag, const char* piece) {
    if (flag) text.Append(piece);
}

void AppendValue(SString& text, bool condition, const char* format, const SString& value) {
    if (condition) text.AppendFormat(format, value.Text());
}

void AppendInstallPieces(const Options& options, SString& text) {
    text.AppendFormat("-install2 -source \"%s\"", options.source.Text());
    AppendFlag(text, options.personalize, " -personalize");
    AppendFlag(text, options.silent, " -silent");
    AppendFlag(text, options.forceProgress, " -forceprogress");
    AppendFlag(text, options.forceLicense, " -forcelicense");
    AppendFlag(text, options.createUser, " -createuser");
    AppendValue(text, options.createUser && !options.createUserUrl.IsEmpty(), " -createuserurl %s",
                options.createUserUrl);
    AppendValue(text, !options.iref.IsEmpty(), " -iref %s", options.iref);
    AppendValue(text, !options.theme.IsEmpty(), " -theme %s", options.theme);
    AppendValue(text, !options.loginUrl.IsEmpty(), " -loginurl %s", options.loginUrl);
}

void AppendUpdatePieces(const Options& options, SString& text) {
    text.AppendFormat("-update2 -source \"%s\"", options.source.Text());
    AppendFlag(text, options.silent, " -silent");
    AppendFlag(text, options.forceProgress, " -forceprogress");
    AppendFlag(text, options.forceLicense, " -forcelicense");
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
    AppendValue(text, !options.updateUrl.IsEmpty() && !options.iref.IsEmpty(), " -updateurl %s",
                options.updateUrl);
    AppendValue(text, !options.lang.IsEmpty(), " -lang %s", options.lang);
    return text;
}
