#pragma once
#include <string>

#include "package/DeltaManifest.h"

// The files a delta package carries as binary patches are rebuilt in the
// unpacked package folder, each from the installed file it was made for,
// before the apply starts: the apply then brings them in like any other
// file, and nothing installed has been touched when a patch does not fit.
//
// For every "patch" line of the package's manifest (read from source):
// the installed file (installation + path) must have the old size and
// SHA-256, the rebuilt file must have the new ones; it then replaces the
// patch under the same path. A file already rebuilt by an earlier,
// interrupted run is left as it is. An executable patch (ExecutablePatch.h)
// is read against the installed program's reference image, which takes the
// old file's place in memory. Before the first file, every patch is
// held against the limits of PatchLimits.h.
//
// True when there was nothing to rebuild (no manifest, or one the apply
// will refuse itself) or every patched file was rebuilt; manifest then holds
// the package's manifest, if it has one. False with the reason in problem
// ("<path>: ..."): the delta cannot be used here.
bool RebuildPatchedFiles(const char* source, const char* installation, DeltaManifest& manifest,
                         std::string& problem);
