#pragma once
// Text and number conversions through string streams.
#include <cstdint>
#include <string>
#include <vector>

class Trans {
public:
    // One formatted read of the number: leading white space skipped, reading
    // stops at the first character that cannot continue it; no number (or a
    // null text) gives 0, a number out of range the nearest limit.
    static int32_t STOI(const char* text);
    static int32_t STOI(const std::string& text);
    static int64_t STOI64(const char* text);
    static int64_t STOI64(const std::string& text);
    static double STOF(const char* text);
    static double STOF(const std::string& text);

    // Default stream form (FTOS: at most six significant digits).
    static std::string ITOS(int32_t value);
    static std::string I64TOS(int64_t value);
    static std::string UTOS(uint32_t value);
    static std::string FTOS(double value);

    // Empties output, then appends each piece between separators; empty pieces
    // are kept, except after a separator at the very end.
    static void SPLITSTR(const std::string& text, std::vector<std::string>& output, char separator);

    // Erases every occurrence of key, searching on from each erased place.
    // An empty key changes nothing.
    static void DELKEY(std::string& text, const std::string& key);

private:
    Trans() = delete;
};
