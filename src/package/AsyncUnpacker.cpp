#include "package/AsyncUnpacker.h"

#include <thread>
#include <utility>

#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/WideFiles.h"
#include "package/PackageFile.h"
#include "package/ZipExtractor.h"
#include "runtime/PacedProgress.h"

namespace {

// The extractor as the task runs it: its hooks report to the progress dialog.
class ReportingExtractor : public ZipExtractor {
public:
    ReportingExtractor(const char* archivePath, HANDLE archiveFile, UnpackMessageMaker& maker,
                       const AsyncTask& task)
        : ZipExtractor(archivePath, archiveFile),
          maker_(maker),
          task_(task),
          progress_([this](const char* detail, int percentage) { Post(maker_.Progress(detail, percentage)); }) {}

    // The last file's report, when it fell between two frames.
    void FlushProgress() { progress_.Flush(); }

protected:
    void OnEntryCount(int count) override {
        total_ = count;
        Post(maker_.Count(count));
    }

    // The total counts folder entries too, so the bar need not reach 100.
    // The worker waits here while the cancel question is open, whether or
    // not this file's report is posted.
    void OnExtractFile(const char* folder, const char* name) override {
        ++extracted_;
        task_.WaitWhilePaused();
        SString detail = SString(folder) + name;
        progress_.Report(detail.Text(), ItemProgressPercent(extracted_, total_));
    }

private:
    void Post(MessageObject* message) {
        if (!message) return;
        task_.WaitWhilePaused();
        message->Post();
    }

    UnpackMessageMaker& maker_;
    const AsyncTask& task_;
    PacedProgress progress_;
    int total_ = 0;
    int extracted_ = 0;
};

// The package check on a thread of its own, beside the unpacking: it reads
// the whole package while the workers decompress. A refusal stops the
// unpacking at once.
class ConcurrentCheck {
public:
    ConcurrentCheck(const AsyncUnpacker::CheckFunction& check, HANDLE package, const char* archivePath,
                    ZipExtractor& extractor)
        : check_(check), package_(package), archivePath_(archivePath), extractor_(extractor) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            Run();  // no second thread: checked before anything is unpacked
        }
    }
    ~ConcurrentCheck() { Wait(); }
    ConcurrentCheck(const ConcurrentCheck&) = delete;
    ConcurrentCheck& operator=(const ConcurrentCheck&) = delete;

    // Waits for the check; true when the package passed.
    bool Wait() {
        if (thread_.joinable()) thread_.join();
        return passed_;
    }
    const SString& Refusal() const { return refusal_; }

private:
    void Run() {
        try {
            passed_ = check_(package_, archivePath_, refusal_);
        } catch (...) {
            passed_ = false;
            refusal_.Assign("the check ran out of memory");
        }
        if (!passed_) extractor_.Stop();
    }

    const AsyncUnpacker::CheckFunction& check_;
    HANDLE package_;
    const char* archivePath_;
    ZipExtractor& extractor_;
    bool passed_ = false;
    SString refusal_;
    std::thread thread_;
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
    bool refused = false;
    if (!package.Valid()) {
        SString reason = LastErrorText();
        SString error;
        error.AppendFormat("AsyncUnpacker::Execute() cannot open %s: %s", archivePath_.Text(), reason.Text());
        result->SetSuccess(false);
        result->SetError(error.Text());
    } else {
        ReportingExtractor extractor(archivePath_.Text(), package.Get(), *maker_, *this);
        bool extracted = false;
        if (check_) {
            // The check and the unpacking run side by side; what was
            // unpacked counts only once the check has passed, and a refusal
            // takes it all away again.
            ConcurrentCheck check(check_, package.Get(), archivePath_.Text(), extractor);
            extracted = extractor.ExtractAll();
            if (!check.Wait()) {
                extractor.RemoveWritten();
                result->SetSuccess(false);
                result->SetError((SString("AsyncUnpacker::Execute() package refused: ") +
                                  check.Refusal().Text() + " (the package is deleted)").Text());
                refused = true;
            }
        } else {
            extracted = extractor.ExtractAll();
        }
        extractor.FlushProgress();
        if (refused) {
            // Told above.
        } else if (extracted) {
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
    if (refused) DeleteFileU(archivePath_.Text());
    WaitWhilePaused();
    result->Post();
}
