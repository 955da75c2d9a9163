/*
 * Tries the wanted folder, then the user's programs folder when it is known, and otherwise falls
 * back to documents unchecked.
 */
#include "runtime/InstallFolderChoice.h"

SString ChooseInstallFolder(const SString& wanted, const SString& userPrograms, const SString& documents,
                            const FolderWriteCheck& writable) {
    if (writable(wanted)) return wanted;
    if (!userPrograms.IsEmpty() && writable(userPrograms)) return userPrograms;
    return documents;
}
