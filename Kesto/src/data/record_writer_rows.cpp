// The record writers: game records and logs of the game servers written as
// rows on the hall's connection, the current player counts in memcached, and
// JSON records pushed on Redis lists. Nothing in the hall calls them.
//
// Database and table names come only from RecordTargets (configuration) or
// fixed texts; every outside text goes escaped between quotes. A statement
// too long to format is refused, never cut.
#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "ConfigMgr.h"
#include "DataLayer.h"
#include "Requestor.h"
#include "brenlox2/memcached_wrapper.h"
#include "helper.h"

namespace {

// Lists of BANK records keep their newest entries.
const int64_t kBankListLength = 256;
const char kPlayingDataKey[] = "C_PLAYING_DATA";
// One day in seconds: figures that are not written again within that time disappear from the
// cache.
const time_t kPlayingDataExpiry = 86400;

// One throttle for all writers in this file, so a burst of failures in one of them can also hold
// back the messages of another.
brenlox2::LogThrottle g_writer_log;

// A held-back message is lost as text and survives only as part of the number added to the next
// line that gets through.
void LogWriter(const std::string& text) {
    int64_t suppressed = 0;
    if (!g_writer_log.Allow(&suppressed)) return;
    LOG(ERROR) << text
               << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : std::string());
}

// A name fit to stand between backquotes: letters, digits and underscores.
bool PlainName(const std::string& name) {
    // An empty name is refused here, so callers with optional names must leave the empty ones out.
    // The limit of 64 is the longest identifier MySQL accepts for a database or table.
    if (name.empty() || name.size() > 64) return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes beyond ASCII.
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The month of a time in the local calendar, 0 for January.
int MonthOf(time_t t) {
    // localtime_r fills a local struct, so threads calling this at once do not share the static
    // buffer that localtime uses.
    struct tm local;
    localtime_r(&t, &local);
    return local.tm_mon;
}

// Only escapes; the quotes themselves stand in the statement formats, around each %s that takes
// such a text.
std::string Quoted(const std::string& text) { return EscapeString(text); }

// Compact JSON text, characters beyond ASCII written as they are.
std::string JsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line without added spaces.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::string LocalDate8(time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    // Eight digits and the terminator fit easily.
    char text[16];
    strftime(text, sizeof(text), "%Y%m%d", &local);
    return text;
}

}  // namespace

// Takes all the targets or none: a single bad name returns false and leaves the earlier targets in
// force. The data center's database is required, as an empty name fails the check, while an empty
// prefix or configuration name is allowed and leaves the functions that need it switched off.
bool DataLayer::SetRecordTargets(const RecordTargets& targets) {
    std::vector<std::string> names = {targets.datacenter_db};
    // The suffix is added before the check, so the length limit applies to the full database name
    // and a prefix may have at most 60 characters.
    if (!targets.db_prefix.empty()) names.push_back(targets.db_prefix + "_log");
    if (!targets.local_config.empty()) names.push_back(targets.local_config);
    names.insert(names.end(), targets.datacenter_tables.begin(), targets.datacenter_tables.end());
    for (const std::string& name : names) {
        if (!PlainName(name)) {
            LOG(ERROR) << "DataLayer::SetRecordTargets refused, not a plain name:=" << name;
            return false;
        }
    }
    record_targets_ = targets;
    return true;
}

// Replaces any requestor set before. Until this has been called, WriteBankRecord and
// WriteAwardRecord only log that no list server is set.
void DataLayer::SetListRequestor(const redis_cfg& cfg) { redisconnector_ = std::make_unique<Requestor>(cfg); }

// Gives the log database's name, or an empty string after logging under the writer's name. The
// writers test for the empty string and return, so without a prefix no statement is built.
std::string DataLayer::RecordLogDb(const char* op) const {
    if (record_targets_.db_prefix.empty()) {
        LogWriter(std::string(op) + " WRITE TO DB FAILED., ERR:=no log database set");
        return std::string();
    }
    return record_targets_.db_prefix + "_log";
}

