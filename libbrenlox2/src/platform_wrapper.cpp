/*
 * Forwards process and thread ids, signal handlers, local time and the working directory to the
 * POSIX or Linux call, passing failure results such as a null pointer straight back.
 */
#include "brenlox2/platform_wrapper.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace brenlox2 {
namespace os {

pid_type getpid() { return ::getpid(); }

tid_type gettid() { return static_cast<tid_type>(::syscall(SYS_gettid)); }

SignalHandler_type Signal(int signum, SignalHandler_type handler) { return ::signal(signum, handler); }

struct tm* localtime_r(const time_t* t, struct tm* result) {
    return ::localtime_r(t, result);
}

char* GetCurrentDirectory(char* buf, size_t size) { return ::getcwd(buf, size); }

}  // namespace os
}  // namespace brenlox2
