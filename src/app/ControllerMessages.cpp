#include "app/ControllerMessages.h"

#include <new>

#include "app/Controller.h"

namespace {

class UnpackResultMessage : public UnpackResult {
public:
    int Handle() override {
        TheController().OnClientUnpackResult(Success(), Error().Text(), Folder().Text());
        return Release();
    }
};

}  // namespace

MessageObject* UnpackMaker::Count(int files) { return new (std::nothrow) CountMessage(files); }

MessageObject* UnpackMaker::Progress(const char* detail, int percentage) {
    return new (std::nothrow) ProgressMessage("UnpackUpdate", detail, percentage);
}

UnpackResult* UnpackMaker::Result() { return new (std::nothrow) UnpackResultMessage(); }
