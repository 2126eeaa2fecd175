#pragma once
// Helpers shared by the servers: SQL text formatting and escaping, protobuf
// bytes, GBK to UTF-8, GUIDs, local dates and day boundaries, money helpers,
// container printers and XML attributes.
//
// Every text comes back as a string of the caller's own: a helper's next
// call never changes a text it returned before.
#include <google/protobuf/message.h>

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "decimal_double.h"

class TiXmlElement;

namespace brenlox2 {
class Database;
class Stream;
}  // namespace brenlox2

typedef google::protobuf::Message Message;

// Longest text Sprintf gives back, in characters.
const std::size_t kSprintfMaxLength = 204799;

// printf-style formatting. A formatting failure, or a text longer than
// kSprintfMaxLength, is logged at ERROR and gives an empty text: an SQL
// statement is never cut short.
std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Sprintf_(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Escapes text (every byte, NULs included) for a single-quoted MySQL string.
// With a connected database set by SetEscapeDatabase the escaping follows that
// connection's character set; otherwise a standalone escaping is used that is
// safe whatever the character set of the connection that runs the statement.
std::string EscapeString(const std::string& text);
std::string EscapeString(const char* text, std::size_t length);
// The connection whose character set EscapeString follows; null detaches.
// The database must outlive its use here.
void SetEscapeDatabase(brenlox2::Database* db);
// Instead, a function giving the connection of the calling thread's work:
// escaping must not use a connection that another thread may be reopening.
using EscapeDatabaseSource = brenlox2::Database* (*)();
void SetEscapeDatabaseSource(EscapeDatabaseSource source);

// The message's binary form (required fields are not checked).
std::string ProtoToBinary(const Message& msg);
// The binary form escaped as by EscapeString, to go between single quotes.
std::string ProtoToEscapeString(const Message& msg);

// GB18030 (which contains GBK) to UTF-8; empty on failure. The result ends at
// the first NUL. A failure for E2BIG, EILSEQ or EINVAL prints its reason
// (GBK text) on standard output.
std::string GBKToUTF8(const std::string& gbk);
// The characters of a UTF-8 text, as a MySQL utf8mb4 column counts them;
// false for a text that is not valid UTF-8.
bool Utf8Length(const std::string& text, std::size_t* chars);

// A random version-4 UUID: 36 lower-case characters.
std::string GenGuid();

// Local date "%F" of the time.
std::string GetOnedayDate(int64_t ts);
// Local midnight of today, as Unix time.
int64_t GetTodayBeginTs();
// Unix time of the first second of the local day that holds ts (its
// midnight, or the first second after a midnight that a clock change skips).
int64_t GetDayBeginTs(int64_t ts);
// Local date and time "%F %T" of now.
std::string CurrDatetime();
// Local date and time "%F %T" of the time.
std::string GetDateTime(int64_t ts);
// Today's midnight plus the hours, minutes and seconds of a text such as
// "8:30:15"; an empty text gives 0 and a piece without a number counts 0.
int32_t GetTodayTs(const std::string& hms);

// As Trans::STOI and Trans::SPLITSTR.
int STOI(const std::string& text);
void SPLITSTR(const std::string& text, std::vector<std::string>& output, char separator);

fund_type GetMinFundType(fund_type lhs, fund_type rhs);
fund_type GetMaxFundType(fund_type lhs, fund_type rhs);
// One of the tenths from min to max, both included.
fund_type RandFundType(fund_type min, fund_type max);
// From min to max, both included, drawn with rand().
int RandInt(int min, int max);

// A bare frame of one message without a routing head: resets frame with the
// command, writes the length-prefixed message and ends it. False (logged at
// ERROR) when the message does not fit in one frame; the frame must not be sent.
bool ProtoToStream(int cmd, const Message& msg, brenlox2::Stream& frame);
// Parses the next length-prefixed byte string of the frame into msg; false
// when the frame holds no whole byte string there or it does not parse.
bool StreamToProto(brenlox2::Stream& frame, Message& msg);

// The attribute read as a 64-bit decimal (strtoll rules); 0 for a null
// element, a missing attribute or a text without digits.
int64_t getAttribute(const TiXmlElement* element, const char* name);

// " [ " then each element followed by ", " then " ]".
std::ostream& operator<<(std::ostream& os, const std::set<int>& values);
std::ostream& operator<<(std::ostream& os, const std::vector<int>& values);

template <typename T>
std::ostream& operator<<(std::ostream& os, const std::vector<T>& values) {
    os << " [ ";
    for (const T& v : values) os << v << ", ";
    os << " ]";
    return os;
}
