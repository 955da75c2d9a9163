// The simulated transport of -httpindex: the request is answered from local
// files listed in an index, through the same hooks and at a pace like a slow
// network's.
#include <algorithm>

#include "base/Clock.h"
#include "base/SFile.h"
#include "net/HttpClient.h"
#include "net/HttpIndex.h"

namespace {

// The body reaches OnData in pieces of this many bytes: a 120000-byte body comes as 50000, 50000
// and 20000.
const size_t kSimulatedChunk = 50000;
// Pauses passed to ClockSleep after the sent and header stages and after each piece.
const unsigned kStagePause = 500;
const unsigned kChunkPause = 50;

}  // namespace

void HttpClient::ExecuteFromIndex() {
    SString failure;
    SFile index(indexFile_.Text());
    if (!index.Load()) {
        failure.AppendFormat("f.Load(%s) failed", indexFile_.Text());
    } else {
        SString text;
        index.GetDataAsString(text);
        SString bodyPath;
        if (!FindIndexedBody(text.Text(), url_.Text(), bodyPath)) {
            failure.AppendFormat("URL not found in %s: %s", indexFile_.Text(), url_.Text());
        } else {
            SFile body(bodyPath.Text());
            if (!body.Load()) {
                failure.AppendFormat("f.Load(%s) failed", body.Path().Text());
            } else {
                OnRequestSent();
                ClockSleep(kStagePause);

                SString headerText("");
                // Headers come from a file named like the body with ".http" appended; without it
                // OnHeaders gets "" with status 200.
                SFile headers((body.Path() + ".http").Text());
                if (headers.Load()) headers.GetDataAsString(headerText);
                OnHeaders(200, headerText.Text());
                ClockSleep(kStagePause);

                const char* data = body.Data();
                const size_t length = body.DataLength();
                // stopTransfer_ is checked before each piece, so a stop ends delivery after the
                // current piece.
                for (size_t offset = 0; offset < length && !stopTransfer_;) {
                    size_t count = std::min(kSimulatedChunk, length - offset);
                    OnData(data + offset, static_cast<int>(count));
                    offset += count;
                    ClockSleep(kChunkPause);
                }
            }
        }
    }
    // Any failure reaches OnError first; OnFinished runs in every case.
    if (!failure.IsEmpty()) OnError(failure.Text());
    OnFinished();
}
