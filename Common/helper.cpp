#include "helper.h"

#include <brenlox2/database.h>
#include <brenlox2/stream.h>
#include <errno.h>
#include <glog/logging.h>
#include <iconv.h>
#include <tinyxml.h>

#include <atomic>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "HallMessage.h"
#include "trans.h"

// ---- formatting

std::string Sprintf_(const char* format, va_list args) {
    // Most statements fit in the stack buffer and are formatted once.
    char small[4096];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof(small), format, args);
    if (n < 0) {
        va_end(again);
        LOG(ERROR) << "(ERROR) Sprintf|formatting failed, format:=" << format;
        return std::string();
    }
    if (static_cast<std::size_t>(n) > kSprintfMaxLength) {
        va_end(again);
        LOG(ERROR) << "(ERROR) Sprintf|text of " << n << " characters is longer than " << kSprintfMaxLength
                   << ", refused, format:=" << std::string(format).substr(0, 200);
        return std::string();
    }
    if (static_cast<std::size_t>(n) < sizeof(small)) {
        va_end(again);
        return std::string(small, n);
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string Sprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Sprintf_(format, args);
    va_end(args);
    return text;
}

// ---- escaping

namespace {

std::atomic<brenlox2::Database*> g_escape_db{nullptr};
std::atomic<EscapeDatabaseSource> g_escape_source{nullptr};

// The backslash form of a byte that must not stand bare in a quoted MySQL
// string, or 0 for a byte that may.
char EscapedForm(unsigned char c) {
    switch (c) {
        case 0:
            return '0';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\\':
            return '\\';
        case '\'':
            return '\'';
        case '"':
            return '"';
        case 032:
            return 'Z';
        default:
            return 0;
    }
}

// The escaping of mysql_escape_string, with one addition: a run of bytes of
// 0x80 and above that stands right before an escaped byte gets a backslash
// before each of its bytes. In multi-byte character sets (GBK, Big5, SJIS) a
// high byte followed by a backslash can read as one character, which would
// swallow the backslash that protects the next quote. The server reads a
// backslash before any other byte as that byte, so the stored bytes are the
// original ones in every ASCII-compatible character set.
std::string StandaloneEscape(const char* text, std::size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(length + length / 8 + 16);
    std::size_t i = 0;
    while (i < length) {
        if (p[i] < 0x80) {
            char form = EscapedForm(p[i]);
            if (form != 0) {
                out.push_back('\\');
                out.push_back(form);
            } else {
                out.push_back(static_cast<char>(p[i]));
            }
            ++i;
            continue;
        }
        std::size_t run_end = i;
        while (run_end < length && p[run_end] >= 0x80) ++run_end;
        bool guard = run_end < length && EscapedForm(p[run_end]) != 0;
        for (; i < run_end; ++i) {
            if (guard) out.push_back('\\');
            out.push_back(static_cast<char>(p[i]));
        }
    }
    return out;
}

}  // namespace

void SetEscapeDatabase(brenlox2::Database* db) {
    g_escape_source.store(nullptr);
    g_escape_db.store(db);
}

void SetEscapeDatabaseSource(EscapeDatabaseSource source) {
    g_escape_db.store(nullptr);
    g_escape_source.store(source);
}

std::string EscapeString(const char* text, std::size_t length) {
    if (text == nullptr || length == 0) return std::string();
    const EscapeDatabaseSource source = g_escape_source.load();
    brenlox2::Database* db = source != nullptr ? source() : g_escape_db.load();
    if (db != nullptr && length <= (ULONG_MAX - 1) / 2) {
        std::string out(2 * length + 1, '\0');
        unsigned long n = db->RealEscapeString(&out[0], text, static_cast<unsigned long>(length));
        // 0 means no connection (a non-empty text never escapes to nothing);
        // the largest value is the client's error result.
        if (n != 0 && n != static_cast<unsigned long>(-1) && n < out.size()) {
            out.resize(n);
            return out;
        }
    }
    return StandaloneEscape(text, length);
}

std::string EscapeString(const std::string& text) { return EscapeString(text.data(), text.size()); }

// ---- protobuf bytes

std::string ProtoToBinary(const Message& msg) {
    std::string bytes;
    msg.SerializePartialToString(&bytes);
    return bytes;
}

std::string ProtoToEscapeString(const Message& msg) { return EscapeString(ProtoToBinary(msg)); }

// ---- GBK to UTF-8

