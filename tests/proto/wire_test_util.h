#pragma once
// Helpers for the schema tests: bytes written as hex text, and messages made by
// their full names through the generated pool (which also proves the schema
// was registered at start-up).
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace wiretest {

// "0A 04 08 03" -> the four bytes; blanks are ignored.
inline std::string FromHex(const std::string& hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex: " + hex);
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex: " + hex);
    return out;
}

// Bytes as upper-case hex pairs separated by blanks, for readable failures.
inline std::string ToHex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// A new, empty message of the given full name from the generated pool; throws
// when no linked schema declares it.
inline std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& full_name) {
    const google::protobuf::Descriptor* d =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
    if (d == nullptr) throw std::invalid_argument("no message type " + full_name);
    const google::protobuf::Message* proto =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    if (proto == nullptr) throw std::invalid_argument("no prototype for " + full_name);
    return std::unique_ptr<google::protobuf::Message>(proto->New());
}

}  // namespace wiretest
