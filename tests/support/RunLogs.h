#pragma once
#include <initializer_list>
#include <string>

// The program's run logs ("Install.log", "Update.log", ...) in its data
// folder, and what the end-to-end tests look for in them.
namespace e2e {

std::string RunLogPath(const char* name);
// The log's text; "" when there is none.
std::string RunLog(const char* name);
void ForgetRunLogs(std::initializer_list<const char*> names);
// Both phases of a run write one log, and each ends its part with
// "[Terminate]": true once two are there, false when they were not within
// the limit. Handles the test's own window messages while it waits.
bool BothPhasesEnded(const char* name, int timeoutMs = 180000);

// The resume counter "RebootRequired" of the client's runtime key, or
// kAbsent when there is none; the RunOnce value of the resume, or
// "<absent>".
const int kAbsent = -100;
int RebootCounter();
std::string ResumeEntry();

}  // namespace e2e

bool Contains(const std::string& text, const std::string& part);
int CountOf(const std::string& text, const std::string& part);
// The first line of text that starts with prefix, without its line break;
// "" when there is none.
std::string LineStartingWith(const std::string& text, const std::string& prefix);
