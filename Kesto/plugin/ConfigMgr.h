#pragma once
// The hall's configuration: "cfg.xml" in the working directory (with the
// GLOBAL file it may name for fallback values), the second file named by its
// element cfg, the settings the request handlers consult and the play-type
// table. Loaded at start-up and again on the GM command "load cfg".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "brenlox2/configure.h"
#include "brenlox2/log_throttle.h"
#include "brenlox2/singleton.h"
#include "redis_cfg.h"

// Club rules (element club_cfg).
struct club_cfg {
    struct Item {
        int32_t members_limit = 0;
        int32_t second_leader_num = 0;  // vice presidents allowed
        int32_t price = 0;
    };

    int32_t join_limit = 1;        // clubs one player may belong to
    int32_t join_cd_time = 86400;  // seconds before applying to the same club again
    int32_t show_limit = 10;       // clubs the club list returns at most
    int32_t official_club_member_limit = 10000;
    int32_t club_fund = 15000;      // a new private club's president's opening fund
    int32_t create_cost = 500;      // diamonds charged for creating a club
    std::map<int32_t, Item> item_;  // by club level
};

// One VIP level (an entry of element vip_cfg).
struct vip_cfg {
    int32_t create_club_limit = 0;
    int32_t room_limit = 0;
    int32_t perm = 0;  // 1: the level has the statistics permission
    int32_t perm_cost = 0;
    int32_t remark_limit = 0;
    int32_t price = 0;
};

// Settings the start-up code reads once; a reload does not change them.
struct startup_cfg {
    int32_t sid = 0;          // APP/SID, required
    std::string pid_file;     // APP/PID; empty: no PID file
    std::string db_host;      // DB/host
    std::string db_port;      // DB/port, decimal text
    std::string db_user;      // DB/user
    std::string db_passwd;    // DB/passwd; never logged
    std::string game_db;      // DB/game_db, required
    std::string log_db;       // DB/log_db, required
    std::string play_log_db;  // DB/play_log_db, required
    std::string office_db;    // DB/office_db, required
    // DB/game_velmar_log: the service-wide log database that the operations
    // statistics read; a fixed name unless a test runs on a copy of its own.
    std::string game_velmar_log_db = "game_velmar_log";
    // DB/velmar_pk: the web back end's database of notices; fixed the same way.
    std::string velmar_pk_db = "velmar_pk";
    redis_cfg redis;        // redis/host and redis/port required; password, timeout_ms, reconnect_interval_ms
    std::string memcached;  // libmemcached/memcached, a libmemcached configuration text
    // Element record_writers: where the data layer's record writers write
    // (db_prefix: the log database is its value and "_log"; local_config: the
    // database of the memcachecfg table; datacenter_db and the comma-separated
    // datacenter_tables that may be written there).
    std::string record_db_prefix;
    std::string record_local_config;
    std::string datacenter_db = "datacenter";
    std::string datacenter_tables;
    // Bounds on every wait for MySQL, in seconds (DB/connect_timeout_s,
    // read_timeout_s, write_timeout_s), and the idleness after which the
    // connection is pinged before a statement (DB/ping_idle_ms).
    int32_t db_connect_timeout_s = 2;
    int32_t db_read_timeout_s = 2;
    int32_t db_write_timeout_s = 2;
    int32_t db_ping_idle_ms = 1000;
    // What the server lets one statement of the hall take: the wait for a row
    // lock (DB/lock_wait_timeout_s) and the whole statement
    // (DB/statement_timeout_ms, for requests' statements only). Held below
    // the read time-out at load, so a slow statement fails on the server,
    // rolled back, before the hall gives up on it.
    int32_t db_lock_wait_timeout_s = 1;
    int32_t db_statement_timeout_ms = 1500;
    // The whole statement of a read-only request served beside a waiting
    // one (DB/standby_statement_timeout_ms, 0: the limit above), on the
    // server and on the client: short, as the waiting request may wait for
    // it; one cut short runs again in its turn.
    int32_t db_standby_statement_timeout_ms = 100;
    // Gateway links (element links): the bytes a link may hold unsent
    // (send_queue_kb) before it is closed and reconnected, once the gateway
    // has taken nothing for send_stall_ms or at once past send_ceiling_kb
    // (0: no ceiling); and how long a link may stay down before the players
    // who logged in through it are logged out (down_logout_s).
    int32_t link_send_queue_kb = 4096;
    int32_t link_send_stall_ms = 5000;
    int32_t link_send_ceiling_kb = 262144;
    int32_t link_down_logout_s = 30;
    // Frames fan-outs may hold queued, not yet handed to a link, before the
    // links are no longer read until a quarter of them is left
    // (links/queued_frames; 0: no bound).
    int32_t link_queued_frames = 200000;
    // Requests (and the hall's own events) queued to run, past which the
    // links are no longer read until a quarter of them is left
    // (links/queued_requests; 0: no bound).
    int32_t link_queued_requests = 20000;
    // The bytes of logger frames (log rows of money among them) held while no
    // gateway link is up, sent when one is back (links/held_log_kb).
    int32_t link_held_log_kb = 4096;
    // What a read-only request served beside a waiting one may hold before
    // it is cut to run in its turn (links/beside_held_kb): the rows it has
    // read and what it sends, which leaves only once it has ended, at once.
    int32_t link_beside_held_kb = 256;
    // How long such a request may go on once the waiting request's wait is
    // over (links/beside_finish_ms; 0: it stops at its next step): the
    // waiting request waits that long for it at most.
    int32_t link_beside_finish_ms = 10;
    // Money moves whose outcome is unknown kept at once with the answer owed
    // (money kept_moves); more are completed from the journal unanswered.
    int32_t money_kept_moves = 1000;
};

