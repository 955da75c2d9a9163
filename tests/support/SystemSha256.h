#pragma once
#include <string>

// SHA-256 in lower-case hex by the system's own implementation (BCrypt), so
// that a test's expected hash does not come from the program's; "" when the
// system cannot hash.
std::string SystemSha256(const std::string& bytes);
