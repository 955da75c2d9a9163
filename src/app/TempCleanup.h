#pragma once
#include "app/Options.h"

// What a run leaves in the temporary folder, and who removes it. The first
// phase deletes the downloaded package once it is unpacked; a successful
// second phase removes the unpacked folder; the run folder of a hand-over
// copy (the running program and its resume batch) cannot be removed by the
// program it holds, and removing it at the next reboot needs administrator
// rights: the next run removes it.

// After a successful second phase: the unpacked package (the source
// setting), when it is a folder the first phase unpacked ("U<hex>" right in
// the temporary folder). A source folder given by hand is the user's and
// stays, wherever it lies.
void RemoveFinishedRunFiles(const Options& options);

// Once the run holds the one-updater mutex: the run folders of earlier
// hand-overs, except this run's own and the one a pending resume runs from.
void RemoveOlderRunFolders();

// The same with every input named: the temporary folder, the running
// program's path and the pending resume's RunOnce value ("" for none). Only
// the files a run folder is made with are deleted, then the folder if that
// left it empty: anything else found there stays.
void RemoveOlderRunFolders(const char* tempFolder, const char* ownModulePath, const char* resumeEntry);
