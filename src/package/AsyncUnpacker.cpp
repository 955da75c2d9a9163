#include "package/AsyncUnpacker.h"

#include <utility>

#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "package/PackageFile.h"
#include "package/ZipExtractor.h"

namespace {

// The extractor as the task runs it: its hooks report to the progress dialog.
class ReportingExtractor : public ZipExtractor {
public:
    ReportingExtractor(const char* archivePath, HANDLE archiveFile, UnpackMessageMaker& maker,
                       const AsyncTask& task)
        : ZipExtractor(archivePath, archiveFile), maker_(maker), task_(task) {}

protected:
    void OnEntryCount(int count) override {
        total_ = count;
        Post(maker_.Count(count));
    }

    // The total counts folder entries too, so the bar need not reach 100.
    void OnExtractFile(const char* folder, const char* name) override {
        ++extracted_;
        SString detail = SString(folder) + name;
        Post(maker_.Progress(detail.Text(), ItemProgressPercent(extracted_, total_)));
    }

private:
    void Post(MessageObject* message) {
        if (!message) return;
        task_.WaitWhilePaused();
        message->Post();
    }

    UnpackMessageMaker& maker_;
    const AsyncTask& task_;
    int total_ = 0;
    int extracted_ = 0;
};

}  // namespace

AsyncUnpacker::AsyncUnpacker(UnpackMessageMaker* maker, const char* archivePath, PackageCheck check)
    : AsyncUnpacker(maker, archivePath, check ? CheckFunction(check) : CheckFunction()) {}

AsyncUnpacker::AsyncUnpacker(UnpackMessageMaker* maker, const char* archivePath, CheckFunction check)
    : maker_(maker), archivePath_(archivePath), check_(std::move(check)) {}

AsyncUnpacker::~AsyncUnpacker() = default;

void AsyncUnpacker::Execute() {
    UnpackResult* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    // One handle from the check to the last unpacked byte: while it is open
    // nobody can write, delete or rename the package, so what is unpacked
    // is what was checked.
    FileHandle package(OpenPackageFile(archivePath_.Text()));
    SString refusal;
    bool refused = false;
    if (!package.Valid()) {
        SString reason = LastErrorText();
        SString error;
        error.AppendFormat("AsyncUnpacker::Execute() cannot open %s: %s", archivePath_.Text(), reason.Text());
        result->SetSuccess(false);
        result->SetError(error.Text());
    } else if (check_ && !check_(package.Get(), archivePath_.Text(), refusal)) {
        result->SetSuccess(false);
        result->SetError((SString("AsyncUnpacker::Execute() package refused: ") + refusal.Text() +
                          " (the package is deleted)").Text());
        refused = true;
    } else {
        ReportingExtractor extractor(archivePath_.Text(), package.Get(), *maker_, *this);
        if (extractor.ExtractAll()) {
            result->SetSuccess(true);
            result->SetFolder(extractor.TargetFolder().Text());
        } else {
            result->SetSuccess(false);
            result->SetError(extractor.ErrorText().Text());
        }
    }
    package.Close();  // the package is let go before the next step can start
    // A refused package is of no use to anyone; and a download continued
    // from kept bytes must start from zero next time, not from these.
    if (refused) DeleteFileA(archivePath_.Text());
    WaitWhilePaused();
    result->Post();
}
