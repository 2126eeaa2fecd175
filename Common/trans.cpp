/*
 * Number conversions run through ReadNumber and WriteNumber, each call with a string stream of its
 * own, so no stream state carries over to the next. A failed read shows only in the value
 * returned.
 */
#include "trans.h"

#include <sstream>

namespace {

template <typename T>
T ReadNumber(const std::string& text) {
    // An empty or blank text fails before anything is stored, so this initial 0 is the result.
    T value = 0;
    std::istringstream is(text);
    // On overflow the stream stores the type's nearest limit; on no number, 0.
    is >> value;
    return value;
}

template <typename T>
std::string WriteNumber(T value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

int32_t Trans::STOI(const char* text) { return text == nullptr ? 0 : ReadNumber<int32_t>(text); }
int32_t Trans::STOI(const std::string& text) { return ReadNumber<int32_t>(text); }
int64_t Trans::STOI64(const char* text) { return text == nullptr ? 0 : ReadNumber<int64_t>(text); }
int64_t Trans::STOI64(const std::string& text) { return ReadNumber<int64_t>(text); }
double Trans::STOF(const char* text) { return text == nullptr ? 0.0 : ReadNumber<double>(text); }
double Trans::STOF(const std::string& text) { return ReadNumber<double>(text); }

std::string Trans::ITOS(int32_t value) { return WriteNumber(value); }
std::string Trans::I64TOS(int64_t value) { return WriteNumber(value); }
std::string Trans::UTOS(uint32_t value) { return WriteNumber(value); }
std::string Trans::FTOS(double value) { return WriteNumber(value); }

// With ',' as separator, "a,,b," gives "a", "" and "b".
void Trans::SPLITSTR(const std::string& text, std::vector<std::string>& output, char separator) {
    output.clear();
    std::istringstream is(text);
    std::string piece;
    while (std::getline(is, piece, separator)) output.push_back(piece);
}

// A key formed by joining the text on both sides of an erased place can stay: erasing "ab" from
// "aabb" leaves "ab", as the search goes on from position 1.
void Trans::DELKEY(std::string& text, const std::string& key) {
    // An empty key would be found at the same place for ever.
    if (key.empty()) return;
    std::string::size_type pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) text.erase(pos, key.size());
}
