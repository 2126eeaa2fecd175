#pragma once
// The hall's process: logging, configuration, signals, PID file, the engine
// on its command table, and the I/O loop on the calling thread.
#include "HallEngine.h"

// Runs the hall until it is stopped; the process's exit status. program is
// the name handed to the logging library.
int RunHall(const char* program, const HallEngine::CommandTable& table);
