// The auxiliary readers: room-card prices, minimum client versions with the
// version check, the static gateway list, the limited free-play period and
// the system room levels.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CfgReader/CardCfgReader.h"
#include "CfgReader/ClientVerCfgReader.h"
#include "CfgReader/GatewayCfgReader.h"
#include "CfgReader/LimitFreeCfgReader.h"
#include "CfgReader/RoomCfgReader.h"
#include "cfg_test_util.h"
#include "game_client.pb.h"
#include "log_capture.h"

namespace {

using cfgtest::Doc;

// An empty subclass, so the tests get a suite name of their own while CfgDir still gives each one
// a fresh folder for the files that Loaded writes.
class AuxReadersTest : public cfgtest::CfgDir {};

// Runs f and returns the message of the std::exception it throws ("" when none).
template <typename F>
std::string Thrown(F f) {
    // An empty what() looks the same as no throw at all, so callers either compare the exact
    // message or check that it is not "". Anything not derived from std::exception passes through
    // and fails the test.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// ---- room-card prices

Doc CardDoc() {
    Doc d;
    // The first row has no creater_pay_6 and the second has one, so the tests can tell a missing
    // price from a given one.
    d.Children("card_cost",
               "<i game_max=\"8\" aa_pay=\"2\" creater_pay_2=\"4\" creater_pay_3=\"6\" creater_pay_4=\"8\" "
               "creater_pay_5=\"10\"/>"
               "<i game_max=\"16\" aa_pay=\"3\" creater_pay_2=\"5\" creater_pay_3=\"7\" creater_pay_4=\"9\" "
               "creater_pay_5=\"11\" creater_pay_6=\"13\"/>");
    d.Children(
        "card_cost_dn",
        "<j game_max=\"10\" creat_pay=\"20\" aa_pay_1=\"1\" aa_pay_2=\"2\" aa_pay_3=\"3\" aa_pay_4=\"4\" "
        "aa_pay_5=\"5\" aa_pay_6=\"6\" aa_pay_7=\"7\"/>");
    return d;
}

TEST_F(AuxReadersTest, CardTablesAreReadAndLogged) {
    // The capture has to exist before LoadCfg runs, because the lines checked below are written
    // during the load.
    testenv::LogCapture log;
    CardCfgReader reader;
    reader.LoadCfg(*Loaded(CardDoc().Xml()));
    // A slot's index is the number of players. The creater_pay_ attributes start at 2, so slots 0
    // and 1 stay 0, and the row for 8 games ends in 0 for want of creater_pay_6. In the second
    // table only slot 0 is unused.
    EXPECT_EQ(
        (std::vector<std::string>{
            "(ERROR) LoadCfg|game_max:8,aa_pay_:2data.creater_pays_: [ 0, 0, 4, 6, 8, 10, 0,  ]",
            "(ERROR) LoadCfg|game_max:16,aa_pay_:3data.creater_pays_: [ 0, 0, 5, 7, 9, 11, 13,  ]",
            "(ERROR) LoadCfgDN|game_max_dn:10,creat_pay_dn:20data.aa_pays_dn: [ 0, 1, 2, 3, 4, 5, 6, 7,  ]",
        }),
        log.At(google::GLOG_ERROR));
    EXPECT_EQ(2u, reader.GetCardCfg().size());
    EXPECT_EQ(1u, reader.GetCardCfgDN().size());
}

TEST_F(AuxReadersTest, CardCostPicksTableAndColumn) {
    CardCfgReader reader;
    reader.LoadCfg(*Loaded(CardDoc().Xml()));
    struct Case {
        int32_t game_max;
        bool cost_aa;
        int32_t player_count;
        int32_t game_id;
        int32_t price;
    };
    // For example, {10, true, 0, 8} takes the player count 0 as 1 and gives aa_pay_1, which is 1,
    // while game 9 with no players gets 0. {10, true, 8, 21} is past aa_pay_7 and gives 0. The
    // creator's price in the second table does not depend on the player count, so {10, false, 0,
    // 22} still gives 20. A price of 0 therefore also stands for "no such entry".
    const std::vector<Case> cases = {
        {8, true, 4, 1, 2},                          // every player pays
        {8, false, 2, 1, 4},                         // the creator pays, by player count
        {8, false, 5, 1, 10},  {8, false, 6, 1, 0},  // no creater_pay_6
        {16, false, 6, 1, 13}, {8, false, 7, 1, 0},  // beyond 6 players
        {8, false, 1, 1, 0},   {9, true, 4, 1, 0},   // no such number of games
        {10, true, 0, 8, 1},                         // game 8 counts no players as one
        {10, true, 3, 8, 3},   {10, false, 3, 8, 20}, {10, true, 0, 9, 0},
        {10, true, 7, 10, 7},  {10, true, 8, 21, 0},  {10, false, 0, 22, 20},
        {10, true, 2, 23, 2},  {8, true, 2, 8, 0},  // game 8 reads only the second table
        {10, true, 2, 7, 0},                        // other games read only the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.game_max << " games, aa " << c.cost_aa << ", " << c.player_count
                                        << " players, game " << c.game_id);
        EXPECT_EQ(c.price, reader.GetCardCost(c.game_max, c.cost_aa, c.player_count, c.game_id));
    }
}

TEST_F(AuxReadersTest, CardLoadsWithoutTheirTables) {
    CardCfgReader reader;
    reader.LoadCfg(*Loaded(CardDoc().Xml()));

    // Without card_cost_dn the second table stays as it was.
    reader.LoadCfg(*Loaded(Doc(CardDoc()).EraseElement("card_cost_dn").Xml()));
    // This is creat_pay from the first load, which the second load had no element to replace.
    EXPECT_EQ(20, reader.GetCardCost(10, false, 0, 9));

    // The unrelated element makes a document that parses but has no card_cost, so the failure
    // comes from the reader and not from the XML.
    Doc none;
    none.Set("x", "y", "1");
    // The message names the condition that was met, not one that was expected to hold.
    EXPECT_EQ("ASSERT(card_cost == nullptr)", Thrown([&] { reader.LoadCfg(*Loaded(none.Xml())); }));
    // The price from the last good load is still there, so the throw came before the first table
    // was touched.
    EXPECT_EQ(2, reader.GetCardCost(8, true, 4, 1));

    // An element that is present but empty is treated more harshly than a missing one: the check
    // ends the process. EXPECT_DEATH runs the load in a child process, so the reader in this
    // process keeps its tables.
    EXPECT_DEATH(reader.LoadCfg(*Loaded(Doc(CardDoc()).Children("card_cost", "").Xml())),
                 "Check failed: card_cost_\\.empty\\(\\) == false ");
    // The only child here is an XML comment, which must not count as a row.
    EXPECT_DEATH(reader.LoadCfg(*Loaded(Doc(CardDoc()).Children("card_cost_dn", "<!-- -->").Xml())),
                 "Check failed: card_cost_dn_\\.empty\\(\\) == false ");
}

// ---- client versions

TEST(VersionToInt64Test, FoldsThePiecesByTenThousand) {
    // The sp field is a set of separator characters, not one separator string: "1.2-3" split at
    // ".-" gives three pieces.
    struct Case {
        const char* ver;
        const char* sp;
        int64_t value;
    };
    // The value is multiplied by 10000 before the next piece is added: "1.2.3" goes 1, 10002,
    // 100020003. An empty piece is dropped and not counted as 0, so "1..2" gives 10002. A piece
    // without leading digits counts as 0, so "1.x" gives 10000, and a minus sign is honoured:
    // "1.-2" is 10000 - 2 = 9998.
    const std::vector<Case> cases = {
        {"1.2.3", ".", 100020003},  {"1..2", ".", 10002},       {"", ".", 0},  {"2-1-0", "-", 200010000},
        {"1.2-3", ".-", 100020003}, {"1.2a.3", ".", 100020003},  // a piece is read up to its first non-digit
        {"1.x", ".", 10000},        {"1.-2", ".", 9998},        {"3", "-", 3}, {"1.2.3", "-", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, ClientMinVersion::VersionToInt64(c.ver, c.sp)) << c.ver << " split at " << c.sp;
    }
    // Many pieces wrap instead of overflowing.
    ClientMinVersion::VersionToInt64("9.9.9.9.9.9.9.9.9.9", ".");
}

// The version reader is a singleton that keeps its minima from one load to the next. It is
// destroyed before and after each test, so that no test sees the platforms of another.
class ClientVersionTest : public cfgtest::CfgDir {
protected:
    void SetUp() override {
        CfgDir::SetUp();
        ClientVerCfgReader::Destroy();
    }
    void TearDown() override {
        ClientVerCfgReader::Destroy();
        CfgDir::TearDown();
    }
};

TEST_F(ClientVersionTest, MinimaAreReadAndKeptAcrossLoads) {
    Doc first;
    // The two kinds of version use different separators, dashes for update_ver and dots for
    // app_ver. The pc entry lacks app_ver on purpose.
    first.Set("client_min_version", "update_ver", "2-1-0")
        .Children("client_min_version",
                  "<p platform=\"ios\" app_ver=\"1.2.3\"/><p platform=\"android\" "
                  "app_ver=\"1.0.0\"/><p platform=\"pc\"/>");
    ClientVerCfgReader* reader = ClientVerCfgReader::getInstance();
    testenv::LogCapture log;
    reader->LoadCfg(*Loaded(first.Xml()));
    // Entries are counted from 1 in the log, so the pc entry is number 3. A bad entry is skipped
    // and does not fail the load.
    EXPECT_EQ((std::vector<std::string>{
                  "(ERROR) LoadCfg|update_ver_str:2-1-0",
                  "(ERROR) LoadCfg|platform:ios,app_ver_str:1.2.3",
                  "(ERROR) LoadCfg|platform:android,app_ver_str:1.0.0",
                  "(ERROR) LoadCfg|client_min_version[3] without platform or app_ver, skipped",
              }),
              log.At(google::GLOG_ERROR));
    EXPECT_EQ(200010000, reader->GetMinVersion().update_ver_);
    EXPECT_EQ(100020003, reader->GetMinVersion().app_version_.at("ios"));
    // Only ios and android are in the table; the skipped pc entry left no trace.
    EXPECT_EQ(2u, reader->GetMinVersion().app_version_.size());

    // A later file without a platform keeps that platform's minimum.
    Doc second;
    second.Set("client_min_version", "update_ver", "3")
        .Children("client_min_version", "<p platform=\"android\" app_ver=\"2.0\"/>");
    reader->LoadCfg(*Loaded(second.Xml()));
    EXPECT_EQ(3, reader->GetMinVersion().update_ver_);
    EXPECT_EQ(100020003, reader->GetMinVersion().app_version_.at("ios"));
    // Two pieces give 20000, which is less than the 100000000 of the earlier "1.0.0". The number
    // of pieces matters, so versions compare sensibly only when they have equally many.
    EXPECT_EQ(20000, reader->GetMinVersion().app_version_.at("android"));

    // update_ver falls back to the GLOBAL file.
    Doc with_global;
    with_global.Set("GLOBAL", "PATH", "reader_global.xml")
        .Children("client_min_version", "<p platform=\"ios\" app_ver=\"1\"/>");
    // The second argument is written as reader_global.xml, the very name that GLOBAL/PATH gives
    // above. The first file has no update_ver, so "4-5" is used: 4 * 10000 + 5 = 40005.
    reader->LoadCfg(*Loaded(with_global.Xml(), Doc().Set("client_min_version", "update_ver", "4-5").Xml()));
    EXPECT_EQ(40005, reader->GetMinVersion().update_ver_);

    // Without the element nothing changes.
    EXPECT_EQ("ASSERT(node == nullptr)", Thrown([&] { reader->LoadCfg(*Loaded(Doc().Add("other").Xml())); }));
    EXPECT_EQ(40005, reader->GetMinVersion().update_ver_);
    // The value 1 comes from the load before the failed one, so a failed load neither clears nor
    // changes the platform table.
    EXPECT_EQ(1, reader->GetMinVersion().app_version_.at("ios"));
}

TEST_F(ClientVersionTest, VersionCompareAsksForTheRightUpdate) {
    Doc doc;
    doc.Set("client_min_version", "update_ver", "2-1-0")
        .Children("client_min_version", "<p platform=\"ios\" app_ver=\"1.2.3\"/>");
    ClientVerCfgReader::getInstance()->LoadCfg(*Loaded(doc.Xml()));
    struct Case {
        const char* update_ver;
        const char* app_ver;
        const char* platform;
        int32_t result;
    };
    // The minima are 200010000 for the update and 100020003 for ios. "2-0-9" folds to 200000009
    // and falls short, so an automatic update is asked for. In the row with "1" and "1.0" both
    // versions are too old and the forced update wins. A version with all three fields empty is
    // let through, but an empty update_ver next to a filled app_ver and platform is not.
    const std::vector<Case> cases = {
        {"", "", "", 0},
        {"2-1-0", "1.2.3", "ios", 0},
        {"2-1-1", "1.2.4", "ios", 0},
        {"2-0-9", "1.2.3", "ios", proto::ERROR_NEED_AUTO_UPDATE},
        {"2-1-0", "1.2.2", "ios", proto::ERROR_NEED_FORCE_UPDATE},
        {"1", "1.0", "ios", proto::ERROR_NEED_FORCE_UPDATE},  // the application version is checked first
        {"2-1-0", "0.0.1", "web", 0},                         // a platform without a minimum
        {"2", "0.0.1", "web", proto::ERROR_NEED_AUTO_UPDATE},
        {"", "1.2.3", "ios", proto::ERROR_NEED_AUTO_UPDATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.update_ver) + " " + c.app_ver + " " + c.platform);
        // A new message for each row, so no field is carried over from the row before.
        proto::CProtoClientVersion version;
        version.set_update_ver(c.update_ver);
        version.set_app_ver(c.app_ver);
        version.set_platform(c.platform);
        EXPECT_EQ(c.result, VersionCompare(version));
    }
    // Platforms that clients name are not added to the table.
    EXPECT_EQ(1u, ClientVerCfgReader::getInstance()->GetMinVersion().app_version_.size());
}

