#pragma once
// Reads settings (attributes of the elements under the root) from an XML
// file, falling back to the global file that its GLOBAL element names.
#include <tinyxml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class Configure {
public:
    typedef std::map<std::string, std::string> key_value_type;
    typedef std::vector<key_value_type> KeySet_type;

    Configure();
    virtual ~Configure();
    Configure(const Configure&) = delete;
    Configure& operator=(const Configure&) = delete;

    // 0 on success; -1 the file cannot be read or parsed, -2 it has no root
    // element, -3 the global file it names cannot be read or parsed.
    int32_t Load(const std::string& xml_path);
    // Rereads both files and installs them only when all of it was read; then
    // calls the listeners registered before the call. Same codes as Load.
    int32_t Update();
    void RegisterListener(std::function<void()> listener);

    // Top-level element of the private document (of the global one only when
    // there is no private document), or null.
    TiXmlElement* GetElement(const std::string& element);

    // Attribute of a top-level element, private document first, then the
    // global one. T is std::string (the text as is), a number or bool.
    template <typename T>
    bool getConfig(const std::string& element, const std::string& attribute, T& value) {
        if (!privatecfg_) return false;
        if (getConfig(privatecfg_->RootElement(), element, attribute, value)) return true;
        if (!globalcfg_) return false;
        return getConfig(globalcfg_->RootElement(), element, attribute, value);
    }

    // Attribute of the first child element of parent with that name; no fallback.
    template <typename T>
    bool getConfig(const TiXmlElement* parent, const std::string& element, const std::string& attribute,
                   T& value) {
        if (parent == nullptr) return false;
        const TiXmlElement* e = parent->FirstChildElement(element.c_str());
        if (e == nullptr) return false;
        const char* text = e->Attribute(attribute.c_str());
        return text != nullptr && ReadValue(text, value);
    }

    // Appends the attributes of each child element of the element; false
    // when the element does not exist.
    bool getConfig(const std::string& element, KeySet_type& set);

private:
    static bool ReadValue(const char* text, std::string& value) {
        value = text;
        return true;
    }
    // The target changes only when the text reads as a T.
    template <typename T>
    static bool ReadValue(const char* text, T& value) {
        std::istringstream in(text);
        T v{};
        if (!(in >> v)) return false;
        value = v;
        return true;
    }

    std::string xml_path_;
    std::unique_ptr<TiXmlDocument> privatecfg_;
    std::unique_ptr<TiXmlDocument> globalcfg_;
    std::vector<std::function<void()>> listeners_;
};
