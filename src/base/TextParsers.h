#pragma once
#include "base/SList.h"

// The name/value text of the system's files and server answers: lines split
// at CR or LF, the name ending at the first "=", ":", space or tab.
void ParseNameValueText(const char* text, SList& list);

// Splits text into lines at any of lineSeparators (runs count as one, so no
// empty line is produced) and each line into name and value at the earliest
// of nameSeparators; the separators directly after the name are skipped.
void ParseLines(const char* text, SList& list, const char* lineSeparators,
                const char* nameSeparators);

// Splits a command line into one node per argument: spaces outside double
// quotes separate, quotes group and are removed; inside quotes a doubled
// quote ("") stands for one literal quote.
void SplitCommandLine(const char* text, SList& list);