namespace {

// The reasons of a failed conversion, in GBK as the other display texts.
const char kReasonE2BIG[] = "errno:E2BGI\xa3\xa8OutBuf\xbf\xd5\xbc\xe4\xb2\xbb\xb9\xbb\xa3\xa9";
const char kReasonEILSEQ[] =
    "errno:EILSEQ\xa3\xa8InBuf\xb6\xe0\xd7\xd6\xbd\xda\xd0\xf2\xce\xde\xd0\xa7\xa3\xa9";
const char kReasonEINVAL[] =
    "errno:EINVAL\xa3\xa8\xd3\xd0\xb2\xd0\xc1\xf4\xb5\xc4\xd7\xd6\xbd\xda\xce\xb4\xd7\xaa\xbb\xbb\xa3\xa9";

}  // namespace

std::string GBKToUTF8(const std::string& gbk) {
    if (gbk.empty()) return std::string();
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own error value
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();

    std::size_t out_size = gbk.size() * 4;
    std::vector<char> out(out_size, '\0');
    char* in_ptr = const_cast<char*>(gbk.data());
    std::size_t in_left = gbk.size();
    char* out_ptr = out.data();
    std::size_t out_left = out_size;
    std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    int err = errno;
    iconv_close(cd);

    if (rc == static_cast<std::size_t>(-1)) {
        const char* reason = nullptr;
        if (err == E2BIG) {
            reason = kReasonE2BIG;
        } else if (err == EILSEQ) {
            reason = kReasonEILSEQ;
        } else if (err == EINVAL) {
            reason = kReasonEINVAL;
        }
        if (reason != nullptr) std::cout << reason << std::endl;
        return std::string();
    }
    std::size_t used = out_size - out_left;
    std::size_t len = strnlen(out.data(), used);
    return std::string(out.data(), len);
}

bool Utf8Length(const std::string& text, std::size_t* chars) {
    *chars = 0;
    if (text.empty()) return true;
    // Decoding to UTF-32 checks the text and gives 4 bytes per character.
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own error value
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> out(text.size() * 4);
    char* in_ptr = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || in_left != 0) return false;
    *chars = (out.size() - out_left) / 4;
    return true;
}

// ---- GUIDs

std::string GenGuid() {
    // Drawn from the system's entropy source for each call.
    boost::uuids::random_generator gen;
    return boost::uuids::to_string(gen());
}

// ---- dates and times

