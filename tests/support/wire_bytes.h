#pragma once
// Wire helpers of the protocol tests: bytes written as hex text, hex text of
// length-delimited fields, and messages made by their full names through the
// generated pool (which also proves the schema was registered at start-up).
#include <google/protobuf/message.h>
#include <google/protobuf/message_lite.h>

#include <memory>
#include <string>

namespace wiretest {

// "0A 04 08 03" -> the four bytes; blanks are ignored, digits of either case
// are read. Throws on any other character and on an odd number of digits.
std::string FromHex(const std::string& hex);

// Bytes as upper-case hex pairs separated by blanks, for readable failures.
std::string ToHex(const std::string& bytes);

// Hex of a length-delimited field: the tag as given, the body's length (a
// varint), the body.
std::string Sub(const std::string& tag_hex, const std::string& body_hex);

// What the message writes, whether its required fields are set or not.
std::string Bytes(const google::protobuf::MessageLite& m);

// A new, empty message of the given full name from the generated pool; throws
// when no linked schema declares it.
std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& full_name);

// The message of that full name read from text form, required fields allowed
// missing (as in the hall's error replies); throws on text it cannot read.
std::unique_ptr<google::protobuf::Message> FromText(const std::string& full_name, const std::string& text);

}  // namespace wiretest