// Last step of the SQL writers. They return nothing, so the log line written here is the only sign
// of a row that was not stored, and callers cannot react to it.
void DataLayer::ExecRecord(const std::string& sql, const std::string& failure) {
    if (sql.empty()) {
        // Sprintf has logged the statement that did not fit.
        LogWriter(failure + ", ERR:=statement refused");
        return;
    }
    if (Exec(sql) == -1) {
        // Db() is tested because a missing connection has no error text to ask for.
        LogWriter(failure +
                  ", ERR:=" + (Db() != nullptr ? Db()->GetLastError() : std::string("no connection")));
    }
}

// Adds to, subtracts from or sets a counter, chosen by op, in one of the configured tables. The
// statement is an INSERT that turns into an UPDATE when the row's unique key already exists, so
// callers need not create rows first.
void DataLayer::WriteDataCenter(const std::string& table_name, int time, int app, int site, int type,
                                int value, int op) {
    const std::string failure = "WRITE TO DB FAILED.table_name:=" + table_name;
    // The table name comes from the caller and goes between backquotes, where escaping would not
    // help. Only names in the configured set pass, and SetRecordTargets has checked those for
    // plain characters. With an empty set, each call is refused.
    if (record_targets_.datacenter_tables.count(table_name) == 0) {
        LogWriter(failure + ", ERR:=not a table of the data center");
        return;
    }
    std::string update;
    switch (op) {
        case 0:
            // With op 0 and a value of 5, a stored 10 becomes 15, while a missing row is inserted
            // with 5. The database does the sum itself, so two servers adding at once do not
            // overwrite each other.
            update = "`value` + " + std::to_string(value);
            break;
        case 1:
            update = "`value` - " + std::to_string(value);
            break;
        case 2:
            // The stored value is replaced, so repeating the call changes nothing more.
            update = std::to_string(value);
            break;
        default:
            LogWriter(failure + ", ERR:=unknown op " + std::to_string(op));
            return;
    }
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`%s`(`time`, `appid`, `sid`, `type`, `value`) VALUES ('%d', '%d', '%d', "
                "'%d', '%d')  ON DUPLICATE KEY UPDATE `value` = %s;  ",
                record_targets_.datacenter_db.c_str(), table_name.c_str(), time, app, site, type, value,
                update.c_str()),
        failure);
}

// Adds a row per call with the time as plain seconds; earlier rows are not touched, so the table
// keeps a history of the counts.
void DataLayer::WriteOnLineData(int site, int amount, time_t t) {
    const std::string db = RecordLogDb("WriteOnLineData");
    if (db.empty()) return;
    ExecRecord(Sprintf("INSERT INTO `%s`.`online_log` (`time`, `gp`, `online`)  VALUES (%lld, %d, %d);",
                       db.c_str(), static_cast<long long>(t), site, amount),
               "WRITE TO DB FAILED.");
}

// The amounts are stored in the column order playing, gp, type, lookon, which is not the parameter
// order: site comes first in the call but second in the row.
void DataLayer::WriteOnPlayingData(int site, const std::string& room_type, int player_amount,
                                   int visitor_amount, time_t t) {
    const std::string db = RecordLogDb("WriteOnPlayingData");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`player_online` (`day_time`, `playing`,  `gp`, `type`, `lookon`)  VALUES "
                "(%lld, %d, %d, '%s', %d);",
                db.c_str(), static_cast<long long>(t), player_amount, site, Quoted(room_type).c_str(),
                visitor_amount),
        "WRITE TO DB FAILED.");
}

