#pragma once
#include "base/SString.h"

// The system's message text for the calling thread's last error code, in the
// user's default language, without the trailing line break; for failure texts
// and log lines.
SString LastErrorText();
