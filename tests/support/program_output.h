#pragma once
// Runs a program to its end and collects what it writes.
#include <string>
#include <vector>

namespace testenv {

// Runs argv (argv[0] the program's path) with its standard output in *out
// (and its standard error too with merge_stderr); the exit status, or -1
// when it could not be run or ended by a signal.
int RunProgram(const std::vector<std::string>& argv, std::string* out, bool merge_stderr = false);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace testenv
