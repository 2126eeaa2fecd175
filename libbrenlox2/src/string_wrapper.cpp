/*
 * Converts text to numbers, splits it into pieces, and turns raw bytes into vectors, strings or
 * hex text. The functions keep no state between calls.
 */
#include "brenlox2/string_wrapper.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brenlox2 {

namespace {

// Parsing stops at the first character that is no digit: "12abc" gives 12 and "abc" gives 0. With
// a 64-bit long, "4294967297" becomes 1.
int ToInt(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    // Keep the low 32 bits, as a plain narrowing would.
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
}

// The POSIX-locale white space, whatever locale the process runs in.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void AppendHex(std::string& out, const std::string& bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // Without the unsigned cast, a byte of 0x80 or more could become a negative index. 0x4A
        // comes out as "4A ", three characters, trailing space included.
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        out += ' ';
    }
}

}  // namespace

int atoi_s(const std::string& text, int default_value) {
    if (text.empty()) return default_value;
    return ToInt(text);
}

// Empty text counts as 0 and is then clamped, so with a range of 5 to 10 it gives 5.
int atoi_s(const std::string& text, int lower, int upper) {
    int v = text.empty() ? 0 : ToInt(text);
    if (v < lower) return lower;
    if (v > upper) return upper;
    return v;
}

const std::string remove_space(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c)) out += c;
    }
    return out;
}

void SplitString(const std::string& text, const char* delimiters, std::vector<std::string>& output) {
    const std::string delims = delimiters ? delimiters : "";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(delims, start);
        if (end == std::string::npos) end = text.size();
        // Appends to what output already holds. "a,,b" split at commas gives two pieces, but a
        // piece of nothing but spaces is added as an empty string.
        if (end > start) output.push_back(remove_space(text.substr(start, end - start)));
        start = end + 1;
    }
}

std::string& toString(const std::vector<char>& bytes, std::string& output) {
    output.assign(bytes.begin(), bytes.end());
    return output;
}

std::vector<char>* toVector(const char* data, size_t length, std::vector<char>& output) {
    output.resize(length);
    if (length > 0) std::memcpy(output.data(), data, length);
    return &output;
}

std::string Bin2Hex(const std::string& bytes) {
    std::string out;
    AppendHex(out, bytes, bytes.size());
    return out;
}

std::string FormatOutput(const std::string& bytes, size_t limit) {
    std::string out;
    AppendHex(out, bytes, limit < bytes.size() ? limit : bytes.size());
    return out;
}

}  // namespace brenlox2
