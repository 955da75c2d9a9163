#pragma once
#include "base/SString.h"

// The installation folder for a folder picked in the folder browser: the
// product's own folder "tolvek\" inside it, unless the picked folder already
// is one (compared without regard to ASCII case). D:\Programs becomes
// D:\Programs\tolvek\, C:\ becomes C:\tolvek\, D:\Apps\TOLVEK stays as it is.
// Free of Windows headers.
SString WithProductFolder(const char* pickedFolder);
