#include "SchemaFiles.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor_database.h>

#include <algorithm>

std::vector<std::string> RegisteredSchemaFiles() {
    // The pool lists no files of its own; the generated database behind it
    // holds each file that a generated file's initialiser added.
    std::vector<std::string> all;
    google::protobuf::DescriptorPool::internal_generated_database()->FindAllFileNames(&all);
    const google::protobuf::DescriptorPool* pool = google::protobuf::DescriptorPool::generated_pool();
    std::vector<std::string> names;
    for (const std::string& name : all) {
        if (name.rfind("google/protobuf/", 0) == 0) continue;
        if (pool->FindFileByName(name) != nullptr) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RegisteredSchemaFilesText() {
    std::string text;
    for (const std::string& name : RegisteredSchemaFiles()) {
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}