// The parameters give won before bank, while the row lists bankroll before winamount, so the
// format arguments swap them. All three are chips_type, and the compiler would not notice a
// mix-up.
void DataLayer::WritePlayerRecord(uid_type mid, int room, chips_type won, chips_type bank,
                                  chips_type new_bank, int64_t timestamp, int seat, const std::string& event,
                                  chips_type asset) {
    const std::string db = RecordLogDb("WritePlayerRecord");
    if (db.empty()) return;
    // The tables are split by month and numbered from 0, so January's rows go to player_record0
    // and December's to player_record11. The month is that of the moment of writing, whatever
    // timestamp says. Numbers carry no year, so the same table serves each year's month.
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`player_record%d`(`mid`, `room`, `seat`, `uuid`, `bankroll`, `winamount`, "
                "`new_bankroll`, `timestamp`, `asset`)  VALUES ('%d', '%d', '%d', '%s', '%lld', '%lld', "
                "'%lld', '%lld', '%lld');",
                db.c_str(), MonthOf(std::time(nullptr)), mid, room, seat, Quoted(event).c_str(),
                static_cast<long long>(bank), static_cast<long long>(won), static_cast<long long>(new_bank),
                static_cast<long long>(timestamp), static_cast<long long>(asset)),
        "WRITE TO DB FAILED.");
}

// Writes to the same numbered tables as WritePlayerRecord but names the columns old_gold and
// new_gold and has no asset, so the tables of the log database must have the columns this variant
// uses.
void DataLayer::WriteMaJiangPlayerRecord(const std::string& uuid, uid_type mid, int room, int seat,
                                         chips_type old_gold, chips_type won, chips_type new_gold,
                                         int64_t timestamp) {
    const std::string db = RecordLogDb("WriteMaJiangPlayerRecord");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`player_record%d`(`mid`, `room`, `seat`, `uuid`, `old_gold`, `winamount`, "
                "`new_gold`, `timestamp`)  VALUES ('%d', '%d', '%d', '%s', '%lld', '%lld', '%lld', '%lld');",
                db.c_str(), MonthOf(std::time(nullptr)), mid, room, seat, Quoted(uuid).c_str(),
                static_cast<long long>(old_gold), static_cast<long long>(won),
                static_cast<long long>(new_gold), static_cast<long long>(timestamp)),
        "WRITE TO DB FAILED.");
}

// The record text is stored whole in info. Escaping can lengthen it, and it is the escaped
// statement that has to fit; one that is too long comes back empty from Sprintf and is reported by
// ExecRecord.
void DataLayer::WriteRoomRecord(int room, const std::string& id, int64_t timestamp,
                                const std::string& record) {
    const std::string db = RecordLogDb("WriteRoomRecord");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`room_record%d`\t(`room`, `uuid`, \t`info`, `timestamp`)  VALUES ('%d', "
                "'%s', '%s', '%lld');",
                db.c_str(), MonthOf(std::time(nullptr)), room, Quoted(id).c_str(), Quoted(record).c_str(),
                static_cast<long long>(timestamp)),
        " WRITE TO DB FAILED.");
}

// Adds a row per call, unlike WriteRoomTaxationLog, which adds up in place.
void DataLayer::WriteTaxationLog(time_t t, const std::string& room_type, chips_type taxation) {
    const std::string db = RecordLogDb("WriteTaxationLog");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`taxation_log`  (`time`, `type`, `taxation`) VALUES (%lld, '%s', %lld);",
                db.c_str(), static_cast<long long>(t), Quoted(room_type).c_str(),
                static_cast<long long>(taxation)),
        "WRITE TO DB FAILED.");
}

void DataLayer::WriteRoomTaxationLog(time_t /*t*/, int room, chips_type taxation) {
    const std::string db = RecordLogDb("WriteRoomTaxationLog");
    if (db.empty()) return;
    // The day is the database's current date. A room's first amount of the day is inserted and
    // later ones are added to it where the unique key matches: 30 and then 20 leave 50. That is
    // why the amount is passed twice.
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`room_taxation_log` (`date`, `room`, `taxation`)  VALUES (CURDATE(), %d, "
                "%lld)  ON DUPLICATE KEY UPDATE `taxation` = `taxation` + %lld;",
                db.c_str(), room, static_cast<long long>(taxation), static_cast<long long>(taxation)),
        "WRITE TO DB FAILED.");
}

