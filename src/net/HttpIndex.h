#pragma once
#include "base/SString.h"

// The index file of the simulated transport (-httpindex): one line per
// answer, the complete request URL, one or more spaces, and the path of the
// body file (which may itself contain spaces). Text only, no Windows header,
// so it can also be built natively and fuzzed.

// The body path of the first line whose URL equals url exactly (case
// matters); false when no line lists it. A line without a space lists an
// empty path.
bool FindIndexedBody(const char* indexText, const char* url, SString& bodyPath);
