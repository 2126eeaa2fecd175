#pragma once
// Scope timers: a tracer takes the wall-clock time when a block starts and
// writes one log line when the block took longer than a threshold.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace brenlox2 {

// Receives the span that a TimeTracer measured.
class DumpHelper {
public:
    virtual ~DumpHelper() {}
    virtual void dump(std::chrono::microseconds span) = 0;
};

// Logs the span at INFO when it is greater than a limit in microseconds,
// followed by whatever the caller wrote into stream() meanwhile.
class SimpleDumpHelper : public DumpHelper {
public:
    SimpleDumpHelper(const std::string& tag, int32_t alarm_upper_limited);
    ~SimpleDumpHelper() override;
    SimpleDumpHelper(const SimpleDumpHelper&) = delete;
    SimpleDumpHelper& operator=(const SimpleDumpHelper&) = delete;

    // Extra text for the report; created on the first call.
    std::stringstream& stream();
    void dump(std::chrono::microseconds span) override;

private:
    std::string tag_;
    const int64_t alarm_upper_limited_;
    std::unique_ptr<std::stringstream> stream_;
};

// Owns its reporter and hands it the span of its own lifetime.
class TimeTracer {
public:
    static constexpr int64_t SECOND = 1000000;
    static constexpr int64_t MILLISECOND = 1000;
    static constexpr int64_t MICROSECOND = 1;

    explicit TimeTracer(DumpHelper* helper);
    ~TimeTracer();
    TimeTracer(const TimeTracer&) = delete;
    TimeTracer& operator=(const TimeTracer&) = delete;

private:
    std::unique_ptr<DumpHelper> helper_;
    std::chrono::system_clock::time_point timer_;
};

// Logs at ERROR when its lifetime exceeded max_time seconds.
class TimeTracerV2 {
public:
    // Builds the label text when it is needed, and only then.
    using Label = std::function<std::string()>;

    TimeTracerV2(const std::string& ext_log, float max_time);
    // The label is built only when the span is reported, so a block that
    // stays under the limit formats nothing. A callable that captures no more
    // than two pointers' worth (references, a few ints) is not allocated either.
    TimeTracerV2(Label label, float max_time);
    ~TimeTracerV2();
    TimeTracerV2(const TimeTracerV2&) = delete;
    TimeTracerV2& operator=(const TimeTracerV2&) = delete;

    // The report of the destructor for a given span.
    static void Report(std::chrono::microseconds span, float max_time, const std::string& ext_log);
    static void Report(std::chrono::microseconds span, float max_time, const Label& label);

private:
    static bool Exceeds(std::chrono::microseconds span, float max_time);
    static void Log(std::chrono::microseconds span, const std::string& ext_log);

    std::string ext_log_;
    Label label_;
    std::chrono::system_clock::time_point begin_time_;
    float max_time_;
};

}  // namespace brenlox2
