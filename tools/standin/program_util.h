#pragma once
// Pieces of the stand-in programs' main functions.
#include <signal.h>

#include <string>

namespace standin {

// A secret (a password) from a file, its trailing line ends removed. An empty
// path reads nothing and succeeds; false when the file cannot be read.
bool ReadSecret(const std::string& path, std::string* secret);

// SIGINT and SIGTERM, blocked from construction in the calling thread and the
// threads it starts later, so that they are taken by Wait and not by an I/O
// thread.
class StopSignals {
public:
    StopSignals();
    // Blocks until one of them comes; its number.
    int Wait();

private:
    sigset_t signals_;
};

}  // namespace standin
