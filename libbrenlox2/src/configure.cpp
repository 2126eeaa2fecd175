/*
 * Reads an XML configuration file, plus a second one when the root has a GLOBAL element with a
 * PATH, and looks up children of the root for callers. Load remembers the path and fills the held
 * documents in place; Update reads the same path into fresh documents, swaps them in and then runs
 * the listeners. Elements returned by GetElement belong to the held document, so a later Load or
 * successful Update leaves such pointers dangling.
 */
#include "brenlox2/configure.h"

#include <glog/logging.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// The XML library sizes its buffer from the file's length, which a directory
// or a device does not have; only regular files are handed to it.
bool ReadDocument(TiXmlDocument* doc, const char* path) {
    std::error_code ec;
    // With ec given, a missing or unreadable path yields false instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) {
        // A document loaded before must not keep its old elements after a failed read.
        doc->Clear();
        return false;
    }
    return doc->LoadFile(path, TIXML_DEFAULT_ENCODING);
}

// PATH of the root's GLOBAL element, or null.
const char* GlobalPath(const TiXmlElement* root) {
    const TiXmlElement* global = root->FirstChildElement("GLOBAL");
    return global ? global->Attribute("PATH") : nullptr;
}

}  // namespace

Configure::Configure() {}

Configure::~Configure() {
    privatecfg_.reset();
    globalcfg_.reset();
    listeners_.clear();
}

int32_t Configure::Load(const std::string& xml_path) {
    xml_path_ = xml_path;
    if (!privatecfg_) privatecfg_ = std::make_unique<TiXmlDocument>();
    if (!ReadDocument(privatecfg_.get(), xml_path_.c_str())) {
        LOG(ERROR) << "Load. FAILED READ config.xml";
        return -1;
    }
    const TiXmlElement* root = privatecfg_->RootElement();
    if (root == nullptr) {
        LOG(ERROR) << "Load. FAILED READ config.xml.";
        return -2;
    }
    const char* global_path = GlobalPath(root);
    if (global_path == nullptr) return 0;
    // Copied first: the path lives in the private document.
    std::string path = global_path;
    if (!globalcfg_) globalcfg_ = std::make_unique<TiXmlDocument>();
    if (!ReadDocument(globalcfg_.get(), path.c_str())) {
        LOG(ERROR) << "ConfigMgr::update. FAILED READ GLOBAL CONFIG!";
        return -3;
    }
    return 0;
}

int32_t Configure::Update() {
    LOG(ERROR) << "Update " << xml_path_;
    std::unique_ptr<TiXmlDocument> private_doc(new TiXmlDocument);
    if (!ReadDocument(private_doc.get(), xml_path_.c_str())) {
        LOG(ERROR) << "Update. FAILED READ config.xml";
        return -1;
    }
    const TiXmlElement* root = private_doc->RootElement();
    if (root == nullptr) {
        LOG(ERROR) << "Load. FAILED READ config.xml.";
        return -2;
    }
    std::unique_ptr<TiXmlDocument> global_doc;
    // The path can be used uncopied here, since private_doc stays untouched while the global file
    // is read.
    if (const char* global_path = GlobalPath(root)) {
        global_doc = std::make_unique<TiXmlDocument>();
        if (!ReadDocument(global_doc.get(), global_path)) {
            LOG(ERROR) << "ConfigMgr::update. FAILED READ GLOBAL CONFIG!";
            return -3;
        }
    }
    // Reached only when every read succeeded, so a failed Update keeps the old settings and runs
    // no listener. Without a GLOBAL path the null global_doc drops the previous global document.
    privatecfg_ = std::move(private_doc);
    globalcfg_ = std::move(global_doc);
    // A copy: a listener may register listeners, which would move the list
    // (and the running listener) under the loop.
    const std::vector<std::function<void()>> listeners = listeners_;
    for (const auto& listener : listeners) listener();
    return 0;
}

void Configure::RegisterListener(std::function<void()> listener) {
    listeners_.push_back(std::move(listener));
}

// The global document serves only while no private one exists; an element missing from the private
// document is not searched for in the global one.
TiXmlElement* Configure::GetElement(const std::string& element) {
    TiXmlDocument* doc = privatecfg_ ? privatecfg_.get() : globalcfg_.get();
    if (doc == nullptr) return nullptr;
    TiXmlElement* root = doc->RootElement();
    if (root == nullptr) return nullptr;
    return root->FirstChildElement(element.c_str());
}

// Appends one entry per child element, holding its attributes: children <a k="1"/> and <b k="2"/>
// add {k:1} and {k:2}, their tag names being lost. The set is not cleared first, and an element
// without children still gives true.
bool Configure::getConfig(const std::string& element, KeySet_type& set) {
    const TiXmlElement* e = GetElement(element);
    if (e == nullptr) return false;
    for (const TiXmlElement* child = e->FirstChildElement(); child; child = child->NextSiblingElement()) {
        key_value_type kv;
        for (const TiXmlAttribute* a = child->FirstAttribute(); a; a = a->Next()) kv[a->Name()] = a->Value();
        set.push_back(std::move(kv));
    }
    return true;
}