void DataLayer::WriteGoldLog(uid_type mid, chips_type gold_incr, chips_type gold_amount, int type,
                             int64_t timestamp) {
    const std::string db = RecordLogDb("WriteGoldLog");
    if (db.empty()) return;
    // The month comes from the entry's own timestamp, not from the clock as in the player records,
    // so an entry written after the turn of the month still goes to the table of the month it
    // belongs to.
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`gold_log%d` (`mid`, `type`, `gold`, `nowgold`, `action`, `date`)  VALUES "
                "(%d, %d, %lld, '%lld', 0, %lld);",
                db.c_str(), MonthOf(static_cast<time_t>(timestamp)), mid, type,
                static_cast<long long>(gold_incr), static_cast<long long>(gold_amount),
                static_cast<long long>(timestamp)),
        "WRITE TO DB FAILED.");
}

// Keeps a running sum instead of single entries: where the unique key matches, the change is added
// to gold, so 500 followed by -200 leaves 300. The timestamp is cut to a day by the database, in
// the time zone of its session.
void DataLayer::WriteRobotGoldLog(chips_type gold_incr, int64_t timestamp, const std::string& room_type) {
    const std::string db = RecordLogDb("WriteRobotGoldLog");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`robot_gold_log` (`date`, `gold`, `room_type`)  VALUES "
                "(DATE(FROM_UNIXTIME(%lld) ) , '%lld', '%s')  ON DUPLICATE KEY UPDATE `gold` = `gold` + "
                "'%lld';",
                db.c_str(), static_cast<long long>(timestamp), static_cast<long long>(gold_incr),
                Quoted(room_type).c_str(), static_cast<long long>(gold_incr)),
        "WRITE TO DB FAILED.");
}

void DataLayer::WriteBuyLog(int64_t timestamp, uid_type mid, int gift, int pcate, int pframe, int num,
                            int cost, int amount) {
    const std::string db = RecordLogDb("WriteBuyLog");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`buy_log` (`timestamp`, `mid`, `gift`, `pcate`, `pframe`, `num`, `cost`, "
                "`amount`)  VALUES  ('%lld', '%d', '%d', '%d', '%d', '%d', '%d', '%d'); ",
                db.c_str(), static_cast<long long>(timestamp), mid, gift, pcate, pframe, num, cost, amount),
        "WRITE TO DB FAILED.");
}

// Stores both currencies of one change, each with its increment and the amount given by the
// caller. Only the day of the timestamp is kept, so the rows of one day cannot be put in order by
// this column.
void DataLayer::WriteIngotLog(uid_type mid, uid_type omid, int64_t ingot_incr, int64_t ingot_amount,
                              int64_t gold_incr, int64_t gold_amount, int type, int64_t timestamp) {
    const std::string db = RecordLogDb("WriteIngotLog");
    if (db.empty()) return;
    ExecRecord(
        Sprintf("INSERT INTO `%s`.`ingot_log` (`mid`,\t`date`,\t`ingot_incr`, `ingot`, `gold_incr`, `gold`, "
                "`type`, `omid`)  VALUES  ('%d', DATE(FROM_UNIXTIME(%lld) ), '%lld', '%lld', '%lld', '%lld', "
                "'%d', '%d'); ",
                db.c_str(), mid, static_cast<long long>(timestamp), static_cast<long long>(ingot_incr),
                static_cast<long long>(ingot_amount), static_cast<long long>(gold_incr),
                static_cast<long long>(gold_amount), type, omid),
        "WRITE TO DB FAILED.");
}

void DataLayer::InsertPoliceRecord(uid_type mid, int count, int win) {
    const std::string db = RecordLogDb("InsertPoliceRecord");
    if (db.empty()) return;
    // The time is taken from the database's clock when the row is inserted; the caller gives none.
    ExecRecord(Sprintf("INSERT INTO `%s`.`police` (`mid`, `count`, `win`, `time`)  VALUES('%d', '%d', '%d', "
                       "unix_timestamp() ); ",
                       db.c_str(), mid, count, win),
               "WRITE TO DB FAILED.");
}

