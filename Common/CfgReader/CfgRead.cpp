/*
 * Turns attribute texts into settings, strictly for scalar settings and leniently for list
 * entries. ReadInt tries the first file through Take and asks getConfig when that text is absent
 * or not a valid number. A scalar found in neither file leaves the caller's default alone, whereas
 * EntryInt and EntryText overwrite their output even when the attribute is absent.
 */
#include "CfgReader/CfgRead.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <limits>

#include "brenlox2/configure.h"
#include "brenlox2/string_wrapper.h"

namespace cfgread {

namespace {

// Read through Configure::getConfig, it fails for any text that is not a
// valid number, so that the lookup goes on to the GLOBAL file.
struct StrictInt32 {
    int32_t value = 0;
};

// Takes the rest of the stream unchanged, blanks included, so that ParseInt32 judges the whole
// text; failbit is how a refusal reaches the code that extracts.
std::istream& operator>>(std::istream& in, StrictInt32& number) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (ParseInt32(text.c_str(), number.value) != NumberText::kValid) in.setstate(std::ios::failbit);
    return in;
}

// Applies a text to the setting; true when it was a valid number.
bool Take(const std::string& element, const std::string& attribute, const char* text, int32_t& value) {
    NumberText kind = ParseInt32(text, value);
    if (kind == NumberText::kValid) return true;
    LOG(ERROR) << "(ERROR) ReadInt|invalid number " << element << "/" << attribute << ":=\"" << text << "\"";
    return false;
}

}  // namespace

NumberText ParseInt32(const char* text, int32_t& value) {
    if (text == nullptr || *text == '\0') return NumberText::kEmpty;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    long long number = std::strtoll(text, &end, 10);
    if (end == text) {
        value = 0;
        return NumberText::kNoNumber;
    }
    // ERANGE catches what exceeds 64 bits, the comparisons what exceeds 32: "3000000000" parses
    // well, yet becomes 2147483647 and kOutOfRange.
    if (errno == ERANGE || number > std::numeric_limits<int32_t>::max() ||
        number < std::numeric_limits<int32_t>::min()) {
        value = number < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        return NumberText::kOutOfRange;
    }
    value = static_cast<int32_t>(number);
    return NumberText::kValid;
}

bool ReadInt(Configure& cfg, const std::string& element, const std::string& attribute, int32_t& value) {
    const TiXmlElement* own = cfg.GetElement(element);
    const char* text = own != nullptr ? own->Attribute(attribute.c_str()) : nullptr;
    if (text != nullptr) {
        if (Take(element, attribute, text, value)) return true;
        // A separate variable keeps what Take has already done to value: with "abc" in the first
        // file and no valid number elsewhere, value is 0 and the result false.
        StrictInt32 fallback;
        if (!cfg.getConfig(element, attribute, fallback)) return false;
        value = fallback.value;
        return true;
    }
    // Absent from the first file: whatever getConfig finds is the GLOBAL file's.
    std::string fallback_text;
    // Fetched as text rather than as a number, so that Take can log a text it refuses.
    if (!cfg.getConfig(element, attribute, fallback_text)) return false;
    return Take(element, attribute, fallback_text.c_str(), value);
}

bool ReadText(Configure& cfg, const std::string& element, const std::string& attribute, std::string& value) {
    return cfg.getConfig(element, attribute, value);
}

bool EntryInt(const TiXmlElement* entry, const char* attribute, int32_t& value) {
    const char* text = entry != nullptr ? entry->Attribute(attribute) : nullptr;
    if (text == nullptr) {
        value = 0;
        return false;
    }
    value = brenlox2::atoi_s(text, 0);
    return true;
}

bool EntryText(const TiXmlElement* entry, const char* attribute, std::string& value) {
    const char* text = entry != nullptr ? entry->Attribute(attribute) : nullptr;
    value = text != nullptr ? text : "";
    return text != nullptr;
}

}  // namespace cfgread
