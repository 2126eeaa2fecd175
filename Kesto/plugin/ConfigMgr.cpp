/*
 * Reads the XML configuration into fresh objects, checks it, and swaps it in only when the whole
 * of it was accepted. Load drives the work: the static readers each fill one group of settings and
 * throw on a missing or invalid value, and its catch turns that into a logged -1. Start-up
 * settings are read and checked on every load but stored only at start-up, while the settings of
 * the request handlers begin as a copy of those in use. The before-replace hook runs just ahead of
 * the swap, the reload listener after it.
 */
#include "ConfigMgr.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <stdexcept>
#include <utility>

#include "CfgReader/CfgRead.h"
#include "CfgReader/PlayTypeCfgReader.h"
#include "GwConnector.h"

const char ConfigMgr::kAppCfgFile[] = "cfg.xml";

namespace {

std::string Missing(const std::string& where) { return "missing required setting " + where; }

// Throws when the attribute cannot be read, naming it as element and attribute, for example
// "missing required setting APP/SID". Load catches it, so one missing value refuses the whole
// file.
void RequireInt(Configure& cfg, const char* element, const char* attribute, int32_t& value) {
    if (!cfgread::ReadInt(cfg, element, attribute, value))
        throw std::invalid_argument(Missing(std::string(element) + "/" + attribute));
}

// An empty text counts as missing: every required text names something.
void RequireText(Configure& cfg, const char* element, const char* attribute, std::string& value) {
    if (!cfgread::ReadText(cfg, element, attribute, value) || value.empty())
        throw std::invalid_argument(Missing(std::string(element) + "/" + attribute));
}

// An optional whole number with a lower bound; a value below it is refused.
void ReadIntAtLeast(Configure& cfg, const char* element, const char* attribute, int32_t min, int32_t& value) {
    // The result is ignored on purpose: without the attribute the default already in value stands,
    // and the check below then applies to that default.
    cfgread::ReadInt(cfg, element, attribute, value);
    if (value < min) {
        throw std::invalid_argument("invalid setting " + std::string(element) + "/" + attribute +
                                    ":=" + std::to_string(value));
    }
}

// A server-side limit at or above the read time-out would let the hall give
// up on a statement that then still commits: such a limit is lowered, not
// refused, so that a file written for a longer read time-out still starts.
void HoldBelowReadTimeout(startup_cfg& out) {
    // Worked for a read time-out of 1 s: read_ms is 1000, so the statement limits may be at most
    // 750 and the default of 1500 is lowered to 750. The default lock wait of 1 s is not below 1 s
    // either and becomes 0. With the default read time-out of 2 s the bound is 1500, and all the
    // defaults stay as they are.
    const int32_t read_ms = out.db_read_timeout_s * 1000;
    if (out.db_lock_wait_timeout_s >= out.db_read_timeout_s) {
        const int32_t held = out.db_read_timeout_s - 1;
        LOG(WARNING) << "DB/lock_wait_timeout_s:=" << out.db_lock_wait_timeout_s
                     << " is not below DB/read_timeout_s:=" << out.db_read_timeout_s << ", " << held
                     << " is used";
        out.db_lock_wait_timeout_s = held;
    }
    // A quarter of the read time-out is left for the error to come back; 0
    // leaves statements to the server's own limit (the money journal then
    // settles a move whose answer the read time-out cut off).
    const auto hold = [&out, read_ms](const char* name, int32_t& limit) {
        const int32_t held = read_ms * 3 / 4;
        if (limit <= held) return;
        LOG(WARNING) << "DB/" << name << ":=" << limit
                     << " leaves too little of DB/read_timeout_s:=" << out.db_read_timeout_s << ", " << held
                     << " is used";
        limit = held;
    };
    // Both limits are held on their own: lowering one leaves the other alone, and a limit of 0
    // passes through unchanged.
    hold("statement_timeout_ms", out.db_statement_timeout_ms);
    hold("standby_statement_timeout_ms", out.db_standby_statement_timeout_ms);
}

// The counterpart of RequireInt for one entry of a list. The index goes into the message, as in
// "vip_cfg[2]/price", because the entries of a list share their element name.
void RequireEntryInt(const TiXmlElement* entry, const char* element, int index, const char* attribute,
                     int32_t& value) {
    if (!cfgread::EntryInt(entry, attribute, value))
        throw std::invalid_argument(
            Missing(std::string(element) + "[" + std::to_string(index) + "]/" + attribute));
}

}  // namespace