// ---- gateways

TEST_F(AuxReadersTest, GatewaysAreListedInDocumentOrder) {
    Doc doc;
    // The element name of an entry does not matter, as the entry named x shows. The third entry
    // has no port.
    doc.Children("GateWay",
                 "<g host=\"10.0.0.2\" port=\"7001\"/><x host=\"::1\" port=\"7002\"/><g host=\"10.0.0.3\"/>"
                 "<g host=\"10.0.0.1\" port=\"7000\"/>");
    GatewayCfgReader reader;
    testenv::LogCapture log;
    reader.LoadCfg(*Loaded(doc.Xml()));
    // The skipped entry leaves no gap: the fourth entry in the file is at index 2 of the list.
    ASSERT_EQ(3u, reader.GetGateWayItems().size());
    EXPECT_EQ("10.0.0.2", reader.GetGateWayItems()[0].host);
    EXPECT_EQ(7001, reader.GetGateWayItems()[0].port);
    EXPECT_EQ("::1", reader.GetGateWayItems()[1].host);
    EXPECT_EQ("10.0.0.1", reader.GetGateWayItems()[2].host);
    // The number in the line is the entry's place in the file, counted from 1, and not its index
    // in the list.
    EXPECT_EQ(std::vector<std::string>{"(ERROR) LoadCfg|GateWay[3] without host or port, skipped"},
              log.At(google::GLOG_ERROR));

    EXPECT_EQ("ASSERT(node == nullptr)", Thrown([&] { reader.LoadCfg(*Loaded(Doc().Add("other").Xml())); }));
    // The three gateways of the last good load are still listed after the throw.
    EXPECT_EQ(3u, reader.GetGateWayItems().size());

    // A load that succeeds replaces the list and does not add to it.
    reader.LoadCfg(*Loaded(Doc().Children("GateWay", "<g host=\"10.0.0.9\" port=\"1\"/>").Xml()));
    ASSERT_EQ(1u, reader.GetGateWayItems().size());
    EXPECT_EQ("10.0.0.9", reader.GetGateWayItems()[0].host);
}

