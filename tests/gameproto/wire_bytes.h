#pragma once
// Small helpers for the game-schema wire tests: bytes written as hex text, and
// messages built by full type name from protobuf text form.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>

namespace gameproto {

// "08 a6 ff 01" -> the bytes; blanks are ignored.
inline std::string Bytes(const std::string& hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex: " + hex);
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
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

// The bytes as lower-case hex pairs separated by blanks, for readable failures.
inline std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// A new, empty message of a generated type, e.g. "proto_dezhou.CProtoBestCard".
inline std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& full_name) {
    const google::protobuf::Descriptor* d =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
    if (d == nullptr) throw std::invalid_argument("no such message: " + full_name);
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// The message of that type read from text form, required fields allowed missing.
inline std::unique_ptr<google::protobuf::Message> FromText(const std::string& full_name,
                                                           const std::string& text) {
    auto m = NewMessage(full_name);
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    if (!parser.ParseFromString(text, m.get())) throw std::invalid_argument("bad text for " + full_name);
    return m;
}

}  // namespace gameproto