// Reads the memcached servers from the configuration database and builds a new agent from them.
// Returns 0 on success and -1 otherwise. It needs SetRecordTargets with a configuration name
// first, and WritePlayingData only logs until it has succeeded once.
int32_t DataLayer::InitMemcachedAgent() {
    if (record_targets_.local_config.empty()) {
        LOG(ERROR) << "CMemcaches FAILED INIT. no configuration database set";
        return -1;
    }
    std::shared_ptr<brenlox2::IQueryResult> result =
        Query(Sprintf("SELECT `host`, `port`, `key`, `hashindex` FROM `%s`.`memcachecfg`;",
                      record_targets_.local_config.c_str()));
    // A failed query and an empty table are treated alike: there is nothing to build an agent
    // from, and the current one stays.
    if (!result || result->RowCount() == 0) return -1;
    std::vector<brenlox2::MemcacheConfig> servers;
    for (std::size_t row = 0; row < result->RowCount(); ++row) {
        brenlox2::MemcacheConfig server;
        server.host = result->GetItemString(row, "host");
        server.port = result->GetItemString(row, "port");
        server.key = result->GetItemString(row, "key");
        server.hashindex = static_cast<int>(result->GetItemLong(row, "hashindex"));
        servers.push_back(server);
    }
    // The servers are added in the order MemcacheConfig defines, so the order in which the
    // database happens to return the rows has no influence.
    std::sort(servers.begin(), servers.end());

    const std::string configuration = ConfigMgr::getInstance()->GetStartupCfg().memcached;
    std::shared_ptr<brenlox2::MemcachedAgent> agent = std::make_shared<brenlox2::MemcachedAgent>();
    for (const brenlox2::MemcacheConfig& server : servers) {
        char* end = nullptr;
        const long port = std::strtol(server.port.c_str(), &end, 10);
        // The text must be a number from its start to its end: 11211 passes, while 11211x stops at
        // the x and is refused, as are 0 and 70000. The test for an empty text is needed because
        // strtol would also end at the terminator there.
        const bool port_ok = !server.port.empty() && *end == '\0' && port > 0 && port <= 65535;
        if (!port_ok || !agent->addServer(server.key, server.host, static_cast<int>(port), configuration)) {
            LOG(ERROR) << "CMemcaches FAILED INIT. " << server.host << ":" << server.port;
            return -1;
        }
    }
    // Only a whole set of servers replaces the agent in use.
    memcached_agent_ = agent;
    return 0;
}

// Writes the counts of all entries as one value under a single key, so each call replaces the
// whole picture, and an entry missing from data disappears from it. An entry with 12 players and 3
// visitors becomes a small array of its name, 12 and 3.
void DataLayer::WritePlayingData(const std::map<std::string, OnLineInfo>& data) {
    // Given as an array from the start so that an empty map is written as [] and not as null.
    Json::Value rows(Json::arrayValue);
    for (const auto& entry : data) {
        Json::Value row(Json::arrayValue);
        row.append(entry.first);
        row.append(entry.second.player_amount_);
        row.append(entry.second.visitor_amount_);
        rows.append(row);
    }
    // The agent may not be set up yet, and it may also have no handler for the key; both end in
    // the same check below.
    std::shared_ptr<brenlox2::IMemcacheHandler> handler =
        memcached_agent_ ? memcached_agent_->get(0, kPlayingDataKey) : nullptr;
    if (!handler) {
        LogWriter("DataLayer::WritePlayingData no memcached server for " + std::string(kPlayingDataKey));
        return;
    }
    bool stored = false;
    std::string why;
    // A standard exception from the client is turned into a log line, so a failing cache does not
    // reach the caller. When set merely returns false, the line carries no reason.
    try {
        stored = handler->set(kPlayingDataKey, JsonText(rows), kPlayingDataExpiry);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!stored) LogWriter("DataLayer::WritePlayingData set FAILED. " + why);
}