// ---- limited free play

TEST(DaySecondsTest, HoursAndMinutesAfterMidnight) {
    // "8:30" is 8 * 3600 + 30 * 60 = 30600. A part that is missing or not a number counts as 0, so
    // "8" and "8:x" both give 28800 and an empty text gives midnight, without any error.
    struct Case {
        const char* text;
        int32_t seconds;
    };
    for (const Case& c : std::vector<Case>{{"8:30", 30600},
                                           {"8", 28800},
                                           {"8:x", 28800},
                                           {"x", 0},
                                           {"", 0},
                                           {"23:59", 86340},
                                           {"0:05", 300}}) {
        EXPECT_EQ(c.seconds, LimitFreeCfgReader::DaySeconds(c.text)) << c.text;
    }
}

TEST_F(AuxReadersTest, LimitPeriodIsReadAndLogged) {
    Doc doc;
    // No end_date is set here, so the reader has to derive the end of the period from begin_date.
    doc.Set("limit", "enable", "1")
        .Set("limit", "type", "2")
        .Set("limit", "forbid_player_cfo", "0")
        .Set("limit", "begin_date", "2024-01-15")
        .Set("limit", "desc", "weekend")
        .Children("limit",
                  "<d weekday=\"6\" begin_time=\"8:30\" end_time=\"22\"/><d weekday=\"0\" "
                  "begin_time=\"0:00\" end_time=\"23:59\"/>");
    LimitFreeCfgReader reader;
    testenv::LogCapture log;
    reader.LoadCfg(*Loaded(doc.Xml()));
    // The line already shows the derived end date, while the times of day are logged as the file
    // wrote them and not in seconds.
    EXPECT_EQ((std::vector<std::string>{
                  "(ERROR) LoadCfg|enable:1,type:2,forbid_player_cfo:0,begin:2024-Jan-15,end:2024-Jan-15",
                  "(ERROR) LoadCfg|week_day:6,begin_time:8:30,end_time:22",
                  "(ERROR) LoadCfg|week_day:0,begin_time:0:00,end_time:23:59",
              }),
              log.At(google::GLOG_ERROR));
    const LimitFreeCfg& cfg = reader.GetLimitCfg();
    EXPECT_TRUE(cfg.enable_);
    EXPECT_EQ(LimitFreeCfg::emType_AgencyEnable, cfg.type_);
    EXPECT_FALSE(cfg.forbid_player_cfo_);
    EXPECT_EQ(boost::gregorian::date(2024, 1, 15), cfg.begin_date_);
    EXPECT_EQ(cfg.begin_date_, cfg.end_date_);  // no end_date: a one-day period
    EXPECT_EQ("weekend", cfg.desc_);
    ASSERT_EQ(2u, cfg.items_.size());
    EXPECT_EQ(6, cfg.items_[0].week_day_);
    EXPECT_EQ(30600, cfg.items_[0].begin_daysec_);
    // "22" has no minutes: 22 * 3600 = 79200.
    EXPECT_EQ(79200, cfg.items_[0].end_daysec_);
    EXPECT_EQ(86340, cfg.items_[1].end_daysec_);

    // The same document is used again with an end date, another type and no entries, so whatever
    // the first load left behind would show up below.
    doc.Set("limit", "end_date", "2024-02-01").Set("limit", "type", "1").Children("limit", "");
    reader.LoadCfg(*Loaded(doc.Xml()));
    EXPECT_EQ(boost::gregorian::date(2024, 2, 1), reader.GetLimitCfg().end_date_);
    EXPECT_EQ(LimitFreeCfg::emType_AllEnable, reader.GetLimitCfg().type_);
    // The two weekday entries of the first load must be gone, since the item list is built anew at
    // each load.
    EXPECT_TRUE(reader.GetLimitCfg().items_.empty());
}

