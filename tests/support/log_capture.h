#pragma once
// Captures the lines written through glog while it is alive, for tests that
// check exact log texts.
#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace testenv {

struct LogLine {
    google::LogSeverity severity;
    std::string text;  // the message without glog's prefix
};

class LogCapture : public google::LogSink {
public:
    LogCapture();
    ~LogCapture() override;

    void send(google::LogSeverity severity, const char* full_filename, const char* base_filename, int line,
              const struct ::tm* tm_time, const char* message, size_t message_len) override;

    std::vector<LogLine> Lines() const;
    // True when some line of at least the given severity contains the text.
    bool Contains(const std::string& text, google::LogSeverity min_severity = google::GLOG_INFO) const;
    // Lines of exactly this severity.
    std::vector<std::string> At(google::LogSeverity severity) const;
    void Clear();

private:
    mutable std::mutex mu_;
    std::vector<LogLine> lines_;
};

}  // namespace testenv
