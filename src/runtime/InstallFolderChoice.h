#pragma once
#include <functional>

#include "base/SString.h"

// True when a folder (ending with a backslash) can take the installation's
// files.
using FolderWriteCheck = std::function<bool(const SString& folder)>;

// The folder an installation proposes. The wanted folder (one asked for, the
// registered installation's, or the one in Program Files) when it passes
// the write check; otherwise the user's own programs folder, which a user
// without administrator rights can normally write to; only when that is
// unknown ("") or fails too, the documents folder, unchecked: it is the last
// place left, and a failing copy there still offers another folder.
SString ChooseInstallFolder(const SString& wanted, const SString& userPrograms, const SString& documents,
                            const FolderWriteCheck& writable);
