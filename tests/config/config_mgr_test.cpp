// The hall's configuration manager: every key with its default and its
// GLOBAL fallback, the number rules, level entries, required settings, load
// failures with their log lines, all-or-nothing reloads and the fatal stop
// on an empty play-type table at start-up.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CfgReader/PlayTypeCfgReader.h"
#include "ConfigMgr.h"
#include "HallEngine.h"
#include "boost_md5.h"
#include "cfg_test_util.h"
#include "log_capture.h"

namespace {

using cfgtest::Doc;

// The smallest first file that loads: every required setting, the required
// elements and one play type.
Doc Minimal() {
    // The club_cfg and vip_cfg elements must be there but may be empty, while play_types needs at
    // least one entry. Tests start from this document and change one thing, so a failure can be
    // put down to that change.
    Doc d;
    d.Set("cfg", "path", "second.xml")
        .Set("APP", "SID", "3001")
        .Set("DB", "game_db", "game")
        .Set("DB", "log_db", "log")
        .Set("DB", "play_log_db", "play")
        .Set("DB", "office_db", "office")
        .Set("redis", "host", "127.0.0.1")
        .Set("redis", "port", "6379")
        .Set("web", "api_key", "TestKey0123456789")
        .Add("club_cfg")
        .Add("vip_cfg")
        .Children("play_types", "    <p type=\"8\" play_log_db=\"ssl_log\"/>");
    return d;
}

// Two things hold state here: the manager in mgr_ and the PlayTypeCfgReader singleton that its
// loads fill. Start replaces only the manager, so the singleton lives on between several starts in
// one test and is destroyed only around the test.
class ConfigMgrTest : public cfgtest::CfgDir {
protected:
    void SetUp() override {
        CfgDir::SetUp();
        PlayTypeCfgReader::Destroy();
        // This is the file that Minimal names in cfg/path. It has to parse, but it holds no
        // settings, so the values under test come from cfg.xml or from the GLOBAL file.
        Write("second.xml", "<config/>");
        mgr_ = std::make_unique<ConfigMgr>();
    }
    void TearDown() override {
        // The teardown undoes SetUp in reverse order: first the manager, then the singleton, then
        // the folder.
        mgr_.reset();
        PlayTypeCfgReader::Destroy();
        CfgDir::TearDown();
    }

    // Writes cfg.xml, and the GLOBAL file it then names.
    void WriteCfg(Doc doc, const Doc* global = nullptr) {
        // The document was passed by value, so the GLOBAL/PATH added here does not show up in the
        // caller's copy. Without a global document an older fallback.xml may still lie in the
        // folder, but cfg.xml does not name it.
        if (global != nullptr) {
            doc.Set("GLOBAL", "PATH", "fallback.xml");
            Write("fallback.xml", global->Xml());
        }
        Write("cfg.xml", doc.Xml());
    }
    // A start-up load of a fresh manager.
    int32_t Start(const Doc& doc, const Doc* global = nullptr) {
        WriteCfg(doc, global);
        // A load can keep earlier values for settings that the file leaves out, so the defaults
        // can be seen only in a manager that has not loaded anything yet.
        mgr_ = std::make_unique<ConfigMgr>();
        return mgr_->Load(false);
    }
    int32_t Reload(const Doc& doc, const Doc* global = nullptr) {
        WriteCfg(doc, global);
        // The same manager loads again, with true to mark a reload. Values, start-up settings and
        // the listener from before are still in place.
        return mgr_->Load(true);
    }

