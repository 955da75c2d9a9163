#pragma once
#include <windows.h>

#include <functional>
#include <memory>

#include "base/SString.h"
#include "runtime/Messages.h"
#include "runtime/Thread.h"

// The unpacking step's result: on success, the folder the package was
// unpacked to. Handle is the receiver's (it calls OnClientUnpackResult).
class UnpackResult : public ResultMessage {
public:
    void SetFolder(const char* folder) { folder_.Assign(folder); }
    const SString& Folder() const { return folder_; }

private:
    SString folder_;
};

// Makes the unpacking step's messages. A null message is not posted (and a
// null result means the task does nothing at all).
class UnpackMessageMaker : public MessageMaker {
public:
    // The number of archive entries, folder entries included.
    virtual MessageObject* Count(int files) = 0;
    // detail: the full path of the file about to be written.
    virtual MessageObject* Progress(const char* detail, int percentage) = 0;
    // An empty result (success 0, no texts) that the task fills in.
    virtual UnpackResult* Result() = 0;
};

// Unpacks the downloaded package into the folder beside it (its path without
// the extension) on a worker thread. Posts one count message, one progress
// message per file and the result; before each post it waits while its
// progress dialog holds the pause flag.
class AsyncUnpacker : public AsyncTask {
public:
    // Takes ownership of maker.
    // A check the package must pass before anything unpacked is kept: the
    // Controller passes the publisher's signature check; null checks nothing
    // (the extraction tests). It runs beside the unpacking and reads the
    // package through the handle the task unpacks from; a refusal removes
    // what was unpacked.
    using PackageCheck = bool (*)(HANDLE package, const char* archivePath, SString& error);
    AsyncUnpacker(UnpackMessageMaker* maker, const char* archivePath, PackageCheck check);
    // The same with a check that carries what it checks against (the
    // SHA-256 a delta names for its full package); an empty one checks
    // nothing.
    using CheckFunction = std::function<bool(HANDLE package, const char* archivePath, SString& error)>;
    AsyncUnpacker(UnpackMessageMaker* maker, const char* archivePath, CheckFunction check);
    ~AsyncUnpacker() override;
    void Execute() override;

private:
    std::unique_ptr<UnpackMessageMaker> maker_;
    SString archivePath_;
    CheckFunction check_;
};
