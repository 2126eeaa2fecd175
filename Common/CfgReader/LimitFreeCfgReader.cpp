/*
 * Reads the free-play period into a fresh LimitFreeCfg: first the switches and type, then the
 * dates, then one time window per child element. The structure in use is replaced only by the last
 * statement, so an exception on the way leaves the old period in force. DaySeconds turns the clock
 * texts into seconds.
 */
#include "CfgReader/LimitFreeCfgReader.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <cstdlib>
#include <stdexcept>

#include "CfgReader/CfgRead.h"
#include "brenlox2/configure.h"

// strtoll leaves end at the first character it does not take, which is how the colon is found.
// "8:30" gives 8 * 3600 + 30 * 60 = 30600 and "8" gives 28800; "24:00" gives 86400, as no range is
// imposed.
int32_t LimitFreeCfgReader::DaySeconds(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    long long hours = std::strtoll(start, &end, 10);
    // Without leading digits the minutes are not looked at either: ":30" gives 0.
    if (end == start) return 0;
    long long minutes = 0;
    if (*end == ':') {
        const char* minutes_start = end + 1;
        minutes = std::strtoll(minutes_start, &end, 10);
        if (end == minutes_start) minutes = 0;
    }
    // Wide arithmetic: absurd hours wrap to 32 bits instead of overflowing.
    return static_cast<int32_t>(static_cast<uint64_t>(hours) * 3600u + static_cast<uint64_t>(minutes) * 60u);
}

void LimitFreeCfgReader::LoadCfg(Configure& cfg) {
    const TiXmlElement* node = cfg.GetElement("limit");
    if (node == nullptr) throw std::invalid_argument("ASSERT(node == nullptr)");

    LimitFreeCfg next;
    int32_t number = 0;
    cfgread::ReadInt(cfg, "limit", "enable", number);
    next.enable_ = number != 0;
    cfgread::ReadInt(cfg, "limit", "type", next.type_);
    // ReadInt leaves its output alone when the setting is absent, so without this reset a missing
    // forbid_player_cfo would take over the value of enable.
    number = 0;
    cfgread::ReadInt(cfg, "limit", "forbid_player_cfo", number);
    next.forbid_player_cfo_ = number != 0;

    // Without end_date the period ends on its first day.
    std::string date_text;
    cfgread::ReadText(cfg, "limit", "begin_date", date_text);
    next.begin_date_ = boost::gregorian::from_string(date_text);
    cfgread::ReadText(cfg, "limit", "end_date", date_text);
    next.end_date_ = boost::gregorian::from_string(date_text);

    LOG(ERROR) << "(ERROR) LoadCfg|enable:" << (next.enable_ ? 1 : 0) << ",type:" << next.type_
               << ",forbid_player_cfo:" << (next.forbid_player_cfo_ ? 1 : 0)
               << ",begin:" << boost::gregorian::to_simple_string(next.begin_date_)
               << ",end:" << boost::gregorian::to_simple_string(next.end_date_);
    // A missing type is still 0 here and ends the process too, even when enable is off.
    if (next.type_ != LimitFreeCfg::emType_AllEnable && next.type_ != LimitFreeCfg::emType_AgencyEnable) {
        LOG(FATAL) << "Check failed: limit_free_cfg_.type_ == LimitFreeCfg::emType_AllEnable || "
                      "limit_free_cfg_.type_ == LimitFreeCfg::emType_AgencyEnable ";
    }

    cfgread::ReadText(cfg, "limit", "desc", next.desc_);

    cfgread::ForEachEntry(node, [&](const TiXmlElement* entry, int index) {
        LimitFreeCfg::Item_t item;
        std::string begin_time;
        std::string end_time;
        bool whole = cfgread::EntryInt(entry, "weekday", item.week_day_);
        // The read stands before "&& whole" on purpose: the other way round, a missing weekday
        // would skip it and leave the time empty.
        whole = cfgread::EntryText(entry, "begin_time", begin_time) && whole;
        whole = cfgread::EntryText(entry, "end_time", end_time) && whole;
        if (!whole) {
            LOG(ERROR) << "(ERROR) LoadCfg|limit[" << index
                       << "] lacks weekday, begin_time or end_time; the missing part counts 0";
        }
        item.begin_daysec_ = DaySeconds(begin_time);
        item.end_daysec_ = DaySeconds(end_time);
        // An incomplete entry is kept: without begin_time, for example, its window starts at
        // second 0.
        next.items_.push_back(item);
        LOG(ERROR) << "(ERROR) LoadCfg|week_day:" << item.week_day_ << ",begin_time:" << begin_time
                   << ",end_time:" << end_time;
    });
    limit_free_cfg_ = std::move(next);
}