TEST_F(AuxReadersTest, ABadLimitLoadChangesNothingOrEndsTheProcess) {
    Doc good;
    good.Set("limit", "enable", "1").Set("limit", "type", "1").Set("limit", "begin_date", "2024-01-15");
    LimitFreeCfgReader reader;
    reader.LoadCfg(*Loaded(good.Xml()));

    EXPECT_EQ("ASSERT(node == nullptr)", Thrown([&] { reader.LoadCfg(*Loaded(Doc().Add("other").Xml())); }));
    // These are a month that does not exist, a text that is no date, and an empty text. Only the
    // fact of the throw is checked and not its message.
    for (const char* date : {"2024-13-01", "not a date", ""}) {
        SCOPED_TRACE(date);
        EXPECT_NE("",
                  Thrown([&] { reader.LoadCfg(*Loaded(Doc(good).Set("limit", "begin_date", date).Xml())); }));
    }
    // February has no 30th day, so here begin_date is good and end_date alone makes the load fail.
    EXPECT_NE(
        "", Thrown([&] { reader.LoadCfg(*Loaded(Doc(good).Set("limit", "end_date", "2024-02-30").Xml())); }));
    EXPECT_EQ(boost::gregorian::date(2024, 1, 15), reader.GetLimitCfg().begin_date_);
    // The end date is still the one derived from begin_date in the good load.
    EXPECT_EQ(boost::gregorian::date(2024, 1, 15), reader.GetLimitCfg().end_date_);

    // An unknown type is not reported by an exception: only 1 and 2 are accepted, and the check
    // ends the process, here a child process.
    EXPECT_DEATH(reader.LoadCfg(*Loaded(Doc(good).Set("limit", "type", "3").Xml())),
                 "Check failed: limit_free_cfg_\\.type_ == LimitFreeCfg::emType_AllEnable \\|\\| "
                 "limit_free_cfg_\\.type_ == LimitFreeCfg::emType_AgencyEnable ");
}

