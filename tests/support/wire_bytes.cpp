/*
 * Converts between hex text and bytes, writes length-delimited fields as hex, and makes protobuf
 * messages from their names. Sub takes and returns hex text, so one result can be the body of
 * another and FromHex decodes the whole once. FromText fills a message made by NewMessage, and
 * both throw std::invalid_argument on failure.
 */
#include "wire_bytes.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace wiretest {

std::string FromHex(const std::string& hex) {
    std::string out;
    // The first digit of a pair waits here, -1 meaning none. Blanks do not reset it, so "0 A" is
    // still the one byte 0x0A.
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

std::string ToHex(const std::string& bytes) {
    std::string out;
    char buf[4];
    // Read as unsigned, so that a byte such as 0xFF prints as FF and not as a sign-extended int.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

std::string Sub(const std::string& tag_hex, const std::string& body_hex) {
    size_t n = FromHex(body_hex).size();
    std::string len;
    char b[4];
    do {
        // Seven bits per byte, lowest first, with 0x80 set while more follow. A body of 300 bytes
        // gives 44 | 0x80 = AC, then 300 >> 7 = 02. The loop runs at least once, so an empty body
        // still gets its length 00.
        unsigned byte = n & 0x7F;
        n >>= 7;
        std::snprintf(b, sizeof b, "%02X ", byte | (n ? 0x80u : 0u));
        len += b;
    } while (n);
    return tag_hex + " " + len + body_hex;
}

std::string Bytes(const google::protobuf::MessageLite& m) {
    std::string out;
    m.SerializePartialToString(&out);
    return out;
}

std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& full_name) {
    const google::protobuf::Descriptor* d =
        google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(full_name);
    if (d == nullptr) throw std::invalid_argument("no message type " + full_name);
    const google::protobuf::Message* proto =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
    if (proto == nullptr) throw std::invalid_argument("no prototype for " + full_name);
    // The prototype belongs to the factory and is shared; New() makes the separate message that
    // the caller owns.
    return std::unique_ptr<google::protobuf::Message>(proto->New());
}

std::unique_ptr<google::protobuf::Message> FromText(const std::string& full_name, const std::string& text) {
    auto m = NewMessage(full_name);
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    if (!parser.ParseFromString(text, m.get())) {
        throw std::invalid_argument(full_name + ": bad text " + text);
    }
    return m;
}

}  // namespace wiretest
