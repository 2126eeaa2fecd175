/*
 * Registers the object as a glog sink for its own lifetime, so messages logged meanwhile reach
 * send, which appends them to a list that the query methods read. One mutex guards that list,
 * since glog may call from whichever thread logs.
 */
#include "log_capture.h"

namespace testenv {

LogCapture::LogCapture() { google::AddLogSink(this); }

LogCapture::~LogCapture() { google::RemoveLogSink(this); }

void LogCapture::send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
                      const char* message, size_t message_len) {
    std::lock_guard<std::mutex> lock(mu_);
    // The text is bounded by message_len, not by a terminator.
    lines_.push_back({severity, std::string(message, message_len)});
}

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
}

bool LogCapture::Contains(const std::string& text, google::LogSeverity min_severity) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& l : lines_) {
        // Severities ascend from INFO to FATAL, so a WARNING minimum also accepts ERROR.
        if (l.severity >= min_severity && l.text.find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> LogCapture::At(google::LogSeverity severity) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.severity == severity) out.push_back(l.text);
    }
    return out;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
}

}  // namespace testenv
