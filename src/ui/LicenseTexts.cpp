/*
 * Holds the terms of use as two built-in text blocks, one plain ASCII and one UTF-8, and returns
 * one of them by language code together with its byte length. Both blocks break lines with CRLF
 * pairs. Where a hex escape is followed by a letter that is also a hex digit, the literal is split
 * in two, because a C++ hex escape would otherwise swallow that letter. GetLicenseText returns
 * pointers into static arrays, so the text stays valid for the whole run and the caller neither
 * copies nor frees it.
 */
#include "ui/LicenseTexts.h"

#include <cstring>

namespace {

// Plain ASCII, so it shows the same in every ANSI code page.
const char kEnglish[] =
    "tolvek - Terms of Use\r\n"
    "\r\n"
    "1. Scope. These terms apply to the tolvek client program, its assistant and the "
    "services they connect to (together \"tolvek\"). By installing tolvek you agree to them.\r\n"
    "\r\n"
    "2. Licence. You may install and use tolvek free of charge on computers you use yourself. "
    "You may not sell, rent or change the program, nor take it apart except where the law allows it.\r\n"
    "\r\n"
    "3. Your account. Keep your password to yourself. You are responsible for what is done with "
    "your account. Nicknames and pictures must not break the law or offend other people.\r\n"
    "\r\n"
    "4. Updates. tolvek checks for new versions and installs them, so that everyone chats with "
    "a compatible version.\r\n"
    "\r\n"
    "5. Privacy. We store the data needed to run your account and the chat. We do not sell it. "
    "You can delete your account and your data at any time.\r\n"
    "\r\n"
    "6. No warranty. tolvek is provided as it is. To the extent the law allows, we are not "
    "liable for damage caused by its use, except for intent and gross negligence.\r\n"
    "\r\n"
    "7. Changes. We may change these terms; we will tell you before a change takes effect.\r\n";

// UTF-8; shown on German systems, whose ANSI code page holds every
// character used here.
const char kGerman[] =
    "tolvek - Nutzungsbedingungen\r\n"
    "\r\n"
    "1. Geltung. Diese Bedingungen gelten f\xC3\xBCr das Programm tolvek, seinen Assistenten und "
    "die Dienste, mit denen sie sich verbinden (zusammen \xE2\x80\x9Etolvek\xE2\x80\x9C). Mit der "
    "Installation stimmen Sie ihnen zu.\r\n"
    "\r\n"
    "2. Lizenz. Sie d\xC3\xBCrfen tolvek kostenlos auf Computern installieren und nutzen, die Sie "
    "selbst verwenden. Sie d\xC3\xBCrfen das Programm nicht verkaufen, vermieten oder ver\xC3\xA4ndern "
    "und nur zerlegen, soweit das Gesetz es erlaubt.\r\n"
    "\r\n"
    "3. Ihr Konto. Behalten Sie Ihr Passwort f\xC3\xBCr sich. Sie sind f\xC3\xBCr alles "
    "verantwortlich, was mit Ihrem Konto geschieht. Spitznamen und Bilder d\xC3\xBCrfen weder gegen "
    "Gesetze versto\xC3\x9F" "en noch andere Menschen beleidigen.\r\n"
    "\r\n"
    "4. Aktualisierungen. tolvek sucht nach neuen Versionen und installiert sie, damit alle mit "
    "einer passenden Version chatten.\r\n"
    "\r\n"
    "5. Datenschutz. Wir speichern die Daten, die f\xC3\xBCr Ihr Konto und den Chat n\xC3\xB6tig sind. "
    "Wir verkaufen sie nicht. Sie k\xC3\xB6nnen Ihr Konto und Ihre Daten jederzeit l\xC3\xB6schen.\r\n"
    "\r\n"
    "6. Keine Gew\xC3\xA4hrleistung. tolvek wird so bereitgestellt, wie es ist. Soweit das Gesetz es "
    "zul\xC3\xA4sst, haften wir nicht f\xC3\xBCr Sch\xC3\xA4" "den aus seiner Nutzung, au\xC3\x9F" "er bei "
    "Vorsatz und grober Fahrl\xC3\xA4ssigkeit.\r\n"
    "\r\n"
    "7. \xC3\x84nderungen. Wir k\xC3\xB6nnen diese Bedingungen \xC3\xA4ndern und sagen es Ihnen, "
    "bevor eine \xC3\x84nderung gilt.\r\n";

}  // namespace

// A null code is treated like any unknown code. The comparison is exact and case-sensitive, so
// "DE" or "de-AT" get the English text.
LicenseText GetLicenseText(const char* languageCode) {
    // sizeof counts the array built from all the joined literals, including its terminating zero
    // byte. Subtracting one therefore gives the byte length of the text alone.
    if (languageCode && std::strcmp(languageCode, "de") == 0) return {kGerman, sizeof kGerman - 1};
    // Every code other than exactly "de" ends up here.
    return {kEnglish, sizeof kEnglish - 1};
}
