#pragma once
// What the handlers of stored records (room history, hands, replays, shares
// and collections) share: reading the game servers' blobs, checking the ids
// that clients send, finding a play type's log database, and error lines
// that a client cannot turn into a flood.
#include <google/protobuf/message.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brenlox2/log_throttle.h"

// Writes "(ERROR) op|text" unless the throttle holds it back; the count held
// back goes with the next line written.
void LogBounded(brenlox2::LogThrottle& throttle, const char* op, const std::string& text);

// Parses a stored blob into msg, replacing what it held. False, msg left
// empty, when it does not parse (damaged, or a required field missing):
// logged at ERROR with op and what, which names the blob. A step of cuttable
// work (LoopBaton::Step).
bool ParseStored(const std::string& blob, google::protobuf::Message* msg, const char* op,
                 const std::string& what);

// Whether text is an id as the stored records hold them: 1 to 20 decimal
// digits, nothing else.
bool IsDecimalId(const std::string& text);

// The leading decimal number of a text (white space and a sign before it
// allowed, anything after its digits ignored); 0 without digits or when the
// number does not fit in 64 bits.
int64_t LeadingId(const std::string& text);

// The log database of a play type's records; empty, logged with op, for a
// play type without one.
std::string PlayLogDbOf(int play_type, const char* op);

// A count for a reply's int32 field, held at the field's limits.
int32_t ClampInt32(int64_t value);

// The days before today that a request's window of limit_day days takes in
// (1 is today only); -1, no day at all, for 0 or less.
int WindowDays(int64_t limit_day);

// The pieces of a text cut at every ch: a ch at the very start is skipped,
// an empty piece between two neighbouring ch is kept, and the stretch after
// the last ch counts only when it is not empty.
std::vector<std::string> split(const std::string& str, char ch);
