/*
 * Loads the play types with their log databases, a few scalar settings and the contests, and
 * serves lookups from them. Read gathers everything in a Tables value without touching the object,
 * and Apply then moves it into the members; LoadCfg joins the two and refuses an empty play-type
 * table in between. The lookups by type return copies, which stay good after a later load.
 */
#include "CfgReader/PlayTypeCfgReader.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <stdexcept>
#include <utility>

#include "CfgReader/CfgRead.h"
#include "brenlox2/configure.h"

namespace {

// Gives for example "missing required setting play_types[2]/type", the index counting from 1 as in
// the log lines.
std::string MissingEntryAttribute(const char* element, int index, const char* attribute) {
    return std::string("missing required setting ") + element + "[" + std::to_string(index) + "]/" +
           attribute;
}

}  // namespace

PlayTypeCfgReader::Tables PlayTypeCfgReader::Read(Configure& cfg) {
    Tables tables;
    const TiXmlElement* play_types = cfg.GetElement("play_types");
    if (play_types == nullptr) throw std::invalid_argument("ASSERT(play_types == nullptr)");

    // Read once from the element itself and copied into each entry below; it stays empty when
    // neither file has it.
    std::string app_log_db;
    cfgread::ReadText(cfg, "play_types", "app_log_db", app_log_db);

    cfgread::ForEachEntry(play_types, [&](const TiXmlElement* entry, int index) {
        type_cfg_t item;
        // Unlike the other list readers, which log and go on, this one gives up the whole load:
        // the exception leaves ForEachEntry and Read, and the partial tables are discarded.
        if (!cfgread::EntryInt(entry, "type", item.play_type_))
            throw std::invalid_argument(MissingEntryAttribute("play_types", index, "type"));
        if (!cfgread::EntryText(entry, "play_log_db", item.play_log_db_))
            throw std::invalid_argument(MissingEntryAttribute("play_types", index, "play_log_db"));
        item.app_log_db_ = app_log_db;
        LOG(ERROR) << "(ERROR) LoadCfg|play_type_:" << item.play_type_
                   << ",play_log_db_:" << item.play_log_db_ << ", app_log_db_:" << item.app_log_db_;
        // The key is read before the assignment moves item away. A repeated type keeps its last
        // entry.
        tables.play_type_cfgs[item.play_type_] = std::move(item);
    });
    if (tables.play_type_cfgs.empty()) return tables;

    cfgread::ReadInt(cfg, "play_types", "robot_num", tables.robot_num);
    int32_t login_by_phone = 0;
    cfgread::ReadInt(cfg, "play_types", "login_by_phone", login_by_phone);
    // Zero and negative numbers both mean off.
    tables.login_by_phone = login_by_phone > 0;

    const TiXmlElement* contest = cfg.GetElement("contest");
    if (contest == nullptr) {
        LOG(ERROR) << "(ERROR) LoadCfg|not exist players";
        return tables;
    }
    // Set as soon as the element exists, even without children: an empty contest element clears
    // the contests in use, a missing one keeps them.
    tables.has_contests = true;
    for (const TiXmlElement* entry = contest->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        ContestXML item;
        cfgread::EntryInt(entry, "contest_id", item.contest_id);
        cfgread::EntryInt(entry, "contest_count", item.contest_count);
        tables.contests[item.contest_id] = item;
    }
    return tables;
}

void PlayTypeCfgReader::Apply(Tables tables) {
    play_type_cfgs_ = std::move(tables.play_type_cfgs);
    robot_num_ = tables.robot_num;
    login_by_phone_ = tables.login_by_phone;
    if (tables.has_contests) ready_contests_ = std::move(tables.contests);
}

void PlayTypeCfgReader::LoadCfg(Configure& cfg) {
    Tables tables = Read(cfg);
    // The servers cannot find any game record without this table.
    if (tables.play_type_cfgs.empty()) LOG(FATAL) << "Check failed: play_type_cfgs_.empty() == false ";
    Apply(std::move(tables));
}

std::string PlayTypeCfgReader::GetPlayLogDbByType(int32_t play_type) const {
    auto it = play_type_cfgs_.find(play_type);
    return it != play_type_cfgs_.end() ? it->second.play_log_db_ : std::string();
}

std::string PlayTypeCfgReader::GetAppLogDbByType() const {
    // Any entry would do, as one load gives them all the same text; begin() is simply at hand.
    return play_type_cfgs_.empty() ? std::string() : play_type_cfgs_.begin()->second.app_log_db_;
}

std::optional<PlayTypeCfgReader::type_cfg_t> PlayTypeCfgReader::GetConfigByType(int32_t play_type) const {
    auto it = play_type_cfgs_.find(play_type);
    if (it == play_type_cfgs_.end()) return std::nullopt;
    return it->second;
}