// ---- system rooms

TEST_F(AuxReadersTest, RoomRowsMapEveryAttribute) {
    Doc doc;
    // The numbers in the first row all differ, so two attributes mapped to each other's fields
    // would be noticed. Some fields are named unlike their attributes: sb goes to doubled_chips,
    // maxple to max_multiplying_power and fourofakind to fan_200.
    doc.Children("systemroomcfg",
                 "<r seat=\"9\" maxplayer=\"100\" type=\"texas\" id=\"3\" count=\"2\" sb=\"50\" maxple=\"4\" "
                 "min=\"1000\" max=\"20000000000\" bettime=\"15\" taxation=\"5\" fourofakind=\"200\" "
                 "straightflush=\"500\" royalflush=\"800\" robot_mode=\"1\" robot_amount=\"30\" begin=\"10\" "
                 "end=\"20\"/>"
                 "<r type=\"empty\"/>");
    RoomCfgReader reader;
    reader.LoadCfg(*Loaded(doc.Xml()));
    ASSERT_EQ(2u, reader.getRoomsCfg().size());
    const roomlevelcfg_type& r = reader.getRoomsCfg()[0];
    EXPECT_EQ(9u, r.seat);
    EXPECT_EQ(100u, r.maxplayer);
    EXPECT_EQ("texas", r.type);
    EXPECT_EQ(3, r.type_id_);
    EXPECT_EQ(2, r.count);
    EXPECT_EQ(50, r.doubled_chips);
    EXPECT_EQ(4, r.max_multiplying_power);
    EXPECT_EQ(1000, r.minchips);
    // This value does not fit in 32 bits, so the field and the code that reads it have to be 64
    // bits wide.
    EXPECT_EQ(20000000000LL, r.maxchips);
    EXPECT_EQ(15, r.bettime);
    EXPECT_EQ(5, r.taxation);
    EXPECT_EQ(200, r.fan_200);
    EXPECT_EQ(500, r.fan_500);
    EXPECT_EQ(800, r.fan_800);
    EXPECT_EQ(1, r.robot_mode);
    EXPECT_EQ(30u, r.max_robot_amount);
    // The document has no attribute for this field; the reader gives the row this mode by itself.
    EXPECT_EQ(FIXED_TAXES_MODE, r.taxes_mode);
    EXPECT_EQ(10, r.begin);
    EXPECT_EQ(20, r.end);
    // A row that has only a type is kept and its numbers read as 0, unlike a gateway entry, which
    // is skipped when an attribute is missing.
    const roomlevelcfg_type& empty = reader.getRoomsCfg()[1];
    EXPECT_EQ(0u, empty.seat);
    EXPECT_EQ(0, empty.maxchips);

    EXPECT_EQ("ASSERT(rooms == nullptr)", Thrown([&] { reader.LoadCfg(*Loaded(Doc().Add("other").Xml())); }));
    // Both rows survive the load that threw.
    EXPECT_EQ(2u, reader.getRoomsCfg().size());
}

}  // namespace
