#pragma once
// Small XML configuration fixtures: a folder of the test's own, documents
// built element by element, and a Configure loaded from a written file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brenlox2/configure.h"
#include "test_env.h"

namespace cfgtest {

namespace fs = std::filesystem;

// One top-level element: attributes in order and the raw XML of its children.
struct Elem {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string children;
};

class Doc {
public:
    Doc& Set(const std::string& element, const std::string& attribute, const std::string& value) {
        Elem& e = Find(element);
        for (auto& a : e.attrs) {
            if (a.first == attribute) {
                a.second = value;
                return *this;
            }
        }
        e.attrs.emplace_back(attribute, value);
        return *this;
    }
    Doc& Erase(const std::string& element, const std::string& attribute) {
        for (Elem& e : elems_) {
            if (e.name != element) continue;
            for (auto it = e.attrs.begin(); it != e.attrs.end(); ++it) {
                if (it->first == attribute) {
                    e.attrs.erase(it);
                    break;
                }
            }
        }
        return *this;
    }
    Doc& EraseElement(const std::string& element) {
        for (auto it = elems_.begin(); it != elems_.end(); ++it) {
            if (it->name == element) {
                elems_.erase(it);
                break;
            }
        }
        return *this;
    }
    Doc& Children(const std::string& element, const std::string& xml) {
        Find(element).children = xml;
        return *this;
    }
    // An element with no attributes and no children, when it is not there yet.
    Doc& Add(const std::string& element) {
        Find(element);
        return *this;
    }
    std::string Xml() const {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
        for (const Elem& e : elems_) {
            out += "  <" + e.name;
            for (const auto& a : e.attrs) out += " " + a.first + "=\"" + a.second + "\"";
            if (e.children.empty()) {
                out += "/>\n";
            } else {
                out += ">\n" + e.children + "\n  </" + e.name + ">\n";
            }
        }
        return out + "</config>\n";
    }

private:
    Elem& Find(const std::string& element) {
        for (Elem& e : elems_) {
            if (e.name == element) return e;
        }
        elems_.push_back(Elem{element, {}, {}});
        return elems_.back();
    }
    std::vector<Elem> elems_;
};

// A folder of the test's own that is also the working directory while the
// test runs ("cfg.xml" is opened relative to it).
class CfgDir : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        dir_ = fs::temp_directory_path() / testenv::UniqueName("cfg");
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(old_cwd_, ec);
        fs::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    void Remove(const std::string& name) {
        std::error_code ec;
        fs::remove(dir_ / name, ec);
    }
    // A Configure loaded from a file written with this content.
    std::unique_ptr<Configure> Loaded(const std::string& xml, const std::string& global_xml = "") {
        std::string path = Write("reader.xml", xml);
        if (!global_xml.empty()) Write("reader_global.xml", global_xml);
        std::unique_ptr<Configure> cfg(new Configure);
        EXPECT_EQ(0, cfg->Load(path));
        return cfg;
    }

    fs::path old_cwd_;
    fs::path dir_;
};

}  // namespace cfgtest
