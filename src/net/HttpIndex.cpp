/*
 * Finds the body file path that the index text gives for a URL.
 */
#include "net/HttpIndex.h"

#include "base/SList.h"
#include "base/TextParsers.h"

bool FindIndexedBody(const char* indexText, const char* url, SString& bodyPath) {
    SList lines;
    ParseLines(indexText, lines, "\r\n", " ");
    SNode* line = lines.FindByName(url);
    // An unlisted URL returns false and leaves bodyPath unchanged.
    if (!line) return false;
    bodyPath.Assign(line->GetValue());
    return true;
}
