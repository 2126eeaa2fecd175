#pragma once
// Small string helpers: tolerant number parsing, splitting, byte dumps.
#include <cstddef>
#include <string>
#include <vector>

namespace brenlox2 {

// Decimal text to int as strtol reads it (junk after the digits ignored, no
// digits give 0), keeping the low 32 bits; an empty text gives the default.
int atoi_s(const std::string& text, int default_value);
// The same (an empty text counts as 0), clamped to [lower, upper], the lower
// bound tested first.
int atoi_s(const std::string& text, int lower, int upper);

// The text without blanks, tabs, line feeds, vertical tabs, form feeds and carriage returns.
const std::string remove_space(const std::string& text);

// Appends the non-empty pieces between any of the delimiter characters, each
// with its white space removed; the output is not cleared first.
void SplitString(const std::string& text, const char* delimiters, std::vector<std::string>& output);

// The bytes as a string (NUL bytes included); returns output.
std::string& toString(const std::vector<char>& bytes, std::string& output);
// Output becomes exactly the length bytes of data; returns &output.
std::vector<char>* toVector(const char* data, size_t length, std::vector<char>& output);

// Each byte as two upper-case hex digits and a blank: "abc" -> "61 62 63 ".
std::string Bin2Hex(const std::string& bytes);
// Bin2Hex of at most the first limit bytes.
std::string FormatOutput(const std::string& bytes, size_t limit);

}  // namespace brenlox2
