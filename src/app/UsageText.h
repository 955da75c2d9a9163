#pragma once

// The text the information dialog shows below the command line: the commands
// and options a publisher or support person may use. Lines end with CR LF.
const char* UsageText();
