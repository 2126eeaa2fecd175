#pragma once
// The play-type table of the configuration (element play_types): the log
// database of each play type's game records, beside it the application log
// database, a robot count and a phone-login switch; and the contest table
// (element contest).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "brenlox2/singleton.h"

class Configure;

struct ContestXML {
    int32_t contest_id = 0;
    int32_t contest_count = 0;
};

class PlayTypeCfgReader : public Singleton<PlayTypeCfgReader> {
public:
    struct type_cfg_t {
        int32_t play_type_ = 0;
        std::string play_log_db_;
        std::string app_log_db_;  // the same for every entry of one load
    };
    typedef std::map<int32_t, type_cfg_t> PlayTypeCfgs;
    typedef std::map<int32_t, ContestXML> Contests;

    // Everything one load reads, built beside the tables in use so that a
    // failed load leaves them untouched.
    struct Tables {
        PlayTypeCfgs play_type_cfgs;
        int32_t robot_num = 0;
        bool login_by_phone = false;
        bool has_contests = false;  // without a contest element the contests in use stay
        Contests contests;
    };

    PlayTypeCfgReader() = default;

    // Reads the tables of the first file without touching the ones in use.
    // Throws std::invalid_argument when play_types is missing ("ASSERT(play_types
    // == nullptr)") or one of its entries lacks type or play_log_db. An empty
    // play-type table comes back empty, the rest unread: the caller decides.
    static Tables Read(Configure& cfg);
    // Puts read tables in use.
    void Apply(Tables tables);
    // Read and Apply; a play_types element without entries ends the process.
    void LoadCfg(Configure& cfg);

    // The play type's log database; empty for a play type without an entry.
    std::string GetPlayLogDbByType(int32_t play_type) const;
    // The whole table, in ascending play type; valid until the next load.
    const PlayTypeCfgs& GetAllGameCfgs() const { return play_type_cfgs_; }
    // The application log database (of the lowest play type); empty for an empty table.
    std::string GetAppLogDbByType() const;
    std::optional<type_cfg_t> GetConfigByType(int32_t play_type) const;
    int32_t RobotNum() const { return robot_num_; }
    bool LoginByPhone() const { return login_by_phone_; }
    const Contests& GetReadyContests() const { return ready_contests_; }

private:
    PlayTypeCfgs play_type_cfgs_;
    int32_t robot_num_ = 0;
    bool login_by_phone_ = false;
    Contests ready_contests_;
};
