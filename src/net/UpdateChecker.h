#pragma once
#include <memory>

#include "base/SNode.h"
#include "base/SString.h"
#include "net/HttpRequest.h"
#include "net/PackageBinding.h"
#include "runtime/Messages.h"

// The result of the update check: status 0 means the check failed (with the
// error text); any other status is a success, and then an empty URL means
// that no newer package exists. Handle belongs to the receiver.
class UpdateCheckResult : public ResultMessage {
public:
    void SetStatus(int status) {
        status_ = status;
        SetSuccess(status != 0);
    }
    int Status() const { return status_; }
    void SetUrl(const char* url) { url_.Assign(url); }
    const SString& Url() const { return url_; }
    // The package's hash and size, when the answer gives them.
    void SetBinding(const PackageBinding& binding) { binding_ = binding; }
    const PackageBinding& Binding() const { return binding_; }
    // "rollback=1": the publisher means the package even where a newer
    // version is installed.
    void SetRollback(bool rollback) { rollback_ = rollback; }
    bool Rollback() const { return rollback_; }

private:
    int status_ = 0;
    SString url_;
    PackageBinding binding_;
    bool rollback_ = false;
};

// Makes the messages of the step "CheckUpdates".
class UpdateCheckMessageMaker : public MessageMaker {
public:
    virtual MessageObject* Progress(int percentage) = 0;
    virtual UpdateCheckResult* Result() = 0;
};

// The update URL with the query of the check: "iref", "name" and, for an
// update of an installed version, "old"; each encoded, and left out when
// empty.
SString UpdateCheckUrl(const char* updateUrl, const char* iref, const char* name,
                       const char* oldVersion);

// Asks the update server whether a package exists for this client. The
// answer is a text of "status" and "url" lines, and may add "sha256",
// "size" and "rollback" lines; other lines are ignored.
class UpdateChecker : public HttpRequest {
public:
    // The name of the machine identification header.
    static const char* const kMachineHashHeader;

    // Takes the maker.
    UpdateChecker(const char* url, UpdateCheckMessageMaker* maker, bool silent);

    // Adds the machine identification header (MachineHash).
    void AddMachineHashHeader();

    void OnRequestSent() override;
    void OnHeaders(int status, const char* rawHeaders) override;
    void OnData(const void* bytes, int length) override;
    void OnFinished() override;

    const SBuffer& Body() const { return body_; }

protected:
    MessageObject* MakeProgress(int percentage) override;

private:
    static void ReadAnswer(const SList& answer, UpdateCheckResult& result);

    std::unique_ptr<UpdateCheckMessageMaker> maker_;
    SBuffer body_;
};
