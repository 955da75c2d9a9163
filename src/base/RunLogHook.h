#pragma once

// The run log as the foundation sees it. The foundation writes the few lines
// it owns (a refused or failed deletion) through this hook; the application's
// run log installs itself as the writer, so the foundation never depends on it.
using RunLogWriter = void (*)(const char* context, const char* text, const char* detail);

void SetRunLogWriter(RunLogWriter writer);
// Writes one run-log line; without an installed writer the line is dropped.
void WriteRunLog(const char* context, const char* text, const char* detail);
