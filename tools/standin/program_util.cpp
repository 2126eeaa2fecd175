/*
 * Reads a password file and turns termination signals into a plain blocking call for a program's
 * main function.
 */
#include "program_util.h"

#include <pthread.h>

#include <cstdio>

namespace standin {

bool ReadSecret(const std::string& path, std::string* secret) {
    // The caller's string keeps its earlier value here.
    if (path.empty()) return true;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    char buffer[512];
    size_t n = std::fread(buffer, 1, sizeof(buffer), f);
    std::fclose(f);
    secret->assign(buffer, n);
    while (!secret->empty() && (secret->back() == '\n' || secret->back() == '\r')) secret->pop_back();
    return true;
}

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // sigwait needs the signals blocked; left unblocked, their default action would end the
    // process.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

int StopSignals::Wait() {
    int sig = 0;
    sigwait(&signals_, &sig);
    return sig;
}

}  // namespace standin
