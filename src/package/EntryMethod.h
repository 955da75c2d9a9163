#pragma once
#include "base/SString.h"

// How an entry's data is stored, as the unpacker accepts it: stored as it is
// or deflated, and not encrypted. minizip reads an entry of another method it
// was built without (bzip2) as its raw compressed bytes and skips its
// checksum, which would hand on a corrupt file as unpacked.

// The entry's general-purpose flag that says its data is encrypted
// (traditional or strong encryption, AES included).
const unsigned long kEncryptedFlag = 1u;

// Why the entry's data cannot be unpacked, or empty when it can: "it is
// encrypted", "it uses compression method 12, which is not supported".
SString EntryMethodRefusal(unsigned long flag, unsigned long method);
