#pragma once
// Reading rules shared by the configuration readers: scalar settings (an
// attribute of a top-level element, with the GLOBAL file as fallback) and the
// attributes of list entries (first file only).
#include <tinyxml.h>

#include <cstdint>
#include <string>

class Configure;

namespace cfgread {

// What a text gives as a 32-bit setting. A number stops at the first
// character that is not a digit ("12abc" is 12); leading blanks and a sign are
// taken.
enum class NumberText {
    kValid,
    kEmpty,       // the setting keeps its value
    kNoNumber,    // the setting becomes 0
    kOutOfRange,  // the setting becomes the nearest 32-bit limit
};
NumberText ParseInt32(const char* text, int32_t& value);

// A 32-bit scalar setting. The first file's text is taken when it is a valid
// number; otherwise its effect (see NumberText) applies and the GLOBAL file is
// asked. True when one of them gave a valid number. An invalid text is logged
// at ERROR.
bool ReadInt(Configure& cfg, const std::string& element, const std::string& attribute, int32_t& value);

// A text scalar setting, taken unchanged: the first file's attribute, else the
// GLOBAL file's. False (value untouched) when neither has it.
bool ReadText(Configure& cfg, const std::string& element, const std::string& attribute, std::string& value);

// An entry attribute read with strtol rules in base 10 (no digits give 0, the
// low 32 bits are kept). False and 0 when the attribute is absent.
bool EntryInt(const TiXmlElement* entry, const char* attribute, int32_t& value);
// An entry attribute's text. False and an empty text when it is absent.
bool EntryText(const TiXmlElement* entry, const char* attribute, std::string& value);

// Calls fn(entry, index) for each child element of a list element, in order,
// index counting from 1 (as log lines name entries).
template <class Fn>
void ForEachEntry(const TiXmlElement* list, Fn fn) {
    int index = 0;
    for (const TiXmlElement* entry = list->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        fn(entry, ++index);
    }
}

}  // namespace cfgread