namespace {

std::string FormatLocal(int64_t ts, const char* format) {
    time_t t = static_cast<time_t>(ts);
    struct tm parts;
    if (localtime_r(&t, &parts) == nullptr) return std::string();
    char text[64];
    std::size_t n = strftime(text, sizeof(text), format, &parts);
    return std::string(text, n);
}

bool SameDate(const struct tm& a, const struct tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

bool LocalParts(int64_t ts, struct tm* parts) {
    time_t t = static_cast<time_t>(ts);
    return localtime_r(&t, parts) != nullptr;
}

}  // namespace

std::string GetOnedayDate(int64_t ts) { return FormatLocal(ts, "%F"); }

std::string GetDateTime(int64_t ts) { return FormatLocal(ts, "%F %T"); }

std::string CurrDatetime() { return FormatLocal(static_cast<int64_t>(time(nullptr)), "%F %T"); }

int64_t GetDayBeginTs(int64_t ts) {
    struct tm day;
    if (!LocalParts(ts, &day)) return ts;
    struct tm midnight = day;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    // Let mktime find whether daylight saving is in force at midnight: on the
    // days the clock changes it differs from the flag of the current time.
    midnight.tm_isdst = -1;
    time_t guess = mktime(&midnight);
    struct tm check;
    if (guess != static_cast<time_t>(-1) && LocalParts(guess, &check) && SameDate(check, day) &&
        check.tm_hour == 0 && check.tm_min == 0 && check.tm_sec == 0) {
        return static_cast<int64_t>(guess);
    }
    // Midnight does not exist (the clock jumps over it): the day begins at
    // its first second, found by bisection. No day is longer than 26 hours.
    int64_t before = ts - 26 * 3600;  // on an earlier date
    int64_t inside = ts;              // on the date
    while (inside - before > 1) {
        int64_t mid = before + (inside - before) / 2;
        struct tm parts;
        if (!LocalParts(mid, &parts)) return ts;
        if (SameDate(parts, day)) {
            inside = mid;
        } else {
            before = mid;
        }
    }
    return inside;
}

int64_t GetTodayBeginTs() { return GetDayBeginTs(static_cast<int64_t>(time(nullptr))); }

int32_t GetTodayTs(const std::string& hms) {
    std::vector<std::string> pieces;
    SPLITSTR(hms, pieces, ':');
    if (pieces.empty()) return 0;
    // 32-bit arithmetic that wraps: an absurd hour count such as 999999 must
    // not be a signed overflow.
    uint32_t ts = static_cast<uint32_t>(GetTodayBeginTs()) + 3600u * static_cast<uint32_t>(STOI(pieces[0]));
    if (pieces.size() >= 2) ts += 60u * static_cast<uint32_t>(STOI(pieces[1]));
    if (pieces.size() >= 3) ts += static_cast<uint32_t>(STOI(pieces[2]));
    return static_cast<int32_t>(ts);
}

// ---- conversions

int STOI(const std::string& text) { return Trans::STOI(text); }

void SPLITSTR(const std::string& text, std::vector<std::string>& output, char separator) {
    Trans::SPLITSTR(text, output, separator);
}

// ---- money

fund_type GetMinFundType(fund_type lhs, fund_type rhs) { return lhs < rhs ? lhs : rhs; }

fund_type GetMaxFundType(fund_type lhs, fund_type rhs) { return lhs > rhs ? lhs : rhs; }

namespace {

// Steps of a draw never go beyond 62 bits, the width of RandBetween's draw.
const int64_t kMaxSteps = (int64_t{1} << 62) - 1;

// From lower to upper (lower <= upper, upper - lower <= kMaxSteps), both
// included, drawn with rand(); equal bounds draw nothing.
int64_t RandBetween(int64_t lower, int64_t upper) {
    if (lower == upper) return lower;
    const int64_t span = upper - lower + 1;
    int64_t draw;
    if (span <= static_cast<int64_t>(RAND_MAX) + 1) {
        draw = rand() % span;
    } else {
        // Wider than one draw of rand(): two draws give 62 bits.
        const int64_t wide = (static_cast<int64_t>(rand()) << 31) | rand();
        draw = wide % span;
    }
    return lower + draw;
}

}  // namespace

fund_type RandFundType(fund_type min, fund_type max) {
    if (min == max) return min;
    if (min > max) std::swap(min, max);
    fund_type range = max - min;
    // A range of more than INT_MAX tenths does not fit an int: count in 64 bits.
    const double tenths = (range / fund_type(0.1)).GetValue();
    const int64_t steps = tenths < static_cast<double>(kMaxSteps) ? static_cast<int64_t>(tenths) : kMaxSteps;
    const int64_t k = RandBetween(0, steps);
    fund_type result = min;
    result += fund_type(static_cast<double>(k) * 0.1);
    return result;
}

int RandInt(int min, int max) {
    const int64_t lower = min < max ? min : max;
    const int64_t upper = min < max ? max : min;
    return static_cast<int>(RandBetween(lower, upper));
}

// ---- bare frames

bool ProtoToStream(int cmd, const Message& msg, brenlox2::Stream& frame) {
    frame.Reset(static_cast<int16_t>(static_cast<uint16_t>(cmd & 0xffff)));
    std::string bytes = ProtoToBinary(msg);
    frame.WriteBinary(bytes);
    frame.End();
    std::size_t expected = brenlox2::Stream::PACKET_HEADER_SIZE + 4 + bytes.size();
    if (frame.GetNativeStream()->GetSize() != expected) {
        LOG(ERROR) << "(ERROR) ProtoToStream|message too large for one frame, cmd:=" << cmd
                   << ", size:=" << expected;
        return false;
    }
    return true;
}

bool StreamToProto(brenlox2::Stream& frame, Message& msg) {
    std::string bytes;
    // A frame that is cut short must not read as an empty message.
    if (!HallMessage::ReadPart(frame, &bytes)) return false;
    return msg.ParseFromString(bytes);
}

// ---- XML

int64_t getAttribute(const TiXmlElement* element, const char* name) {
    if (element == nullptr) return 0;
    const char* text = element->Attribute(name);
    if (text == nullptr) text = "0";
    return static_cast<int64_t>(strtoll(text, nullptr, 10));
}

// ---- printers

std::ostream& operator<<(std::ostream& os, const std::set<int>& values) {
    os << " [ ";
    for (int v : values) os << v << ", ";
    os << " ]";
    return os;
}

std::ostream& operator<<(std::ostream& os, const std::vector<int>& values) {
    os << " [ ";
    for (int v : values) os << v << ", ";
    os << " ]";
    return os;
}