class ConfigMgr : public Singleton<ConfigMgr> {
public:
    // The first file, opened relative to the working directory.
    static const char kAppCfgFile[];

    ConfigMgr();
    virtual ~ConfigMgr();

    // Loads both files and every setting; 0 on success, -1 on any failure.
    // All or nothing: the new configuration is built beside the one in use
    // and replaces it only when all of it was read; a failed load leaves
    // everything as it was. At start-up (is_update false) a play_types element
    // without entries ends the process. After a successful reload the reload
    // listener is called.
    int32_t Load(bool is_update);

    // The first file, for code that reads keys of its own; null before the
    // first successful load. Valid until the next successful load.
    Configure* GetAppCfg() { return app_cfg_.get(); }
    const startup_cfg& GetStartupCfg() const { return startup_; }
    // The key shared with the web back end (element web, attribute api_key).
    const std::string& GetApiKey() const { return cfg_.api_key_; }

    int32_t GetFreeDiamondFlag() const { return cfg_.free_diamond_flag_; }
    int32_t GetDiamondCount() const { return cfg_.diamond_count_; }
    int32_t GetBindAgentAward() const { return cfg_.bind_agent_award_; }
    int32_t GetChangeNikeFlag() const { return cfg_.change_nike_flag_; }
    int32_t GetChangeNikeCost() const { return cfg_.change_nike_cost_; }
    const std::map<int32_t, int32_t>& GetAllActivitiesFlag() const { return cfg_.all_activities_flag_; }
    const club_cfg& GetClubCfg() const { return cfg_.club_cfg_; }
    const std::map<int32_t, vip_cfg>& GetAllVipCfg() const { return cfg_.vip_; }
    // The level's settings; none (logged at ERROR, at a bounded rate: every
    // request of such a player asks) for a level not configured.
    std::optional<vip_cfg> GetVipCfg(int32_t level) const;

    // Called after each successful reload in place of the default, which has
    // the gateway connector link every listed gateway that has no link yet.
    void SetReloadListener(std::function<void()> listener) { reload_listener_ = std::move(listener); }
    // Called on a reload once the new configuration is read, just before it
    // takes the place of the one in use: work that holds parts of that one
    // ends first.
    void SetBeforeReplace(std::function<void()> before) { before_replace_ = std::move(before); }

private:
    // The settings the handlers consult; a reload that lacks a scalar keeps
    // its last value.
    struct Settings {
        int32_t free_diamond_flag_ = 0;
        int32_t diamond_count_ = 0;
        int32_t bind_agent_award_ = 0;
        std::map<int32_t, int32_t>
            all_activities_flag_;  // activity type -> open flag; type 1 is free diamonds
        club_cfg club_cfg_;
        std::map<int32_t, vip_cfg> vip_;
        int32_t change_nike_flag_ = 0;
        int32_t change_nike_cost_ = 0;
        std::string api_key_;
    };

    static void ReadStartupCfg(Configure& cfg, startup_cfg& out);
    static void LoadAppCfg(Configure& cfg, Settings& out);
    static void ReadActivities(Configure& cfg, Settings& out);
    static void ReadClubCfg(Configure& cfg, Settings& out);
    static void ReadVipCfg(Configure& cfg, Settings& out);

    std::unique_ptr<Configure> app_cfg_;     // the first file
    std::unique_ptr<Configure> global_cfg_;  // the second file
    Settings cfg_;
    startup_cfg startup_;
    std::function<void()> reload_listener_;
    std::function<void()> before_replace_;
    mutable brenlox2::LogThrottle missing_vip_log_;
};
