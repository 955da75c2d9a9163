#pragma once

// The order of product versions as the update server reads the installed
// version it is sent: dot-separated decimal numbers compared part by part,
// trailing zero parts not counting ("2.9.3" < "2.10", "2.10" == "2.10.0").
// A version that is not all numbers has no order: it is only equal to the
// same text.
// Plain text code without the system's headers.

// True when both versions are numbers and version comes before other.
bool IsOlderVersion(const char* version, const char* other);
