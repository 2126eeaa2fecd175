// The play-type table: entries and their log lines, the scalar attributes,
// the lookups, the contest table across loads and the failures.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CfgReader/PlayTypeCfgReader.h"
#include "cfg_test_util.h"
#include "log_capture.h"

namespace {

using cfgtest::Doc;

// These tests drive the play-type reader with small XML documents built in memory. Each test fills
// a Doc, LoadInto turns it into XML and hands it to the reader's LoadCfg, and the reader's lookups
// are then compared with what the document held. Loading one reader several times shows which
// parts a new load replaces, which it keeps and what a failing load leaves behind. Where log lines
// matter, the capture has to be created before the load that writes them.
class PlayTypeCfgTest : public cfgtest::CfgDir {
protected:
    void LoadInto(PlayTypeCfgReader& reader, const Doc& doc) { reader.LoadCfg(*Loaded(doc.Xml())); }
};

// Type 23 appears twice and under two tag names, q and p, so the test shows that the tag is
// ignored and only the type attribute forms the key.
TEST_F(PlayTypeCfgTest, EntriesAreKeyedByTypeAndLogged) {
    Doc doc;
    doc.Set("play_types", "app_log_db", "app_log")
        .Children("play_types",
                  "<p type=\"8\" play_log_db=\"ssl_log\"/>"
                  "<q type=\"23\" play_log_db=\"dz_old\"/>"
                  "<p type=\"23\" play_log_db=\"dz_log\"/>"
                  "<p type=\"-1\" play_log_db=\"neg\"/>")
        .Children("contest",
                  "<c contest_id=\"3\" contest_count=\"30\"/><c contest_id=\"3\" contest_count=\"31\"/>");
    testenv::LogCapture log;
    PlayTypeCfgReader reader;
    LoadInto(reader, doc);

    // One line is logged per child in document order, including the entry for 23 that is later
    // overwritten, so four lines stand against three stored entries.
    EXPECT_EQ((std::vector<std::string>{
                  "(ERROR) LoadCfg|play_type_:8,play_log_db_:ssl_log, app_log_db_:app_log",
                  "(ERROR) LoadCfg|play_type_:23,play_log_db_:dz_old, app_log_db_:app_log",
                  "(ERROR) LoadCfg|play_type_:23,play_log_db_:dz_log, app_log_db_:app_log",
                  "(ERROR) LoadCfg|play_type_:-1,play_log_db_:neg, app_log_db_:app_log",
              }),
              log.At(google::GLOG_ERROR));

    // The table iterates in ascending type order, not document order: 8, 23, 23, -1 comes back as
    // -1, 8, 23.
    std::vector<int32_t> types;
    for (const auto& entry : reader.GetAllGameCfgs()) types.push_back(entry.first);
    EXPECT_EQ((std::vector<int32_t>{-1, 8, 23}), types);
    EXPECT_EQ("dz_log", reader.GetPlayLogDbByType(23));  // the later entry of a type wins
    EXPECT_EQ("", reader.GetPlayLogDbByType(99));
    EXPECT_EQ("app_log", reader.GetAppLogDbByType());
    auto eight = reader.GetConfigByType(8);
    ASSERT_TRUE(eight.has_value());
    EXPECT_EQ(8, eight->play_type_);
    EXPECT_EQ("ssl_log", eight->play_log_db_);
    EXPECT_EQ("app_log", eight->app_log_db_);
    EXPECT_FALSE(reader.GetConfigByType(99).has_value());
    // Contests follow the same rule as types: id 3 is given with 30 and then 31, leaving one entry
    // with 31.
    ASSERT_EQ(1u, reader.GetReadyContests().size());
    EXPECT_EQ(31, reader.GetReadyContests().at(3).contest_count);
}

// No load has run here, so the scalars must have defined starting values and the lookups must cope
// with a table that was never filled.
TEST_F(PlayTypeCfgTest, LookupsOnAnEmptyTableGiveNothing) {
    PlayTypeCfgReader reader;
    EXPECT_EQ("", reader.GetAppLogDbByType());
    EXPECT_EQ("", reader.GetPlayLogDbByType(8));
    EXPECT_FALSE(reader.GetConfigByType(8).has_value());
    EXPECT_EQ(0, reader.RobotNum());
    EXPECT_FALSE(reader.LoginByPhone());
}

// The values -1 and 2 pin down the comparison: a nonzero test would accept -1, and a test for
// exactly 1 would reject 2.
TEST_F(PlayTypeCfgTest, PhoneLoginIsOnForAValueAboveZero) {
    struct Case {
        const char* value;  // null: absent
        bool expected;
    };
    for (const Case& c :
         std::vector<Case>{{"0", false}, {"-1", false}, {nullptr, false}, {"2", true}, {"1", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        Doc doc;
        // At least one entry is needed even though only the scalar is tested, because a load that
        // yields no entries ends the process.
        doc.Children("play_types", "<p type=\"8\" play_log_db=\"x\"/>");
        if (c.value) doc.Set("play_types", "login_by_phone", c.value);
        PlayTypeCfgReader reader;
        LoadInto(reader, doc);
        EXPECT_EQ(c.expected, reader.LoginByPhone());
    }
}

TEST_F(PlayTypeCfgTest, ContestsStayWhenALoadHasNoContestElement) {
    Doc first;
    first.Set("play_types", "robot_num", "4")
        .Set("play_types", "login_by_phone", "1")
        .Children("play_types", "<p type=\"8\" play_log_db=\"x\"/>")
        .Children("contest",
                  "<c contest_id=\"1\" contest_count=\"10\"/><c contest_id=\"2\" contest_count=\"20\"/>");
    PlayTypeCfgReader reader;
    LoadInto(reader, first);

    Doc second;
    second.Children("play_types", "<p type=\"9\" play_log_db=\"y\"/>");
    testenv::LogCapture log;
    LoadInto(reader, second);
    // The absent contest element is logged as an error, yet the load goes on and still replaces
    // the play types.
    EXPECT_TRUE(log.Contains("(ERROR) LoadCfg|not exist players", google::GLOG_ERROR));
    EXPECT_EQ(2u, reader.GetReadyContests().size());
    EXPECT_EQ("", reader.GetPlayLogDbByType(8));
    EXPECT_EQ("y", reader.GetPlayLogDbByType(9));
    EXPECT_EQ(0, reader.RobotNum());  // the scalars are read anew
    EXPECT_FALSE(reader.LoginByPhone());

    // The copy keeps type 9 from the second document, so the contest element is the only
    // difference between the two loads.
    Doc third = second;
    third.Children("contest", "<c contest_id=\"5\" contest_count=\"50\"/>");
    LoadInto(reader, third);
    // A contest element replaces the table instead of adding to it: ids 1 and 2 go and only 5
    // remains.
    ASSERT_EQ(1u, reader.GetReadyContests().size());
    EXPECT_EQ(50, reader.GetReadyContests().at(5).contest_count);
}

TEST_F(PlayTypeCfgTest, AFailedLoadChangesNothing) {
    Doc good;
    good.Set("play_types", "robot_num", "4")
        .Set("play_types", "login_by_phone", "1")
        .Children("play_types", "<p type=\"8\" play_log_db=\"x\"/>");
    struct Case {
        Doc doc;
        const char* error;
    };
    // In the second case the child with type 9 is valid and the next one lacks its type. The
    // reader therefore fails partway through, and type 9 must not show up afterwards. The index in
    // the message counts from one.
    const std::vector<Case> cases = {
        {Doc().Set("other", "a", "1"), "ASSERT(play_types == nullptr)"},
        {Doc().Children("play_types", "<p type=\"9\" play_log_db=\"y\"/><p play_log_db=\"z\"/>"),
         "missing required setting play_types[2]/type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Each case starts from a fresh reader with the good document, so the values checked after
        // the exception can only come from that load.
        PlayTypeCfgReader reader;
        LoadInto(reader, good);
        try {
            LoadInto(reader, c.doc);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(c.error, e.what());
        }
        EXPECT_EQ("x", reader.GetPlayLogDbByType(8));
        EXPECT_EQ("", reader.GetPlayLogDbByType(9));
        EXPECT_EQ(4, reader.RobotNum());
        EXPECT_TRUE(reader.LoginByPhone());
    }
}

// An empty table is a fatal check, not an exception, so callers cannot catch it. The type 8 entry
// from the earlier load does not satisfy the check.
TEST_F(PlayTypeCfgTest, AnEmptyPlayTypeElementEndsTheProcessEvenAfterAFullLoad) {
    PlayTypeCfgReader reader;
    LoadInto(reader, Doc().Children("play_types", "<p type=\"8\" play_log_db=\"x\"/>"));
    Doc empty;
    empty.Add("play_types");
    // The death test runs the load in a child process, so the abort does not stop the test run.
    // The message is matched as a regular expression, hence the escaped dot and parentheses.
    EXPECT_DEATH(LoadInto(reader, empty), "Check failed: play_type_cfgs_\\.empty\\(\\) == false ");
}

}  // namespace