// The default listener looks the connector up when it is called, not here, so building the
// configuration does not touch GwConnector. SetReloadListener replaces this default and does not
// add to it.
ConfigMgr::ConfigMgr() : reload_listener_([] { GwConnector::getInstance()->ConnectAll(); }) {}

ConfigMgr::~ConfigMgr() {}

// Works in two steps: everything that can be refused is read into locals first, and only then are
// the members replaced. A new setting has to be read and checked before the swap, or a refused
// file would leave the configuration half changed.
int32_t ConfigMgr::Load(bool is_update) {
    try {
        std::unique_ptr<Configure> app_cfg(new Configure);
        if (app_cfg->Load(kAppCfgFile) != 0) {
            LOG(ERROR) << "ConfigMgr::update. FAILED READ config.xml";
            throw std::runtime_error("ConfigMgr::LoadAppCfg, assert(app_cfg_->Load(FLAGS_cfg) == false) ");
        }

        // The second file only has to load here: each reader below takes its values from the first
        // one.
        std::string second_path;
        cfgread::ReadText(*app_cfg, "cfg", "path", second_path);
        std::unique_ptr<Configure> global_cfg(new Configure);
        if (global_cfg->Load(second_path) != 0) {
            LOG(ERROR) << "global_cfg_ local error";
            throw std::runtime_error("global_cfg_ local error");
        }

        // Checked on a reload too, though only start-up takes them: a file
        // that would not start the hall is not taken either.
        startup_cfg startup;
        ReadStartupCfg(*app_cfg, startup);

        // A copy of the settings in use, not an empty set: a scalar the new file leaves out keeps
        // its last value. The lists are cleared by their readers instead, so entries are not
        // carried over.
        Settings next = cfg_;
        LoadAppCfg(*app_cfg, next);
        ReadActivities(*app_cfg, next);
        ReadClubCfg(*app_cfg, next);
        ReadVipCfg(*app_cfg, next);
        // Kept in a local until the swap, so the play-type table changes together with the other
        // settings or not at all.
        PlayTypeCfgReader::Tables play_types = PlayTypeCfgReader::Read(*app_cfg);
        // An empty table ends the process at start-up, as LOG(FATAL) does not return. On a reload
        // the exception is thrown instead, and the hall goes on with the table it has.
        if (play_types.play_type_cfgs.empty()) {
            // Without it no game record can be found: the hall does not start.
            if (!is_update) LOG(FATAL) << "Check failed: play_type_cfgs_.empty() == false ";
            throw std::invalid_argument("play_types without entries");
        }

        // Whole: it takes the place of the configuration in use.
        if (is_update && before_replace_) before_replace_();
        // Fetched ahead of the first move, so that an exception from creating the reader would
        // come while nothing has been replaced yet.
        PlayTypeCfgReader* play_type_reader = PlayTypeCfgReader::getInstance();
        app_cfg_ = std::move(app_cfg);
        global_cfg_ = std::move(global_cfg);
        cfg_ = std::move(next);
        // On a reload the values read above are dropped here: they were needed for the check only.
        if (!is_update) startup_ = std::move(startup);
        play_type_reader->Apply(std::move(play_types));
    } catch (const std::exception& e) {
        LOG(ERROR) << "exception:=" << e.what();
        if (is_update) LOG(ERROR) << "ConfigMgr::Load, reload refused, the configuration in use stays";
        return -1;
    }

    // Outside the first try and after the swap, so whatever the listener asks of ConfigMgr is
    // answered from the new configuration.
    if (is_update && reload_listener_) {
        try {
            reload_listener_();
        } catch (const std::exception& e) {
            LOG(ERROR) << "exception:=" << e.what();
            return -1;
        }
    }
    LOG(INFO) << "ConfigMgr::Update UpdateCfgOver";
    return 0;
}

// The result holds a copy of the level's settings, so it stays valid when a later reload replaces
// the map.
std::optional<vip_cfg> ConfigMgr::GetVipCfg(int32_t level) const {
    auto it = cfg_.vip_.find(level);
    if (it == cfg_.vip_.end()) {
        // Set by the throttle to the number of lines held back, which the next line written
        // reports, so the log still shows how often the level was asked for.
        int64_t suppressed = 0;
        if (missing_vip_log_.Allow(&suppressed)) {
            LOG(ERROR) << "vip level:=" << level
                       << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : "");
        }
        return std::nullopt;
    }
    return it->second;
}

