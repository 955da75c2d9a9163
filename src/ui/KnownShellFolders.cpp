/*
 * Resolves a fixed table of known-folder ids to paths on every call. Ids whose path comes back
 * empty are skipped, so the result can be shorter than the table, and paths keep the table's
 * order.
 */
#include "ui/KnownShellFolders.h"

#include <windows.h>
#include <knownfolders.h>

#include "runtime/KnownFolder.h"

std::vector<std::string> KnownShellFolders() {
    // The table is built once; only the lookups below repeat on each call.
    static const KNOWNFOLDERID* const kFolders[] = {
        &FOLDERID_Profile,        &FOLDERID_Desktop,         &FOLDERID_Documents,      &FOLDERID_Music,
        &FOLDERID_Pictures,       &FOLDERID_Videos,          &FOLDERID_Downloads,      &FOLDERID_Links,
        &FOLDERID_Contacts,       &FOLDERID_Favorites,       &FOLDERID_SavedGames,     &FOLDERID_SavedSearches,
        &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData,    &FOLDERID_UserProgramFiles, &FOLDERID_ProgramFiles,
        &FOLDERID_ProgramFilesX86, &FOLDERID_Windows,        &FOLDERID_System,         &FOLDERID_Programs,
        &FOLDERID_StartMenu,      &FOLDERID_Startup,         &FOLDERID_Public,         &FOLDERID_ProgramData,
        &FOLDERID_UserProfiles,
    };
    std::vector<std::string> paths;
    for (const KNOWNFOLDERID* folder : kFolders) {
        // Each call performs one lookup per id, and the results are not cached.
        SString path = GetKnownFolderPath(*folder);
        if (!path.IsEmpty()) paths.push_back(path.Text());
    }
    return paths;
}