    // A listener belongs to this object, so it has to be set again after each Start.
    std::unique_ptr<ConfigMgr> mgr_;
};

// ---- scalar keys

using Getter = std::function<std::string(const ConfigMgr&)>;

// The getters return numbers, flags and strings. Turning them all into text lets one table of
// cases hold them.
std::string Str(int32_t v) { return std::to_string(v); }

// Each row starts a fresh manager three times: with the key in neither file, in the GLOBAL file
// only, and in both files.
TEST_F(ConfigMgrTest, EveryScalarKeyTakesTheFirstFileThenTheGlobalFileThenItsDefault) {
    struct Case {
        const char* element;
        const char* attribute;
        const char* first;   // in the first file
        const char* global;  // in the GLOBAL file
        const char* dflt;    // in neither
        Getter get;
    };
    // In every row the first and the global value differ, so the result tells which file it came
    // from. The key free_diamond/enable is listed twice because it feeds two getters, the flag
    // itself and entry 1 of the activity flags.
    const std::vector<Case> cases = {
        {"change_nickname", "enable", "1", "2", "0",
         [](const ConfigMgr& m) { return Str(m.GetChangeNikeFlag()); }},
        {"change_nickname", "change_cost", "10", "11", "0",
         [](const ConfigMgr& m) { return Str(m.GetChangeNikeCost()); }},
        {"free_diamond", "enable", "1", "3", "0",
         [](const ConfigMgr& m) { return Str(m.GetFreeDiamondFlag()); }},
        {"free_diamond", "enable", "1", "3", "0",
         [](const ConfigMgr& m) { return Str(m.GetAllActivitiesFlag().at(1)); }},
        {"free_diamond", "diamond_count", "5", "6", "0",
         [](const ConfigMgr& m) { return Str(m.GetDiamondCount()); }},
        {"free_diamond", "bind_agent_award", "20", "21", "0",
         [](const ConfigMgr& m) { return Str(m.GetBindAgentAward()); }},
        {"club_cfg", "join_limit", "3", "4", "1",
         [](const ConfigMgr& m) { return Str(m.GetClubCfg().join_limit); }},
        {"club_cfg", "join_cd_time", "60", "70", "86400",
         [](const ConfigMgr& m) { return Str(m.GetClubCfg().join_cd_time); }},
        {"club_cfg", "show_limit", "5", "6", "10",
         [](const ConfigMgr& m) { return Str(m.GetClubCfg().show_limit); }},
        {"club_cfg", "official_club_member_limit", "200", "300", "10000",
         [](const ConfigMgr& m) { return Str(m.GetClubCfg().official_club_member_limit); }},
        {"club_cfg", "club_fund", "100", "200", "15000",
         [](const ConfigMgr& m) { return Str(m.GetClubCfg().club_fund); }},
        {"club_cfg", "create_cost", "50", "60", "500",
         [](const ConfigMgr& m) { return Str(m.GetClubCfg().create_cost); }},
        {"APP", "PID", "a.pid", "b.pid", "", [](const ConfigMgr& m) { return m.GetStartupCfg().pid_file; }},
        {"DB", "host", "h1", "h2", "", [](const ConfigMgr& m) { return m.GetStartupCfg().db_host; }},
        {"DB", "port", "3307", "3308", "", [](const ConfigMgr& m) { return m.GetStartupCfg().db_port; }},
        {"DB", "user", "u1", "u2", "", [](const ConfigMgr& m) { return m.GetStartupCfg().db_user; }},
        {"DB", "passwd", "p1", "p2", "", [](const ConfigMgr& m) { return m.GetStartupCfg().db_passwd; }},
        {"redis", "password", "r1", "r2", "",
         [](const ConfigMgr& m) { return m.GetStartupCfg().redis.password_; }},
        {"redis", "timeout_ms", "500", "600", "1000",
         [](const ConfigMgr& m) { return Str(m.GetStartupCfg().redis.timeout_ms_); }},
        {"redis", "reconnect_interval_ms", "100", "200", "250",
         [](const ConfigMgr& m) { return Str(m.GetStartupCfg().redis.reconnect_interval_ms_); }},
        {"libmemcached", "memcached", "--SERVER=a:1", "--SERVER=b:2", "",
         [](const ConfigMgr& m) { return m.GetStartupCfg().memcached; }},
        {"play_types", "app_log_db", "applog1", "applog2", "",
         [](const ConfigMgr&) { return PlayTypeCfgReader::getInstance()->GetAppLogDbByType(); }},
        {"play_types", "robot_num", "5", "6", "0",
         [](const ConfigMgr&) { return Str(PlayTypeCfgReader::getInstance()->RobotNum()); }},
        // Phone login is on for a value above 0; the first file's 0 wins over the global 1.
        {"play_types", "login_by_phone", "0", "1", "0",
         [](const ConfigMgr&) { return Str(PlayTypeCfgReader::getInstance()->LoginByPhone()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + "/" + c.attribute);
        // The GLOBAL file holds nothing but the key under test.
        Doc global;
        global.Set(c.element, c.attribute, c.global);

        ASSERT_EQ(0, Start(Minimal()));
        EXPECT_EQ(c.dflt, c.get(*mgr_)) << "default";

        ASSERT_EQ(0, Start(Minimal(), &global));
        EXPECT_EQ(c.global, c.get(*mgr_)) << "from the GLOBAL file";

        Doc first = Minimal();
        first.Set(c.element, c.attribute, c.first);
        // The GLOBAL file still gives its own value here, so this checks precedence and not just
        // reading.
        ASSERT_EQ(0, Start(first, &global));
        EXPECT_EQ(c.first, c.get(*mgr_)) << "from the first file";
    }
}

TEST_F(ConfigMgrTest, RequiredSettingsComeFromEitherFile) {
    struct Case {
        const char* element;
        const char* attribute;
        const char* value;
        Getter get;
    };
    // The row for cfg/path has no getter of its own and reads the SID instead. What it really
    // shows is that the load succeeds when the path of the second file is found only in the GLOBAL
    // file.
    const std::vector<Case> cases = {
        {"APP", "SID", "42", [](const ConfigMgr& m) { return Str(m.GetStartupCfg().sid); }},
        {"DB", "game_db", "g2", [](const ConfigMgr& m) { return m.GetStartupCfg().game_db; }},
        {"DB", "log_db", "l2", [](const ConfigMgr& m) { return m.GetStartupCfg().log_db; }},
        {"DB", "play_log_db", "p2", [](const ConfigMgr& m) { return m.GetStartupCfg().play_log_db; }},
        {"DB", "office_db", "o2", [](const ConfigMgr& m) { return m.GetStartupCfg().office_db; }},
        {"redis", "host", "10.0.0.2", [](const ConfigMgr& m) { return m.GetStartupCfg().redis.host_; }},
        {"redis", "port", "6390", [](const ConfigMgr& m) { return Str(m.GetStartupCfg().redis.port_); }},
        {"web", "api_key", "OtherKey", [](const ConfigMgr& m) { return m.GetApiKey(); }},
        {"cfg", "path", "second.xml", [](const ConfigMgr& m) { return Str(m.GetStartupCfg().sid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + "/" + c.attribute);
        Doc first = Minimal();
        first.Set(c.element, c.attribute, c.value);
        ASSERT_EQ(0, Start(first));
        // The value read from the first file becomes the expected one for the second start, where
        // it can come only from the GLOBAL file.
        std::string expected = c.get(*mgr_);

        // Only the attribute goes and its element stays, so the fallback has to work for a single
        // attribute.
        first.Erase(c.element, c.attribute);
        Doc global;
        global.Set(c.element, c.attribute, c.value);
        ASSERT_EQ(0, Start(first, &global));
        EXPECT_EQ(expected, c.get(*mgr_));
    }
}

TEST_F(ConfigMgrTest, IntegerTextsFollowTheNumberRules) {
    struct Case {
        const char* first;   // null: attribute absent
        const char* global;  // null: no GLOBAL value
        int32_t expected;
    };
    // The default of join_limit is 1, which tells "left alone" from "read as 0". An empty text
    // leaves the 1, but "abc" gives 0. A number that is too large is clamped to the int32_t range
    // only when there is no global value; with one, it counts as unusable and the 7 is taken.
    // "12abc" is read up to the first letter and gives 12.
    const std::vector<Case> cases = {
        {"12abc", nullptr, 12},
        {" -5", nullptr, -5},
        {"+8", nullptr, 8},
        {"abc", nullptr, 0},  // not a number: 0 unless the GLOBAL file gives one
        {"abc", "7", 7},
        {"", nullptr, 1},  // empty: the value stays (the default at start-up)
        {"", "7", 7},
        {"99999999999", nullptr, INT32_MAX},
        {"-99999999999", nullptr, INT32_MIN},
        {"99999999999", "7", 7},
        {nullptr, "abc", 0},
        {nullptr, "9x", 9},
        {nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        // The null pointers stand for absent attributes and must not reach std::string, which
        // cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.first ? c.first : "(absent)") + " / " +
                     (c.global ? c.global : "(absent)"));
        Doc first = Minimal();
        // An absent attribute is a different case from an empty one, so for null nothing is set at
        // all.
        if (c.first) first.Set("club_cfg", "join_limit", c.first);
        Doc global;
        if (c.global) global.Set("club_cfg", "join_limit", c.global);
        ASSERT_EQ(0, Start(first, c.global ? &global : nullptr));
        EXPECT_EQ(c.expected, mgr_->GetClubCfg().join_limit);
    }

    // The capture begins after the loop, so a line logged by an earlier start cannot satisfy the
    // check.
    testenv::LogCapture log;
    Doc first = Minimal();
    first.Set("club_cfg", "join_limit", "abc");
    ASSERT_EQ(0, Start(first));
    EXPECT_TRUE(
        log.Contains("(ERROR) ReadInt|invalid number club_cfg/join_limit:=\"abc\"", google::GLOG_ERROR));
}

// ---- level entries

TEST_F(ConfigMgrTest, LevelEntriesAreKeyedByLevelWhateverTheirElementName) {
    Doc doc = Minimal();
    // Level 1 appears twice, and the level "3x" is read as 3, so the four entries give three
    // levels. The XML comment between them must neither become an entry nor fail the load for lack
    // of attributes.
    doc.Children("club_cfg",
                 "<item level=\"1\" members_limit=\"100\" second_leader_num=\"2\" price=\"0\"/>"
                 "<other level=\"2\" members_limit=\"300\" second_leader_num=\"4\" price=\"1000\"/>"
                 "<item level=\"1\" members_limit=\"150\" second_leader_num=\"3\" price=\"7\"/>"
                 "<!-- a comment is no entry -->"
                 "<item level=\"3x\" members_limit=\"12abc\" second_leader_num=\"x\" price=\"-1\"/>");
    doc.Children("vip_cfg",
                 "<a level=\"0\" create_club_limit=\"1\" room_limit=\"5\" perm=\"0\" perm_cost=\"0\" "
                 "remark_limit=\"20\" price=\"0\"/>"
                 "<b level=\"2\" create_club_limit=\"5\" room_limit=\"20\" perm=\"1\" perm_cost=\"50\" "
                 "remark_limit=\"100\" price=\"500\"/>"
                 "<c level=\"2\" create_club_limit=\"6\" room_limit=\"21\" perm=\"0\" perm_cost=\"51\" "
                 "remark_limit=\"101\" price=\"501\"/>");
    testenv::LogCapture log;
    ASSERT_EQ(0, Start(doc));

    const auto& items = mgr_->GetClubCfg().item_;
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ(150, items.at(1).members_limit);  // the later entry of a level wins
    EXPECT_EQ(3, items.at(1).second_leader_num);
    EXPECT_EQ(7, items.at(1).price);
    EXPECT_EQ(300, items.at(2).members_limit);
    // The same prefix rule applies to "12abc", while "x" has no digits and gives 0. Neither fails
    // the load: only an attribute that is absent does.
    EXPECT_EQ(12, items.at(3).members_limit);  // strtol rules: digits up to the first other character
    EXPECT_EQ(0, items.at(3).second_leader_num);
    EXPECT_EQ(-1, items.at(3).price);

    const auto& vip = mgr_->GetAllVipCfg();
    ASSERT_EQ(2u, vip.size());
    // The result is an optional, so it has to be tested before use; a level without an entry gives
    // an empty one.
    auto two = mgr_->GetVipCfg(2);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(6, two->create_club_limit);
    EXPECT_EQ(21, two->room_limit);
    EXPECT_EQ(0, two->perm);
    EXPECT_EQ(51, two->perm_cost);
    EXPECT_EQ(101, two->remark_limit);
    EXPECT_EQ(501, two->price);
    // One line is logged for each entry read, even for the first of the two level 2 entries, whose
    // values are then replaced. The closing line comes only when the whole load has succeeded.
    EXPECT_EQ((std::vector<std::string>{"level:0 ,club_limit:1", "level:2 ,club_limit:5",
                                        "level:2 ,club_limit:6", "ConfigMgr::Update UpdateCfgOver"}),
              log.At(google::GLOG_INFO));

    // Without this the lines of the load would be counted with those of the lookups below.
    log.Clear();
    EXPECT_FALSE(mgr_->GetVipCfg(7).has_value());
    EXPECT_EQ(std::vector<std::string>{"vip level:=7"}, log.At(google::GLOG_ERROR));
    // Asked at every request of such a player: a bounded number of lines.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(mgr_->GetVipCfg(7).has_value());
    // The capture already holds the line from the first lookup, so 101 lookups in all may leave at
    // most 10 lines.
    EXPECT_LE(log.At(google::GLOG_ERROR).size(), 10u);
}

TEST_F(ConfigMgrTest, AnEntryWithoutOneOfItsAttributesFailsTheLoad) {
    struct Case {
        const char* element;
        const char* children;
        const char* error;
    };
    // A complete club entry, so that the cases for vip_cfg and play_types get past the club levels
    // and fail at their own element.
    const char kClubOk[] = "<i level=\"1\" members_limit=\"1\" second_leader_num=\"1\" price=\"1\"/>";
    // The number in brackets is the entry's place, counted from 1. In the cases with two entries
    // the first is complete and the second is at fault, so the number must be 2, and one good
    // entry does not save the load.
    const std::vector<Case> cases = {
        {"club_cfg", "<i members_limit=\"1\" second_leader_num=\"1\" price=\"1\"/>",
         "missing required setting club_cfg[1]/level"},
        {"club_cfg",
         "<i level=\"1\" members_limit=\"1\" second_leader_num=\"1\" price=\"1\"/><i level=\"2\" "
         "second_leader_num=\"1\" price=\"1\"/>",
         "missing required setting club_cfg[2]/members_limit"},
        {"club_cfg", "<i level=\"1\" members_limit=\"1\" price=\"1\"/>",
         "missing required setting club_cfg[1]/second_leader_num"},
        {"club_cfg", "<i level=\"1\" members_limit=\"1\" second_leader_num=\"1\"/>",
         "missing required setting club_cfg[1]/price"},
        {"vip_cfg",
         "<v level=\"1\" create_club_limit=\"1\" room_limit=\"1\" perm_cost=\"1\" remark_limit=\"1\" "
         "price=\"1\"/>",
         "missing required setting vip_cfg[1]/perm"},
        {"vip_cfg",
         "<v level=\"1\" room_limit=\"1\" perm=\"1\" perm_cost=\"1\" remark_limit=\"1\" price=\"1\"/>",
         "missing required setting vip_cfg[1]/create_club_limit"},
        {"play_types", "<p play_log_db=\"x\"/>", "missing required setting play_types[1]/type"},
        {"play_types", "<p type=\"8\" play_log_db=\"x\"/><p type=\"9\"/>",
         "missing required setting play_types[2]/play_log_db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Doc doc = Minimal();
        // For the club_cfg cases the next call replaces these children, because Children sets the
        // whole content of an element and does not append.
        doc.Children("club_cfg", kClubOk);
        doc.Children(c.element, c.children);
        testenv::LogCapture log;
        EXPECT_EQ(-1, Start(doc));
        // The exception is logged last, after whatever lines the load wrote on its way.
        EXPECT_EQ(std::string("exception:=") + c.error, log.At(google::GLOG_ERROR).back());
        // The manager is fresh, so a null pointer shows that the failed load did not hand out the
        // first file, although that file parsed well.
        EXPECT_EQ(nullptr, mgr_->GetAppCfg());
    }
}

// ---- failures

TEST_F(ConfigMgrTest, AMissingOrInvalidRequiredSettingFailsTheLoad) {
    struct Case {
        std::function<void(Doc&)> change;
        const char* error;
    };
    // A required text that is empty and a required number that cannot be read are both reported as
    // missing. A number that can be read but is out of range, such as port 0 or 70000, is reported
    // as invalid together with its value. With the whole DB element gone the error names game_db,
    // the first of its settings to be looked up.
    const std::vector<Case> cases = {
        {[](Doc& d) { d.Erase("APP", "SID"); }, "missing required setting APP/SID"},
        {[](Doc& d) { d.Set("APP", "SID", "abc"); }, "missing required setting APP/SID"},
        {[](Doc& d) { d.Erase("DB", "game_db"); }, "missing required setting DB/game_db"},
        {[](Doc& d) { d.Set("DB", "game_db", ""); }, "missing required setting DB/game_db"},
        {[](Doc& d) { d.Erase("DB", "log_db"); }, "missing required setting DB/log_db"},
        {[](Doc& d) { d.Erase("DB", "play_log_db"); }, "missing required setting DB/play_log_db"},
        {[](Doc& d) { d.Erase("DB", "office_db"); }, "missing required setting DB/office_db"},
        {[](Doc& d) { d.EraseElement("DB"); }, "missing required setting DB/game_db"},
        {[](Doc& d) { d.Erase("redis", "host"); }, "missing required setting redis/host"},
        {[](Doc& d) { d.Erase("redis", "port"); }, "missing required setting redis/port"},
        {[](Doc& d) { d.Set("redis", "port", "0"); }, "invalid setting redis/port:=0"},
        {[](Doc& d) { d.Set("redis", "port", "70000"); }, "invalid setting redis/port:=70000"},
        {[](Doc& d) { d.Set("redis", "timeout_ms", "0"); }, "invalid setting redis/timeout_ms:=0"},
        {[](Doc& d) { d.Set("redis", "reconnect_interval_ms", "-1"); },
         "invalid setting redis/reconnect_interval_ms:=-1"},
        {[](Doc& d) { d.Erase("web", "api_key"); }, "missing required setting web/api_key"},
        {[](Doc& d) { d.Set("web", "api_key", ""); }, "missing required setting web/api_key"},
        {[](Doc& d) { d.Set("links", "send_stall_ms", "99"); }, "invalid setting links/send_stall_ms:=99"},
        {[](Doc& d) { d.Set("links", "send_ceiling_kb", "-1"); },
         "invalid setting links/send_ceiling_kb:=-1"},
        // The bound's default is 4096.
        {[](Doc& d) { d.Set("links", "send_ceiling_kb", "4095"); },
         "invalid setting links/send_ceiling_kb:=4095, below links/send_queue_kb"},
        {[](Doc& d) { d.Set("links", "beside_held_kb", "0"); }, "invalid setting links/beside_held_kb:=0"},
        {[](Doc& d) { d.Set("links", "beside_finish_ms", "-1"); }, "invalid setting links/beside_finish_ms:=-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Doc doc = Minimal();
        // The change is made to a new copy of the minimal document, so no row sees the fault of
        // the row before.
        c.change(doc);
        testenv::LogCapture log;
        EXPECT_EQ(-1, Start(doc));
        std::vector<std::string> errors = log.At(google::GLOG_ERROR);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(std::string("exception:=") + c.error, errors.back());
        EXPECT_EQ(nullptr, mgr_->GetAppCfg());
        // The document has a valid play type in every row, yet the singleton stays empty: the play
        // types take effect only when the rest of the load is good.
        EXPECT_TRUE(PlayTypeCfgReader::getInstance()->GetAllGameCfgs().empty());
    }
}

TEST_F(ConfigMgrTest, FailedLoadsLogTheirExactLines) {
    // The space at the end is part of the logged text, and the lists below are compared with the
    // log exactly.
    const std::string kAppFailure = "ConfigMgr::LoadAppCfg, assert(app_cfg_->Load(FLAGS_cfg) == false) ";
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> errors;
    };
    // Each list gives all the error lines of one load in their order. A missing cfg.xml and one
    // that is not XML give the same lines. The same goes for the second file, whether it is
    // missing, is not XML or is not named at all.
    const std::vector<Case> cases = {
        {"no cfg.xml",
         [&] { Remove("cfg.xml"); },
         {"Load. FAILED READ config.xml", "ConfigMgr::update. FAILED READ config.xml",
          "exception:=" + kAppFailure}},
        {"cfg.xml not XML",
         [&] { Write("cfg.xml", "<config><APP SID=\"1\">"); },
         {"Load. FAILED READ config.xml", "ConfigMgr::update. FAILED READ config.xml",
          "exception:=" + kAppFailure}},
        {"GLOBAL file missing",
         [&] { WriteCfg(Minimal().Set("GLOBAL", "PATH", "no-such-global.xml")); },
         {"ConfigMgr::update. FAILED READ GLOBAL CONFIG!", "ConfigMgr::update. FAILED READ config.xml",
          "exception:=" + kAppFailure}},
        {"second file missing",
         [&] { WriteCfg(Minimal().Set("cfg", "path", "gone.xml")); },
         {"Load. FAILED READ config.xml", "global_cfg_ local error", "exception:=global_cfg_ local error"}},
        {"second file not XML",
         [&] {
             // The tag is never closed, so the file exists and can be opened but does not parse.
             Write("bad.xml", "<a>");
             WriteCfg(Minimal().Set("cfg", "path", "bad.xml"));
         },
         {"Load. FAILED READ config.xml", "global_cfg_ local error", "exception:=global_cfg_ local error"}},
        {"no cfg/path",
         [&] { WriteCfg(Minimal().EraseElement("cfg")); },
         {"Load. FAILED READ config.xml", "global_cfg_ local error", "exception:=global_cfg_ local error"}},
        {"no club_cfg",
         [&] { WriteCfg(Minimal().EraseElement("club_cfg")); },
         {"exception:=ASSERT(limit == nullptr)"}},
        {"no vip_cfg",
         [&] { WriteCfg(Minimal().EraseElement("vip_cfg")); },
         {"exception:=ASSERT(limit == nullptr)"}},
        {"no play_types",
         [&] { WriteCfg(Minimal().EraseElement("play_types")); },
         {"exception:=ASSERT(play_types == nullptr)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good cfg.xml is written first, so each case only has to spoil one thing. It also puts
        // back the file that the case before removed or damaged.
        Write("cfg.xml", Minimal().Xml());
        c.write();
        // Start is not used here because it would write cfg.xml itself and undo the damage.
        mgr_ = std::make_unique<ConfigMgr>();
        testenv::LogCapture log;
        EXPECT_EQ(-1, mgr_->Load(false));
        EXPECT_EQ(c.errors, log.At(google::GLOG_ERROR));
        EXPECT_FALSE(log.Contains("UpdateCfgOver"));
        EXPECT_EQ(nullptr, mgr_->GetAppCfg());
    }
}

// ---- reloads

TEST_F(ConfigMgrTest, AReloadTakesTheNewValuesAndCallsTheListener) {
    // This document fills every part that the reload is then checked against: single values, level
    // maps, play types and contests.
    Doc before = Minimal();
    before.Set("APP", "SID", "1")
        .Set("free_diamond", "enable", "1")
        .Set("free_diamond", "diamond_count", "5")
        .Set("change_nickname", "change_cost", "10")
        .Set("club_cfg", "join_limit", "4")
        .Children("club_cfg",
                  "<i level=\"1\" members_limit=\"10\" second_leader_num=\"1\" price=\"0\"/>"
                  "<i level=\"2\" members_limit=\"20\" second_leader_num=\"2\" price=\"5\"/>")
        .Children("vip_cfg",
                  "<v level=\"1\" create_club_limit=\"1\" room_limit=\"1\" perm=\"0\" perm_cost=\"0\" "
                  "remark_limit=\"1\" price=\"0\"/>")
        .Children("play_types", "<p type=\"8\" play_log_db=\"a\"/><p type=\"23\" play_log_db=\"b\"/>")
        .Children("contest", "<c contest_id=\"1\" contest_count=\"10\"/>");
    ASSERT_EQ(0, Start(before));
    int calls = 0;
    // The listener is set after the start-up load, so the count can come only from the reload.
    mgr_->SetReloadListener([&] { ++calls; });
    // Kept only to compare addresses. It is not read through after the reload, because the manager
    // may have let go of the old object by then.
    Configure* first_cfg = mgr_->GetAppCfg();

    Doc after = Minimal();
    // The new file mixes three situations: settings with new values, join_limit present but empty,
    // and the elements free_diamond and contest left out altogether.
    after.Set("APP", "SID", "2")
        .Set("web", "api_key", "RotatedKey")
        .Set("change_nickname", "change_cost", "12")
        .Set("club_cfg", "join_limit", "")  // empty: keeps the value in use
        .Children("club_cfg", "<i level=\"3\" members_limit=\"30\" second_leader_num=\"3\" price=\"9\"/>")
        .Children("vip_cfg",
                  "<v level=\"2\" create_club_limit=\"2\" room_limit=\"2\" perm=\"1\" perm_cost=\"2\" "
                  "remark_limit=\"2\" price=\"2\"/>")
        .Children("play_types", "<p type=\"24\" play_log_db=\"c\"/>");  // no free_diamond, no contest
    testenv::LogCapture log;
    ASSERT_EQ(0, Reload(after));

    // Exactly one call is expected, however many settings have changed.
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(log.Contains("ConfigMgr::Update UpdateCfgOver"));
    EXPECT_EQ(12, mgr_->GetChangeNikeCost());
    EXPECT_EQ(1, mgr_->GetFreeDiamondFlag());  // element gone: the last values stay
    EXPECT_EQ(5, mgr_->GetDiamondCount());
    EXPECT_EQ(1, mgr_->GetAllActivitiesFlag().at(1));
    // On a reload an empty text keeps the 4 in use and does not bring back the default of 1.
    EXPECT_EQ(4, mgr_->GetClubCfg().join_limit);
    // Levels 1 and 2 are gone and only level 3 is left. Entries are not merged with the old ones,
    // although single values that the file leaves out are kept.
    ASSERT_EQ(1u, mgr_->GetClubCfg().item_.size());  // level maps are rebuilt
    EXPECT_EQ(30, mgr_->GetClubCfg().item_.at(3).members_limit);
    EXPECT_FALSE(mgr_->GetVipCfg(1).has_value());
    EXPECT_EQ(2, mgr_->GetVipCfg(2)->perm_cost);
    // The key is not one of the start-up settings that stay fixed: it changes with the reload.
    EXPECT_EQ("RotatedKey", mgr_->GetApiKey());

    PlayTypeCfgReader* play = PlayTypeCfgReader::getInstance();
    // The play type table is replaced as a whole. Type 8 is not in the new file, so its lookup
    // gives an empty string.
    EXPECT_EQ("", play->GetPlayLogDbByType(8));
    EXPECT_EQ("c", play->GetPlayLogDbByType(24));
    EXPECT_EQ(10, play->GetReadyContests().at(1).contest_count);  // no contest element: the old table stays

    // Start-up settings stay; the new first file is the one handed out.
    EXPECT_EQ(1, mgr_->GetStartupCfg().sid);
    ASSERT_NE(nullptr, mgr_->GetAppCfg());
    // Whoever has stored the earlier pointer has to ask for it again after a reload.
    EXPECT_NE(first_cfg, mgr_->GetAppCfg());
    // Read straight from the new file, the SID is 2, while GetStartupCfg still says 1. The two can
    // differ after a reload, so it matters which of them a caller asks.
    int32_t sid = 0;
    EXPECT_TRUE(mgr_->GetAppCfg()->getConfig("APP", "SID", sid));
    EXPECT_EQ(2, sid);
}

TEST_F(ConfigMgrTest, ABadReloadIsRefusedAndTheConfigurationInUseStays) {
    Doc good = Minimal();
    good.Set("change_nickname", "enable", "1")
        .Set("free_diamond", "diamond_count", "5")
        .Set("club_cfg", "join_limit", "4")
        .Children("club_cfg", "<i level=\"1\" members_limit=\"10\" second_leader_num=\"1\" price=\"0\"/>")
        .Children("vip_cfg",
                  "<v level=\"1\" create_club_limit=\"1\" room_limit=\"1\" perm=\"0\" perm_cost=\"0\" "
                  "remark_limit=\"1\" price=\"0\"/>")
        .Children("play_types", "<p type=\"8\" play_log_db=\"a\"/>");
    // Each bad file also changes settings read before its fault.
    Doc changed = good;
    // Every value here differs from the one in the good document. If a failing load wrote settings
    // as it went along, at least one of the checks at the end of the loop would see it.
    changed.Set("change_nickname", "enable", "0")
        .Set("free_diamond", "diamond_count", "9")
        .Set("club_cfg", "join_limit", "8")
        .Set("web", "api_key", "NewKey")
        .Children("club_cfg", "<i level=\"2\" members_limit=\"20\" second_leader_num=\"2\" price=\"0\"/>")
        .Children("play_types", "<p type=\"23\" play_log_db=\"b\"/>");
    const std::string kRefused = "ConfigMgr::Load, reload refused, the configuration in use stays";
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> last_errors;
    };
    // The faults lie at different depths: files that cannot be read, elements missing after others
    // were read, an incomplete entry, and a missing start-up setting. An empty play_types raises
    // an exception on a reload, so the running process lives on, whereas at start-up it ends the
    // process.
    const std::vector<Case> cases = {
        {"second file missing",
         [&] { WriteCfg(Doc(changed).Set("cfg", "path", "gone.xml")); },
         {"global_cfg_ local error", "exception:=global_cfg_ local error", kRefused}},
        {"cfg.xml not XML",
         [&] { Write("cfg.xml", "<config"); },
         {"ConfigMgr::update. FAILED READ config.xml",
          "exception:=ConfigMgr::LoadAppCfg, assert(app_cfg_->Load(FLAGS_cfg) == false) ", kRefused}},
        {"no vip_cfg",
         [&] { WriteCfg(Doc(changed).EraseElement("vip_cfg")); },
         {"exception:=ASSERT(limit == nullptr)", kRefused}},
        {"no play_types",
         [&] { WriteCfg(Doc(changed).EraseElement("play_types")); },
         {"exception:=ASSERT(play_types == nullptr)", kRefused}},
        {"play_types without entries",
         [&] { WriteCfg(Doc(changed).Children("play_types", "")); },
         {"exception:=play_types without entries", kRefused}},
        {"vip entry incomplete",
         [&] { WriteCfg(Doc(changed).Children("vip_cfg", "<v level=\"1\" create_club_limit=\"1\"/>")); },
         {"exception:=missing required setting vip_cfg[1]/room_limit", kRefused}},
        {"no APP/SID",
         [&] { WriteCfg(Doc(changed).Erase("APP", "SID")); },
         {"exception:=missing required setting APP/SID", kRefused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row begins with a good start, which puts back the values that the checks below
        // expect.
        ASSERT_EQ(0, Start(good));
        int calls = 0;
        mgr_->SetReloadListener([&] { ++calls; });
        Configure* app_cfg = mgr_->GetAppCfg();

        c.write();
        // The capture begins after the good start, whose own closing line would otherwise fail the
        // check for UpdateCfgOver.
        testenv::LogCapture log;
        EXPECT_EQ(-1, mgr_->Load(true));
        std::vector<std::string> errors = log.At(google::GLOG_ERROR);
        ASSERT_GE(errors.size(), c.last_errors.size());
        // Only the end of the log is compared, since some faults log further lines before these.
        // The size check above keeps the iterator arithmetic within the vector.
        EXPECT_EQ(c.last_errors, std::vector<std::string>(errors.end() - c.last_errors.size(), errors.end()));
        EXPECT_FALSE(log.Contains("UpdateCfgOver"));

        // The listener must hear nothing of a refused reload, because there are no new values to
        // fetch.
        EXPECT_EQ(0, calls);
        // The pointer is the same as before, so callers that hold it can go on using it after a
        // refused reload.
        EXPECT_EQ(app_cfg, mgr_->GetAppCfg());
        EXPECT_EQ(1, mgr_->GetChangeNikeFlag());
        EXPECT_EQ(5, mgr_->GetDiamondCount());
        EXPECT_EQ(4, mgr_->GetClubCfg().join_limit);
        // Level 1 is still there and level 2 has not come in, so the map was neither replaced nor
        // merged.
        EXPECT_EQ(1u, mgr_->GetClubCfg().item_.count(1));
        EXPECT_EQ(0u, mgr_->GetClubCfg().item_.count(2));
        EXPECT_TRUE(mgr_->GetVipCfg(1).has_value());
        EXPECT_EQ("TestKey0123456789", mgr_->GetApiKey());
        // The singleton is held to the same rule as the manager: type 8 keeps its database and
        // type 23 from the refused file is unknown.
        EXPECT_EQ("a", PlayTypeCfgReader::getInstance()->GetPlayLogDbByType(8));
        EXPECT_EQ("", PlayTypeCfgReader::getInstance()->GetPlayLogDbByType(23));
    }
}

TEST_F(ConfigMgrTest, AStartUpWithAnEmptyPlayTypeTableEndsTheProcess) {
    // The element is present and holds only an XML comment, so this is not the case of a missing
    // play_types, which fails with an exception.
    WriteCfg(Minimal().Children("play_types", "<!-- none -->"));
    // The load runs in a child process, and the manager is the one that SetUp made, which has not
    // loaded anything.
    EXPECT_DEATH(mgr_->Load(false), "Check failed: play_type_cfgs_\\.empty\\(\\) == false ");
}

TEST_F(ConfigMgrTest, SecretsNeverReachTheLog) {
    // The three texts are unusual and differ from one another, so finding one in a line means that
    // the value itself was logged.
    const std::string kDbPassword = "Db-Secret-5150";
    const std::string kRedisPassword = "Redis-Secret-8086";
    const std::string kApiKey = "ApiSecret6502zz";
    Doc doc = Minimal();
    doc.Set("DB", "passwd", kDbPassword)
        .Set("redis", "password", kRedisPassword)
        .Set("web", "api_key", kApiKey);

    // One capture covers all four loads, because the lines written on failure could give a value
    // away just as those of a successful load could.
    testenv::LogCapture log;
    ASSERT_EQ(0, Start(doc));
    ASSERT_EQ(-1, Reload(Doc(doc).Erase("APP", "SID")));
    // The port cannot be read as a number, so this reload stops at the redis settings, next to the
    // password. It also shows that a reload checks the start-up settings, even though it does not
    // take them over.
    ASSERT_EQ(-1, Reload(Doc(doc).Set("redis", "port", "x")));
    ASSERT_EQ(0, Reload(doc));
    // With an empty log the loop below would pass without having checked anything.
    ASSERT_FALSE(log.Lines().empty());
    // Lines of every severity are searched, not only errors.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.text.find(kDbPassword)) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find(kRedisPassword)) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find(kApiKey)) << line.text;
    }
}

TEST_F(ConfigMgrTest, TheSampleConfigurationLoads) {
    // The path is built from this source file, two folders up and into Kesto, so the source tree
    // has to be there when the test runs. SetUp has changed the working directory, so __FILE__ has
    // to be an absolute path.
    const cfgtest::fs::path sample_dir = cfgtest::fs::path(__FILE__).parent_path() / ".." / ".." / "Kesto";
    for (const char* name : {"cfg.xml", "global_cfg.xml"}) {
        cfgtest::fs::copy_file(sample_dir / name, dir_ / name, cfgtest::fs::copy_options::overwrite_existing);
    }
    // No start through the fixture here, because Start would write its own cfg.xml over the copied
    // sample.
    ASSERT_EQ(0, mgr_->Load(false));
    // Only the presence of values is checked, so the sample can be edited freely as long as it
    // still loads and keeps its levels and play types.
    EXPECT_GT(mgr_->GetStartupCfg().sid, 0);
    EXPECT_FALSE(mgr_->GetApiKey().empty());
    EXPECT_FALSE(mgr_->GetAllVipCfg().empty());
    EXPECT_FALSE(mgr_->GetClubCfg().item_.empty());
    EXPECT_FALSE(PlayTypeCfgReader::getInstance()->GetAllGameCfgs().empty());
}

}  // namespace

namespace {

std::string Md5Hex(const std::string& text) {
    // The length is passed explicitly, so the terminating zero is not part of what is hashed.
    boost::md5 digest(text.data(), static_cast<uint32_t>(text.size()));
    return digest.digest().hex_str_value();
}

// The back end's signatures are checked against the key in use: a reload
// that changes it counts at the next check.
TEST_F(ConfigMgrTest, ASignatureIsCheckedWithTheKeyOfTheLatestLoad) {
    // CheckApiSign takes no manager, so the key has to come from the shared instance and not from
    // mgr_. The instance is destroyed before and after, so that neither an older key gets in nor
    // this one gets out.
    ConfigMgr::Destroy();
    // The text ends with the separator, so the key can be appended directly.
    const std::string fields = "1-1001-6-60-0-0-A1-1-";
    // The signature is the MD5 of the fields followed by the key, written as hex digits.
    auto sign = [&](const std::string& key) { return Md5Hex(fields + key); };
    Doc doc = Minimal();
    doc.Set("web", "api_key", "FirstKey00000000");
    WriteCfg(doc);
    ASSERT_EQ(0, ConfigMgr::getInstance()->Load(false));
    EXPECT_TRUE(HallEngine::CheckApiSign(fields, sign("FirstKey00000000")));

    doc.Set("web", "api_key", "SecondKey0000000");
    WriteCfg(doc);
    ASSERT_EQ(0, ConfigMgr::getInstance()->Load(true));
    EXPECT_TRUE(HallEngine::CheckApiSign(fields, sign("SecondKey0000000")));
    // The old key stops working at once: there is no period in which both keys are accepted.
    EXPECT_FALSE(HallEngine::CheckApiSign(fields, sign("FirstKey00000000")));

    // A reload that fails keeps the key in use.
    WriteCfg(Doc());
    // The file now holds an empty config element, so it parses but names no second file, and the
    // reload is refused.
    ASSERT_NE(0, ConfigMgr::getInstance()->Load(true));
    EXPECT_TRUE(HallEngine::CheckApiSign(fields, sign("SecondKey0000000")));
    ConfigMgr::Destroy();
}

}  // namespace
