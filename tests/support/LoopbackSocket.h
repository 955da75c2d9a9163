#pragma once

#include <cstdint>
#include <string>

// Connections of a test to the Linux servers it starts on 127.0.0.1. Under
// Wine a Linux program runs detached from the Windows program that starts
// it: a connection held open by the test is what ties the server's life to
// the test's (the server ends when it closes).
namespace loopback {

// A connected socket, or 0 when the port did not accept.
uintptr_t Connect(int port);
void Close(uintptr_t socket);
// Sends "GET /hold" on the connection and waits for the first bytes of the
// answer, so that the server is known to hold it.
bool Hold(uintptr_t socket);
// One request (its whole text) on a new connection; the answer's bytes up
// to the server's close, "" when it could not be sent.
std::string Exchange(int port, const std::string& request);

}  // namespace loopback
