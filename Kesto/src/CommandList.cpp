/*
 * Renders the command table as text, one line per row. The table decides which ids are shown and
 * in what order; topics and handler names are looked up by id in a list included at build time, so
 * a listed name without a table row is left out.
 */
#include "CommandList.h"

#include <google/protobuf/descriptor.h>

#include <map>
#include <sstream>

#include "club.pb.h"
#include "common.pb.h"
#include "dezhou.pb.h"
#include "game_client.pb.h"
#include "koreahuapai.pb.h"

namespace {

struct CommandName {
    int id;
    const char* topic;
    const char* handler;
};

// Read from the handler files when the hall is built.
const CommandName kCommandNames[] = {
#include "command_names.inc"
};

// The value named emEpType_Client gives "Client". A name without the prefix is returned whole, and
// a number the enum does not define comes back as its digits.
std::string SourceName(int type) {
    const google::protobuf::EnumValueDescriptor* value =
        common::end_point_descriptor()->FindValueByNumber(type);
    if (value == nullptr) return std::to_string(type);
    const std::string prefix = "emEpType_";
    const std::string& name = value->name();
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

}  // namespace

std::string CommandListText(const HallEngine::CommandTable& table) {
    std::map<int, const CommandName*> names;
    // Where the list holds an id twice, emplace keeps the first entry. The pointers stay valid
    // because the array is static.
    for (const CommandName& name : kCommandNames) names.emplace(name.id, &name);
    std::ostringstream out;
    for (const auto& entry : table) {
        const HallEngine::msg_cb_t& row = entry.second;
        const auto name = names.find(entry.first);
        const bool named = name != names.end();
        out << entry.first << " " << (named ? name->second->topic : "?") << " "
            << (named ? name->second->handler : "?") << " "
            << (row.msg_ != nullptr ? row.msg_->GetDescriptor()->full_name() : std::string("-"))
            << (row.src_all_but_ ? " from all but " : " from ");
        for (std::size_t i = 0; i < row.src_types_.size(); ++i) {
            out << (i > 0 ? "," : "") << SourceName(row.src_types_[i]);
        }
        out << "\n";
    }
    return out.str();
}
