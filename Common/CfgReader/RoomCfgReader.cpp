/*
 * Copies each child of systemroomcfg into a room-level row and replaces the whole list when all
 * are read. Nothing is checked beyond the presence of type, and an element without children gives
 * an empty list rather than an error.
 */
#include "CfgReader/RoomCfgReader.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <stdexcept>

#include "CfgReader/CfgRead.h"
#include "brenlox2/configure.h"
#include "helper.h"

void RoomCfgReader::LoadCfg(Configure& cfg) {
    const TiXmlElement* rooms = cfg.GetElement("systemroomcfg");
    if (rooms == nullptr) throw std::invalid_argument("ASSERT(rooms == nullptr)");

    std::vector<roomlevelcfg_type> rows;
    cfgread::ForEachEntry(rooms, [&](const TiXmlElement* entry, int index) {
        roomlevelcfg_type row;
        // Each number is read as 64 bits and kept in its field's width.
        row.seat = static_cast<uint64_t>(getAttribute(entry, "seat"));
        row.maxplayer = static_cast<uint64_t>(getAttribute(entry, "maxplayer"));
        // Only logged: the row is still added, with an empty type.
        if (!cfgread::EntryText(entry, "type", row.type))
            LOG(ERROR) << "(ERROR) LoadCfg|systemroomcfg[" << index << "] without type";
        row.type_id_ = static_cast<int32_t>(getAttribute(entry, "id"));
        // The cast keeps the low 32 bits, so 4294967297 would be stored as 1. The chip amounts,
        // bettime and taxation below are 64-bit fields and need no cast.
        row.count = static_cast<int32_t>(getAttribute(entry, "count"));
        row.doubled_chips = getAttribute(entry, "sb");
        row.max_multiplying_power = static_cast<int32_t>(getAttribute(entry, "maxple"));
        row.minchips = getAttribute(entry, "min");
        row.maxchips = getAttribute(entry, "max");
        row.bettime = getAttribute(entry, "bettime");
        row.taxation = getAttribute(entry, "taxation");
        // The attribute names of the next three fields differ from the field names; renaming a
        // field must not touch the text in quotes.
        row.fan_200 = static_cast<int32_t>(getAttribute(entry, "fourofakind"));
        row.fan_500 = static_cast<int32_t>(getAttribute(entry, "straightflush"));
        row.fan_800 = static_cast<int32_t>(getAttribute(entry, "royalflush"));
        row.robot_mode = static_cast<int32_t>(getAttribute(entry, "robot_mode"));
        row.max_robot_amount = static_cast<uint64_t>(getAttribute(entry, "robot_amount"));
        row.begin = static_cast<int32_t>(getAttribute(entry, "begin"));
        row.end = static_cast<int32_t>(getAttribute(entry, "end"));
        rows.push_back(row);
    });
    // taxes_mode has not been set by the loop, so the rows carry its default, FIXED_TAXES_MODE.
    roomscfg_ = std::move(rows);
}
