#include "package/EntryMethod.h"

namespace {

const unsigned long kStored = 0;
const unsigned long kDeflated = 8;

}  // namespace

SString EntryMethodRefusal(unsigned long flag, unsigned long method) {
    SString refusal;
    // Before the method: an AES entry names method 99, but what stops it is
    // the encryption.
    if (flag & kEncryptedFlag) {
        refusal.Assign("it is encrypted");
    } else if (method != kStored && method != kDeflated) {
        refusal.AppendFormat("it uses compression method %lu, which is not supported", method);
    }
    return refusal;
}