// Fills out over the defaults of startup_cfg: an optional setting that is absent keeps its
// default, and a required one throws. The order matters in two places, where a check compares
// values that must have been read before it.
void ConfigMgr::ReadStartupCfg(Configure& cfg, startup_cfg& out) {
    RequireInt(cfg, "APP", "SID", out.sid);
    cfgread::ReadText(cfg, "APP", "PID", out.pid_file);

    cfgread::ReadText(cfg, "DB", "host", out.db_host);
    cfgread::ReadText(cfg, "DB", "port", out.db_port);
    cfgread::ReadText(cfg, "DB", "user", out.db_user);
    cfgread::ReadText(cfg, "DB", "passwd", out.db_passwd);
    RequireText(cfg, "DB", "game_db", out.game_db);
    RequireText(cfg, "DB", "log_db", out.log_db);
    RequireText(cfg, "DB", "play_log_db", out.play_log_db);
    RequireText(cfg, "DB", "office_db", out.office_db);
    cfgread::ReadText(cfg, "DB", "game_velmar_log", out.game_velmar_log_db);
    cfgread::ReadText(cfg, "DB", "velmar_pk", out.velmar_pk_db);

    RequireText(cfg, "redis", "host", out.redis.host_);
    RequireInt(cfg, "redis", "port", out.redis.port_);
    // Accepts 1 to 65535, the range of a TCP port that can be connected to.
    if (out.redis.port_ <= 0 || out.redis.port_ > 65535)
        throw std::invalid_argument("invalid setting redis/port:=" + std::to_string(out.redis.port_));
    cfgread::ReadText(cfg, "redis", "password", out.redis.password_);
    ReadIntAtLeast(cfg, "redis", "timeout_ms", 1, out.redis.timeout_ms_);
    ReadIntAtLeast(cfg, "redis", "reconnect_interval_ms", 0, out.redis.reconnect_interval_ms_);

    cfgread::ReadText(cfg, "libmemcached", "memcached", out.memcached);
    cfgread::ReadText(cfg, "record_writers", "db_prefix", out.record_db_prefix);
    cfgread::ReadText(cfg, "record_writers", "local_config", out.record_local_config);
    cfgread::ReadText(cfg, "record_writers", "datacenter_db", out.datacenter_db);
    cfgread::ReadText(cfg, "record_writers", "datacenter_tables", out.datacenter_tables);

    ReadIntAtLeast(cfg, "DB", "connect_timeout_s", 1, out.db_connect_timeout_s);
    ReadIntAtLeast(cfg, "DB", "read_timeout_s", 1, out.db_read_timeout_s);
    ReadIntAtLeast(cfg, "DB", "write_timeout_s", 1, out.db_write_timeout_s);
    ReadIntAtLeast(cfg, "DB", "ping_idle_ms", 0, out.db_ping_idle_ms);
    ReadIntAtLeast(cfg, "DB", "lock_wait_timeout_s", 0, out.db_lock_wait_timeout_s);
    ReadIntAtLeast(cfg, "DB", "statement_timeout_ms", 0, out.db_statement_timeout_ms);
    ReadIntAtLeast(cfg, "DB", "standby_statement_timeout_ms", 0, out.db_standby_statement_timeout_ms);
    // Needs the read time-out and all three server-side limits, so it stays behind the reads
    // above. A limit read after this line would not be held below the time-out.
    HoldBelowReadTimeout(out);
    ReadIntAtLeast(cfg, "links", "send_queue_kb", 64, out.link_send_queue_kb);
    ReadIntAtLeast(cfg, "links", "send_stall_ms", 100, out.link_send_stall_ms);
    // Compared with send_queue_kb, which must be read first. With the default queue of 4096 a
    // ceiling of 2048 is refused and one of 4096 passes, while 0 is exempt because it means no
    // ceiling.
    ReadIntAtLeast(cfg, "links", "send_ceiling_kb", 0, out.link_send_ceiling_kb);
    // A ceiling below the bound would close links the bound lets drain.
    if (out.link_send_ceiling_kb != 0 && out.link_send_ceiling_kb < out.link_send_queue_kb) {
        throw std::invalid_argument("invalid setting links/send_ceiling_kb:=" +
                                    std::to_string(out.link_send_ceiling_kb) + ", below links/send_queue_kb");
    }
    // A minimum of 1 refuses 0 outright. Where the minimum is 0, as for queued_frames and
    // queued_requests, 0 is a setting of its own that switches the bound off.
    ReadIntAtLeast(cfg, "links", "down_logout_s", 1, out.link_down_logout_s);
    ReadIntAtLeast(cfg, "links", "queued_frames", 0, out.link_queued_frames);
    ReadIntAtLeast(cfg, "links", "queued_requests", 0, out.link_queued_requests);
    ReadIntAtLeast(cfg, "links", "held_log_kb", 0, out.link_held_log_kb);
    ReadIntAtLeast(cfg, "links", "beside_held_kb", 1, out.link_beside_held_kb);
    ReadIntAtLeast(cfg, "links", "beside_finish_ms", 0, out.link_beside_finish_ms);
    ReadIntAtLeast(cfg, "money", "kept_moves", 1, out.money_kept_moves);
}

