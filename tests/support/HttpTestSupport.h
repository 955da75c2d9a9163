/*
 * Lets a test see how HttpClient drives its hooks. Each override of RecordingClient appends an
 * event name to a HookRecord and keeps what the hook was given, so the order of calls and their
 * data can be checked after a request.
 */
#pragma once
#include <string>
#include <vector>

#include "net/HttpClient.h"
#include "support/PauseRecorder.h"

// The hooks of a request as they were called, in order, with what they were
// given.
struct HookRecord {
    std::vector<std::string> events;
    std::string headers;
    std::string body;
    std::vector<int> pieces;
    std::string error;
};

class RecordingClient : public HttpClient {
public:
    RecordingClient(const char* url, HookRecord* record) : HttpClient(url), record_(record) {}
    void OnRequestSent() override { record_->events.push_back("sent"); }
    void OnHeaders(int status, const char* raw) override {
        record_->events.push_back("headers " + std::to_string(status));
        record_->headers = raw;
    }
    void OnData(const void* bytes, int length) override {
        // Consecutive data calls collapse into one "data" event, while pieces keeps the length of
        // each call. For example, chunks of 4096 and 100 bytes give one event and pieces {4096,
        // 100}. events must not be empty when data arrives.
        if (record_->events.back() != "data") record_->events.push_back("data");
        record_->body.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
        record_->pieces.push_back(length);
    }
    void OnError(const char* text) override {
        record_->events.push_back("error");
        record_->error = text;
    }
    void OnFinished() override { record_->events.push_back("finished"); }

private:
    // Not owned: the record must outlive the client.
    HookRecord* record_;
};
