#pragma once

// Copies the folder tree below source into destination, file by file through
// memory (no file times or attributes are carried over). A file that cannot be
// copied is tried once more after 2000 ms while retries last at this level;
// each sub-folder starts with one retry of its own. True when everything was
// copied; a missing source copies nothing and succeeds.
bool CopyFolder(const char* source, const char* destination, int retries);
