/*
 * Binds the path into a lambda so the template's retry sequence applies.
 */
#include "base/RetrySleep.h"

bool AttemptWithPatience(bool (*attempt)(const char* path), const char* path, bool& retryOnce) {
    return AttemptWithPatience([attempt, path] { return attempt(path); }, retryOnce);
}