// Puts the event at the head of the player's list. When that works, nothing else happens; when it
// fails, the list is measured, shortened if too long, and the push is tried once more.
void DataLayer::WriteBankRecord(uid_type mid, const std::string& event) {
    const std::string id = std::to_string(mid);
    if (!redisconnector_) {
        LogWriter("GameMgr::OnWriteBankRecord. FAILED. mid:=" + id + ", err:=no list server set");
        return;
    }
    Requestor& lists = *redisconnector_;
    const std::string key = "BANK" + id;
    int64_t length = 0;
    const Requestor::Result& pushed = lists.push(Requestor::LEFT, key, event);
    // An integer reply, the new length of the list, is the sign of success.
    if (pushed.Integer(&length)) return;
    LogWriter("GameMgr::OnWriteBankRecord. FAILED. mid:=" + id +
              ", err:=" + std::to_string(pushed.resultCode_));

    const Requestor::Result& counted = lists.llen(key);
    if (!counted.Integer(&length)) {
        LogWriter("GameMgr::OnWriteBankRecord. LLEN FAILED. mid:=" + id +
                  ", err:=" + std::to_string(counted.resultCode_));
    } else {
        LOG(INFO) << key << ":=" << length;
        if (length > kBankListLength) {
            // LTRIM includes both ends, so 0 to 255 keeps 256 entries. As pushes go in on the
            // left, those are the newest: a list of 300 loses its 44 oldest, and a successful
            // second push then makes it 257.
            const Requestor::Result& trimmed = lists.ltrim(key, 0, kBankListLength - 1);
            if (!trimmed.StatusOk()) {
                LogWriter("GameMgr::OnWriteBankRecord. ltrim FAILED. mid:=" + id +
                          ", err:=" + std::to_string(trimmed.resultCode_) + ", " + trimmed.status_);
            }
        }
    }
    // Tried even when measuring or trimming failed. If this push fails too, the event is given up,
    // and its text is added to the log message.
    const Requestor::Result& again = lists.push(Requestor::LEFT, key, event);
    if (!again.Integer(&length)) {
        LogWriter("GameMgr::OnWriteBankRecord. two FAILED. mid:=" + id +
                  ", err:=" + std::to_string(again.resultCode_) + ", jsonstr:=" + event);
    }
}

// Records an award in two lists: the player's own and one for the day over all players. The own
// list comes first, because its length becomes part of the day's entry.
void DataLayer::WriteAwardRecord(uid_type mid, const std::string& name, const std::string& cards, int room,
                                 int award, time_t t) {
    const std::string id = std::to_string(mid);
    if (!redisconnector_) {
        LogWriter("GameMgr::OnRouteMessage. WRITE WINNING FAILED. mid:=" + id + ", err:=no list server set");
        return;
    }
    Requestor& lists = *redisconnector_;
    Json::Value record(Json::arrayValue);
    record.append(cards);
    record.append(room);
    record.append(award);
    record.append(static_cast<Json::Int64>(t));
    const std::string key = "WINNING" + id;
    int64_t length = 0;
    const Requestor::Result& pushed = lists.push(Requestor::LEFT, key, JsonText(record));
    if (!pushed.Integer(&length)) {
        LogWriter("GameMgr::OnRouteMessage. WRITE WINNING FAILED. mid:=" + id +
                  ", err:=" + std::to_string(pushed.resultCode_));
        return;
    }
    // The length now includes the award just pushed, so a player's first one gives 1. If it cannot
    // be read, the day's entry is left out, while the player's own entry stays.
    if (!lists.llen(key).Integer(&length)) return;

    Json::Value daily(Json::arrayValue);
    daily.append(mid);
    daily.append(name);
    // Reuses the fields of the player's record in their order, so a day's entry reads mid, name,
    // cards, room, award, time, length. A field added to record shifts the length for whoever
    // reads the list by position.
    for (const Json::Value& item : record) daily.append(item);
    daily.append(static_cast<Json::Int64>(length));
    // The day is that of the moment of writing, in the server's local time, not that of t. The
    // underscore keeps the key apart from the players' keys, which have the id directly after
    // WINNING.
    const std::string day_key = "WINNING_" + LocalDate8(std::time(nullptr));
    const Requestor::Result& day_pushed = lists.push(Requestor::LEFT, day_key, JsonText(daily));
    if (!day_pushed.Integer(&length)) {
        LogWriter("GameMgr::OnRouteMessage. WRITE WINNING FAILED. key:=" + day_key +
                  ", err:=" + std::to_string(day_pushed.resultCode_));
    }
}