// The api_key has to be in the file on each load: the copy carried over from the settings in use
// does not stand in for it, since RequireText throws when the attribute is not found.
void ConfigMgr::LoadAppCfg(Configure& cfg, Settings& out) {
    cfgread::ReadInt(cfg, "change_nickname", "enable", out.change_nike_flag_);
    cfgread::ReadInt(cfg, "change_nickname", "change_cost", out.change_nike_cost_);
    // Without the key any signed notice of the web back end could be forged.
    RequireText(cfg, "web", "api_key", out.api_key_);
}

void ConfigMgr::ReadActivities(Configure& cfg, Settings& out) {
    cfgread::ReadInt(cfg, "free_diamond", "enable", out.free_diamond_flag_);
    cfgread::ReadInt(cfg, "free_diamond", "diamond_count", out.diamond_count_);
    cfgread::ReadInt(cfg, "free_diamond", "bind_agent_award", out.bind_agent_award_);
    // Set after the flag is read, so the list of switches and GetFreeDiamondFlag agree, also when
    // the file leaves the flag out and the last value stays.
    out.all_activities_flag_[1] = out.free_diamond_flag_;
}

void ConfigMgr::ReadClubCfg(Configure& cfg, Settings& out) {
    const TiXmlElement* limit = cfg.GetElement("club_cfg");
    // The element itself is required, although its scalars are optional and a list without entries
    // is accepted.
    if (limit == nullptr) throw std::invalid_argument("ASSERT(limit == nullptr)");

    club_cfg& club = out.club_cfg_;
    cfgread::ReadInt(cfg, "club_cfg", "join_limit", club.join_limit);
    cfgread::ReadInt(cfg, "club_cfg", "join_cd_time", club.join_cd_time);
    cfgread::ReadInt(cfg, "club_cfg", "show_limit", club.show_limit);
    cfgread::ReadInt(cfg, "club_cfg", "official_club_member_limit", club.official_club_member_limit);
    cfgread::ReadInt(cfg, "club_cfg", "club_fund", club.club_fund);
    cfgread::ReadInt(cfg, "club_cfg", "create_cost", club.create_cost);

    // The settings started as a copy of those in use, so without this a level taken out of the
    // file would live on after a reload.
    club.item_.clear();
    cfgread::ForEachEntry(limit, [&](const TiXmlElement* entry, int index) {
        int32_t level = 0;
        club_cfg::Item item;
        RequireEntryInt(entry, "club_cfg", index, "level", level);
        RequireEntryInt(entry, "club_cfg", index, "members_limit", item.members_limit);
        RequireEntryInt(entry, "club_cfg", index, "second_leader_num", item.second_leader_num);
        RequireEntryInt(entry, "club_cfg", index, "price", item.price);
        // Stored only once all four attributes were read. When two entries name the same level,
        // the later one replaces the earlier.
        club.item_[level] = item;
    });
}

void ConfigMgr::ReadVipCfg(Configure& cfg, Settings& out) {
    const TiXmlElement* limit = cfg.GetElement("vip_cfg");
    if (limit == nullptr) throw std::invalid_argument("ASSERT(limit == nullptr)");

    // Emptied for the same reason as the club levels: a level that is no longer configured must be
    // unknown to GetVipCfg.
    out.vip_.clear();
    cfgread::ForEachEntry(limit, [&](const TiXmlElement* entry, int index) {
        int32_t level = 0;
        vip_cfg item;
        RequireEntryInt(entry, "vip_cfg", index, "level", level);
        RequireEntryInt(entry, "vip_cfg", index, "create_club_limit", item.create_club_limit);
        RequireEntryInt(entry, "vip_cfg", index, "room_limit", item.room_limit);
        RequireEntryInt(entry, "vip_cfg", index, "perm", item.perm);
        RequireEntryInt(entry, "vip_cfg", index, "perm_cost", item.perm_cost);
        RequireEntryInt(entry, "vip_cfg", index, "remark_limit", item.remark_limit);
        RequireEntryInt(entry, "vip_cfg", index, "price", item.price);
        out.vip_[level] = item;
        // Logged while reading, before the swap: these lines also appear for a file that is
        // refused further on.
        LOG(INFO) << "level:" << level << " ,club_limit:" << item.create_club_limit;
    });
}
