#pragma once
// A limited-time free-play period (element limit): the dates it runs between
// and, per week day, the hours it is open.
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "brenlox2/singleton.h"

class Configure;

struct LimitFreeCfg {
    enum emType {
        emType_AllEnable = 1,
        emType_AgencyEnable = 2,
    };
    struct Item_t {
        int32_t week_day_ = 0;
        int32_t begin_daysec_ = 0;  // seconds after midnight
        int32_t end_daysec_ = 0;
    };

    bool enable_ = false;
    int32_t type_ = 0;
    boost::gregorian::date begin_date_;
    boost::gregorian::date end_date_;
    std::string desc_;
    bool forbid_player_cfo_ = false;
    std::vector<Item_t> items_;
};

class LimitFreeCfgReader : public Singleton<LimitFreeCfgReader> {
public:
    LimitFreeCfgReader() = default;

    // Throws std::invalid_argument "ASSERT(node == nullptr)" when the element
    // is missing, the date parser's exception for a date that does not parse
    // (nothing changes either way); a type other than 1 or 2 ends the process.
    void LoadCfg(Configure& cfg);
    const LimitFreeCfg& GetLimitCfg() const { return limit_free_cfg_; }

    // "h:m" as seconds after midnight; a part that does not read counts 0.
    static int32_t DaySeconds(const std::string& text);

private:
    LimitFreeCfg limit_free_cfg_;
};
