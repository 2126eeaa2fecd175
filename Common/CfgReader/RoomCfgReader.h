#pragma once
// The system room levels (element systemroomcfg), one row per child.
#include <cstdint>
#include <string>
#include <vector>

#include "brenlox2/singleton.h"

class Configure;

enum TaxesMode {
    FIXED_TAXES_MODE = 0,
    RATIO_TAXES_MODE = 1,
};

struct roombasecfg_type {
    uint64_t seat = 0;
    uint64_t maxplayer = 0;
    std::string type;
};

struct RoomInfo {
    int32_t type_id_ = 0;
    int32_t count = 0;
    int64_t doubled_chips = 0;  // attribute sb
    int32_t max_multiplying_power = 0;
    int64_t minchips = 0;
    int64_t maxchips = 0;
    int64_t bettime = 0;  // seconds
    int64_t taxation = 0;
    int32_t fan_200 = 0;  // fourofakind
    int32_t fan_500 = 0;  // straightflush
    int32_t fan_800 = 0;  // royalflush
    int32_t robot_mode = 0;
    uint64_t max_robot_amount = 0;
    TaxesMode taxes_mode = FIXED_TAXES_MODE;  // not configured
};

struct roomlevelcfg_type : public roombasecfg_type, public RoomInfo {
    int32_t begin = 0;
    int32_t end = 0;
};

class RoomCfgReader : public Singleton<RoomCfgReader> {
public:
    RoomCfgReader() = default;

    // Throws std::invalid_argument "ASSERT(rooms == nullptr)" when the element
    // is missing (nothing changes); otherwise the rows are read anew.
    void LoadCfg(Configure& cfg);
    const std::vector<roomlevelcfg_type>& getRoomsCfg() const { return roomscfg_; }

private:
    std::vector<roomlevelcfg_type> roomscfg_;
};
