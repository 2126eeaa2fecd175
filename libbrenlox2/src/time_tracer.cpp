/*
 * Measures how long a scope takes: a tracer notes the wall-clock time when constructed and reports
 * the span from its destructor. TimeTracer hands the span to a helper, which holds a limit in
 * microseconds and can gather extra text while the scope runs. TimeTracerV2 decides and logs by
 * itself, with a limit in seconds.
 */
#include "brenlox2/time_tracer.h"

#include <glog/logging.h>

#include <iomanip>
#include <memory>

namespace brenlox2 {

namespace {

std::chrono::microseconds SpanSince(std::chrono::system_clock::time_point start) {
    // duration_cast truncates toward zero; the wall clock may go back, giving a negative span.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - start);
}

// Microseconds as seconds with six decimals: 1500 -> 0.001500.
std::string SecondsText(int64_t micros) {
    bool negative = micros < 0;
    // Through unsigned so that the smallest value has a magnitude too.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
    std::string digits = std::to_string(magnitude);
    // Seven digits leave one in front of the point: 1500 is padded to 0001500 and becomes
    // 0.001500.
    if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
    digits.insert(digits.size() - 6, 1, '.');
    return negative ? "-" + digits : digits;
}

}  // namespace

SimpleDumpHelper::SimpleDumpHelper(const std::string& tag, int32_t alarm_upper_limited)
    : tag_(tag), alarm_upper_limited_(alarm_upper_limited) {}

SimpleDumpHelper::~SimpleDumpHelper() = default;

std::stringstream& SimpleDumpHelper::stream() {
    // Created on first use, so dump adds the extra part only if someone asked for the stream.
    if (!stream_) stream_ = std::make_unique<std::stringstream>();
    return *stream_;
}

void SimpleDumpHelper::dump(std::chrono::microseconds span) {
    // The limit itself is still silent: with a limit of 1000, a span of 1000 is dropped and 1001
    // is logged.
    if (span.count() <= alarm_upper_limited_) return;
    std::string line = "TIME_TRACE name=" + tag_ + ", Span=" + SecondsText(span.count());
    if (stream_) line += ", " + stream_->str();
    LOG(INFO) << line;
}

TimeTracer::TimeTracer(DumpHelper* helper) : helper_(helper), timer_(std::chrono::system_clock::now()) {
    if (!helper_) LOG(ERROR) << "TimeTracer without a reporter: its span is not reported";
}

TimeTracer::~TimeTracer() {
    if (helper_) helper_->dump(SpanSince(timer_));
}

TimeTracerV2::TimeTracerV2(const std::string& ext_log, float max_time)
    : ext_log_(ext_log), begin_time_(std::chrono::system_clock::now()), max_time_(max_time) {}

TimeTracerV2::TimeTracerV2(Label label, float max_time)
    : label_(std::move(label)), begin_time_(std::chrono::system_clock::now()), max_time_(max_time) {}

TimeTracerV2::~TimeTracerV2() {
    const std::chrono::microseconds span = SpanSince(begin_time_);
    if (label_) {
        Report(span, max_time_, label_);
    } else {
        Report(span, max_time_, ext_log_);
    }
}

// A max_time of 0.5 gives 500000, so a span of 500000 microseconds passes quietly and 500001 is
// reported. Beyond 16777216 microseconds, about 17 seconds, a float no longer holds every whole
// count, so spans near the limit may round onto it.
bool TimeTracerV2::Exceeds(std::chrono::microseconds span, float max_time) {
    // Single precision on purpose: the threshold is a float of seconds.
    return static_cast<float>(span.count()) > 1000000.0f * max_time;
}

void TimeTracerV2::Log(std::chrono::microseconds span, const std::string& ext_log) {
    std::ostringstream os;
    os << "(TIME_TRACER_V2 cost:" << std::fixed << std::setprecision(6)
       << static_cast<double>(span.count()) / 1000000.0 << "S)" << ext_log;
    LOG(ERROR) << os.str();
}

void TimeTracerV2::Report(std::chrono::microseconds span, float max_time, const std::string& ext_log) {
    if (Exceeds(span, max_time)) Log(span, ext_log);
}

void TimeTracerV2::Report(std::chrono::microseconds span, float max_time, const Label& label) {
    // Tested before the label is called, so its text is built only for a span that gets logged.
    if (!Exceeds(span, max_time)) return;
    Log(span, label ? label() : std::string());
}

}  // namespace brenlox2
