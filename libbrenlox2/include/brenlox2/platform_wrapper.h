#pragma once
// Thin wrappers over the operating-system calls that the servers use.
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace brenlox2 {
namespace os {

typedef pid_t pid_type;
typedef pid_t tid_type;
typedef void (*SignalHandler_type)(int);

pid_type getpid();
// Kernel id of the calling thread (not the pthread handle).
tid_type gettid();
// The previous handler, or SIG_ERR.
SignalHandler_type Signal(int signum, SignalHandler_type handler);
// The tm passed in, or null.
struct tm* localtime_r(const time_t* t, struct tm* result);
// Fills the caller's buffer; null when the path does not fit or cannot be read.
char* GetCurrentDirectory(char* buf, size_t size);

}  // namespace os
}  // namespace brenlox2
