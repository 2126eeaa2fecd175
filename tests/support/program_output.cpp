/*
 * Runs a program through the shell, gathers its output until the pipe closes, and splits text into
 * lines.
 */
#include "program_output.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace testenv {

namespace {

std::string ShellQuoted(const std::string& arg) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
    // quote and reopens them: a'b becomes 'a'\''b'.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* out, bool merge_stderr) {
    std::string command;
    for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + ShellQuoted(arg);
    // Added after the quoting, so the shell reads it as a redirection and not as an argument.
    if (merge_stderr) command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    out->clear();
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out->append(buffer, n);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace testenv
