// The bulletin board through the running hall: the list in pages of 50, the
// country each notice is meant for, reading a notice (with its read flag in
// Redis), the newest notice, and the back end's new notices pushed to the
// players online.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

const int kMalay = 100;  // country Malaysia
const int kHs = 101;     // country HS
const int kNone = 102;   // no country

// One hash per notice: the fields are player ids and the values "1" for read and "0" for unread,
// so one player's flag can change without touching another's.
std::string FlagKey(int id) { return "Bulletin:" + std::to_string(id); }

// SetUp leaves the hall stopped, so a test can put notices or Redis keys in place first and then
// call Start. GoogleTest builds a new fixture, and with it a new run_, for each test.
class HallBulletins : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`parent_country`) VALUES"
                                "(100,'malay','Malaysia'),(101,'hs','HS'),(102,'none','')"),
                  1)
            << run_.dbs.LastError();
    }

    void Start() {
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // The list is read from this table. The newest notice comes from a table of the same name in
    // the game database, which its own test fills.
    std::string Notices() const { return "`" + run_.dbs.velmar_pk + "`.`notice`"; }
    // A listed notice with the title and country given; its id.
    int AddNotice(const std::string& title, const std::string& country, int type = 4) {
        // The text columns are built from the title, so "first" gives "text of first", "en first"
        // and "hk first", and a check can tell which column reached which field. Title and country
        // are pasted into the statement and must hold no single quote.
        EXPECT_EQ(
            1, run_.GameExec("INSERT INTO " + Notices() +
                             "(`zh_cn_title`,`zh_cn_details`,`en_us_title`,`zh_hk_details`,`country`,`type`)"
                             " VALUES('" +
                             title + "','text of " + title + "','en " + title + "','hk " + title + "','" +
                             country + "'," + std::to_string(type) + ")"))
            << run_.dbs.LastError();
        // The highest id is the row just inserted, as long as ids grow and nothing else inserts in
        // between.
        return std::stoi(run_.GameCell("SELECT MAX(`id`) FROM " + Notices()));
    }

    // Every page of one list request.
    std::vector<proto::CProtoRspBulletinList> List(GatewayClient& player) {
        proto::CProtoReqBulletinList req;
        req.set_mid(999);  // not read: the player is the sender
        EXPECT_TRUE(player.SendToHall(proto::ReqBulletinList, &req));
        std::vector<proto::CProtoRspBulletinList> pages;
        proto::CProtoRspBulletinList page;
        // The first page may take five seconds; after it, half a second of silence ends the list.
        // The loop does not stop at total_pages, so a page too many would be collected and fail
        // the callers' size checks.
        while (
            player.ReceiveMessage(proto::RspBulletinList, &page, milliseconds(pages.empty() ? 5000 : 500))) {
            pages.push_back(page);
        }
        return pages;
    }
    // The titles of one list, in order, with "*" after a read one.
    std::vector<std::string> Titles(GatewayClient& player) {
        std::vector<std::string> titles;
        for (const auto& page : List(player)) {
            EXPECT_EQ(player.mid(), page.mid());
            for (const auto& b : page.bulletin_list())
                titles.push_back(b.bulletin_title() + (b.read_flag() ? "*" : ""));
        }
        return titles;
    }
    // 1400: the answer, or false when none came.
    bool Read(GatewayClient& player, int id, proto::CProtoRspBulletin* rsp,
              milliseconds wait = milliseconds(5000)) {
        proto::CProtoReqBulletin req;
        // With id 0 the field stays unset, which asks for the newest notice instead of a
        // particular one.
        if (id != 0) req.set_bulletin_id(id);
        EXPECT_TRUE(player.SendToHall(proto::ReqBulletin, &req));
        return player.ReceiveMessage(proto::RspBulletin, rsp, wait);
    }
    std::string Flag(int id, int mid) {
        // This text stays when the hash has no such field, so a player never flagged can be told
        // from one with an unread "0".
        std::string value = "<none>";
        run_.redis_client.hget(FlagKey(id), std::to_string(mid), value);
        return value;
    }
    long long Ttl(int id) {
        RedisReply reply;
        // Redis answers -1 for a key without expiry and -2 for a missing key, so a check for more
        // than a positive number also proves that an expiry was set.
        run_.redis_client.GetRedisClient()->Command({"TTL", FlagKey(id)}, reply);
        return reply.as_integer();
    }
    void SendNotice(GatewayClient& link, int src_type, int id, const std::string& text) {
        proto::CProtoNotifyBulletinInfo notice;
        notice.set_bulletin_id(id);
        notice.set_bulletin_message(text);
        ASSERT_TRUE(run_.SendFrom(link, src_type, 1, proto::NotifyBulletinInfo, notice.SerializeAsString()));
    }

    HallRun run_;
};

typedef std::vector<std::string> Texts;

// The hall and the player stay up while the table is emptied and refilled, so the cases also show
// that a list request reads the table as it is at that moment.
TEST_F(HallBulletins, ListsGoInPagesOfFifty) {
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(kMalay);
    struct Case {
        int notices;
        std::vector<int> pages;  // notices on each page
    } cases[] = {{0, {}}, {1, {1}}, {50, {50}}, {51, {50, 1}}, {100, {50, 50}}, {101, {50, 50, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notices);
        ASSERT_GE(run_.GameExec("DELETE FROM " + Notices()), 0);
        if (c.notices > 0) {
            // seq_1_to_N is a table of MariaDB's sequence engine holding the numbers 1 to N.
            // Notice n7 is dated seven minutes back, so the times all differ and the order is
            // fixed.
            ASSERT_EQ(c.notices,
                      run_.GameExec("INSERT INTO " + Notices() +
                                    "(`zh_cn_title`,`country`,`type`,`log_time`) SELECT CONCAT('n', seq), "
                                    "'World', 4, NOW() - INTERVAL seq MINUTE FROM seq_1_to_" +
                                    std::to_string(c.notices)))
                << run_.dbs.LastError();
        }
        const std::vector<proto::CProtoRspBulletinList> pages = List(*player);
        if (c.pages.empty()) {
            // An empty list is still answered, by one page numbered 0 of 0, so the client is not
            // left waiting.
            ASSERT_EQ(1u, pages.size());
            EXPECT_EQ(0, pages[0].cur_page());
            EXPECT_EQ(0, pages[0].total_pages());
            EXPECT_EQ(0, pages[0].bulletin_list_size());
            continue;
        }
        ASSERT_EQ(c.pages.size(), pages.size());
        // The counter runs on across the pages: with 51 notices the second page must hold n51. A
        // notice missing, doubled or out of place breaks the sequence.
        int next = 1;  // newest first: n1 was published last
        for (std::size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(static_cast<int>(p + 1), pages[p].cur_page());
            EXPECT_EQ(static_cast<int>(c.pages.size()), pages[p].total_pages());
            ASSERT_EQ(c.pages[p], pages[p].bulletin_list_size());
            for (const auto& b : pages[p].bulletin_list()) {
                EXPECT_EQ("n" + std::to_string(next++), b.bulletin_title());
                EXPECT_FALSE(b.read_flag());
            }
        }
    }
}

TEST_F(HallBulletins, LongNoticesGoOnMorePagesAndNoneIsCut) {
    // Ten notices of about 5000 bytes: three to a frame. One of 20000 cannot go.
    ASSERT_EQ(10, run_.GameExec(
                      "INSERT INTO " + Notices() +
                      "(`zh_cn_title`,`zh_cn_details`,`country`,`type`,`log_time`) SELECT CONCAT('n', "
                      "seq), REPEAT('x', 5000), 'World', 4, NOW() - INTERVAL seq MINUTE FROM seq_1_to_10"))
        << run_.dbs.LastError();
    const int huge = AddNotice("huge", "World");
    // The long text goes into the English details, while the other ten have theirs in the Chinese
    // column, so the size must be judged on more than one language.
    ASSERT_EQ(
        1, run_.GameExec("UPDATE " + Notices() +
                         " SET `en_us_details` = REPEAT('y', 20000) WHERE `id` = " + std::to_string(huge)));
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(kMalay);
    const std::vector<proto::CProtoRspBulletinList> pages = List(*player);
    // Three to a frame makes pages of 3, 3, 3 and 1. The huge notice is left out of total_pages as
    // well as of the pages.
    ASSERT_EQ(4u, pages.size());
    std::vector<std::string> titles;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(static_cast<int>(p + 1), pages[p].cur_page());
        EXPECT_EQ(4, pages[p].total_pages());
        for (const auto& b : pages[p].bulletin_list()) titles.push_back(b.bulletin_title());
    }
    EXPECT_EQ((Texts{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10"}), titles);
    EXPECT_TRUE(
        run_.WaitLogged("notice too large for a frame, not listed,bulletin_id:" + std::to_string(huge)));
}

TEST_F(HallBulletins, EachPlayerSeesOnlyTheNoticesMeantForHim) {
    AddNotice("malay", "Malaysia");
    AddNotice("world", "World");
    AddNotice("hs", "HS");
    AddNotice("malay-and-world", "Malaysia, World");  // the second piece is " World"
    // A name that merely starts with the player's country must not match: the pieces are compared
    // whole.
    AddNotice("longer-name", "Malaysia2");
    // HS is the second piece here with no space before it, so it does match.
    AddNotice("list", "Thai,HS");
    AddNotice("everyone", "");
    AddNotice("not-a-bulletin", "World", 3);
    Start();
    std::unique_ptr<GatewayClient> malay = run_.Player(kMalay);
    std::unique_ptr<GatewayClient> hs = run_.Player(kHs);
    std::unique_ptr<GatewayClient> none = run_.Player(kNone);
    EXPECT_EQ((Texts{"everyone", "malay-and-world", "world", "malay"}), Titles(*malay));
    // The list for HS leaves out malay-and-world: its pieces are "Malaysia" and " World", and
    // neither equals HS or World.
    EXPECT_EQ((Texts{"everyone", "list", "hs", "world"}), Titles(*hs));
    EXPECT_EQ((Texts{"everyone", "world"}), Titles(*none));
}

TEST_F(HallBulletins, ReadingANoticeMarksItReadForThatPlayerOnly) {
    const int first = AddNotice("first", "World");
    const int second = AddNotice("second", "Malaysia,HS");
    const int hs_only = AddNotice("hs-only", "HS");
    Start();
    std::unique_ptr<GatewayClient> malay = run_.Player(kMalay);
    std::unique_ptr<GatewayClient> hs = run_.Player(kHs);
    // The list request comes first because all_read below is judged over the notices listed to
    // him; a player without a list gets true at once.
    ASSERT_EQ((Texts{"second", "first"}), Titles(*malay));

    proto::CProtoRspBulletin rsp;
    ASSERT_TRUE(Read(*malay, first, &rsp));
    EXPECT_EQ(kMalay, rsp.mid());
    EXPECT_EQ(first, rsp.bulletin().bulletin_id());
    EXPECT_EQ("first", rsp.bulletin().bulletin_title());
    EXPECT_EQ("text of first", rsp.bulletin().bulletin_message());
    EXPECT_EQ("en first", rsp.bulletin().bulletin_title_en());
    EXPECT_EQ("hk first", rsp.bulletin().bulletin_message_tc());
    EXPECT_TRUE(rsp.bulletin().read_flag());
    EXPECT_FALSE(rsp.all_read());
    EXPECT_EQ("1", Flag(first, kMalay));
    // The flag's hash lives for 2764800 seconds, which is 32 days; 60 seconds are allowed for the
    // time since it was written.
    EXPECT_GT(Ttl(first), 2764800 - 60);

    ASSERT_TRUE(Read(*malay, second, &rsp));
    EXPECT_TRUE(rsp.all_read());
    // Read again: nothing written, still read.
    ASSERT_TRUE(run_.redis_client.Expire(FlagKey(second), 1000) == 0);
    ASSERT_TRUE(Read(*malay, second, &rsp));
    EXPECT_TRUE(rsp.bulletin().read_flag());
    EXPECT_LE(Ttl(second), 1000);
    EXPECT_EQ((Texts{"second*", "first*"}), Titles(*malay));
    EXPECT_EQ((Texts{"hs-only", "second", "first"}), Titles(*hs)) << "the flags are the reader's own";

    // A notice of another player's list, not meant for this one: no answer.
    EXPECT_FALSE(Read(*malay, hs_only, &rsp, milliseconds(1000)));
    EXPECT_EQ("<none>", Flag(hs_only, kMalay));
    // Another player's list request leaves this player's list as it was.
    ASSERT_TRUE(Read(*malay, first, &rsp));
    EXPECT_EQ(first, rsp.bulletin().bulletin_id());
    EXPECT_TRUE(rsp.all_read());
    // An id never listed: logged, no answer.
    EXPECT_FALSE(Read(*malay, 987654, &rsp, milliseconds(1000)));
    EXPECT_TRUE(run_.WaitLogged("OnReqBullentin| not find bulletin_id:987654"));

    // A flag that cannot be read fails the list and a reading, with a line
    // naming its notice; the flags before it do not hide it.
    RedisReply reply;
    ASSERT_EQ(0, run_.redis_client.GetRedisClient()->Command({"DEL", FlagKey(first)}, reply));
    // A plain string under the hash's key makes HGET answer WRONGTYPE, a way to make one flag
    // unreadable while Redis keeps running.
    ASSERT_EQ(0, run_.redis_client.GetRedisClient()->Command({"SET", FlagKey(first), "x"}, reply));
    const std::string line =
        "CheckReadBulletin|hget failed,bulletin_id:" + std::to_string(first) + ",WRONGTYPE";
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list ? "list" : "reading");
        if (list) {
            proto::CProtoReqBulletinList req;
            EXPECT_TRUE(malay->SendToHall(proto::ReqBulletinList, &req));
        } else {
            // The notice read is second, whose own flag is fine. The reading still fails, because
            // all_read needs the flag of first as well.
            EXPECT_FALSE(Read(*malay, second, &rsp, milliseconds(1000)));
        }
        proto::CProtoNotifyErrorCode error;
        ASSERT_TRUE(malay->ReceiveMessage(proto::NotifyErrorCode, &error));
        EXPECT_EQ(proto::ERROR_SERVER_REDIS_ERROR, error.err());
        EXPECT_EQ(list ? "RspBulletinList" : "RspBulletin", error.err_msg());
    }
    EXPECT_TRUE(run_.WaitLogged(line)) << run_.HallLog();
}

TEST_F(HallBulletins, TheNewestCurrentNoticeIsShownToThoseItIsMeantFor) {
    const std::string game_notice = "`" + run_.dbs.game + "`.`notice`";
    // Notice 9 is the latest by log_time but has ended, so 8 is the newest current one and 7 the
    // one behind it.
    ASSERT_EQ(3, run_.GameExec("INSERT INTO " + game_notice +
                               "(`id`,`zh_cn_title`,`country`,`type`,`end_time`,`log_time`) VALUES"
                               "(7,'older','World',4,NOW() + INTERVAL 1 DAY,NOW() - INTERVAL 2 HOUR),"
                               "(8,'newest','HS, World',4,NOW() + INTERVAL 1 DAY,NOW() - INTERVAL 1 HOUR),"
                               "(9,'ended','World',4,NOW() - INTERVAL 1 MINUTE,NOW())"))
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> malay = run_.Player(kMalay);
    std::unique_ptr<GatewayClient> hs = run_.Player(kHs);
    proto::CProtoRspBulletin rsp;
    // " World" is not World: the Malaysian player is shown nothing.
    EXPECT_FALSE(Read(*malay, 0, &rsp, milliseconds(1000)));
    ASSERT_TRUE(Read(*hs, 0, &rsp));
    EXPECT_EQ(8, rsp.bulletin().bulletin_id());
    EXPECT_EQ("newest", rsp.bulletin().bulletin_title());
    EXPECT_TRUE(rsp.all_read()) << "he has no list";
    EXPECT_EQ("1", Flag(8, kHs));

    // With 8 ended, 7 is the newest current notice, and the running hall finds it at the next
    // request without a restart.
    ASSERT_EQ(1, run_.GameExec("UPDATE " + game_notice +
                               " SET `end_time` = NOW() - INTERVAL 1 SECOND WHERE `id` = 8"));
    ASSERT_TRUE(Read(*malay, 0, &rsp));
    EXPECT_EQ(7, rsp.bulletin().bulletin_id());
}

TEST_F(HallBulletins, TheBackEndsNoticeReachesEveryOnlinePlayer) {
    Start();
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    // Nobody online: the hash holds only the field "0".
    SendNotice(*web, common::emEpType_GateWay, 40, "quiet news");
    ASSERT_TRUE(halltest::WaitFor([&]() { return Flag(40, 0) == "1"; }, milliseconds(5000)));
    std::vector<std::string> fields;
    run_.redis_client.hgetall(FlagKey(40), fields);
    EXPECT_EQ((Texts{"0", "1"}), fields);
    EXPECT_GT(Ttl(40), 2764800 - 60);

    std::unique_ptr<GatewayClient> malay = run_.Player(kMalay);
    std::unique_ptr<GatewayClient> hs = run_.Player(kHs);
    std::vector<std::string> online;
    // The push goes to the members of this set. A notice sent before both logins are recorded
    // there would miss a player.
    ASSERT_TRUE(halltest::WaitFor(
        [&]() {
            online.clear();
            run_.redis_client.smembers("Online_Player", online);
            return online.size() == 2;
        },
        milliseconds(5000)));

    SendNotice(*web, common::emEpType_GateWay, 41, "big news");
    for (GatewayClient* player : {malay.get(), hs.get()}) {
        proto::CProtoNotifyBulletinInfo push;
        ASSERT_TRUE(player->ReceiveMessage(proto::NotifyBulletinInfo, &push)) << player->mid();
        EXPECT_EQ(41, push.bulletin_id());
        EXPECT_EQ("big news", push.bulletin_message());
        // The notice was sent without a player id; the hall fills in the receiver's own.
        EXPECT_EQ(player->mid(), push.mid());
        EXPECT_FALSE(push.read_flag());
        EXPECT_FALSE(push.all_read());
    }
    ASSERT_TRUE(halltest::WaitFor([&]() { return Flag(41, kHs) == "0"; }, milliseconds(5000)));
    EXPECT_EQ("0", Flag(41, kMalay));

    // From a client: refused before it reaches the board.
    SendNotice(*malay, common::emEpType_Client, 42, "forged");
    EXPECT_FALSE(hs->Expect(proto::NotifyBulletinInfo, milliseconds(1000)));
    bool exists = true;
    run_.redis_client.exists({FlagKey(42)}, exists);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(run_.WaitLogged("source not admitted,src_type:1,src_id:100,cmd:1404"));

    // Announced again: the online players' flags go back to unread, the
    // time to live stays.
    ASSERT_EQ(0, run_.redis_client.hset(FlagKey(41), std::to_string(kMalay), "1"));
    ASSERT_EQ(0, run_.redis_client.Expire(FlagKey(41), 1000));
    SendNotice(*web, common::emEpType_GateWay, 41, "big news");
    EXPECT_TRUE(malay->Expect(proto::NotifyBulletinInfo, milliseconds(5000)));
    ASSERT_TRUE(halltest::WaitFor([&]() { return Flag(41, kMalay) == "0"; }, milliseconds(5000)));
    EXPECT_LE(Ttl(41), 1000);

    // Logged out: off the set, and no longer pushed to.
    malay->Close();
    // The logout reaches the set some time after Close, so the test waits before announcing;
    // otherwise player 100 could still count as online.
    ASSERT_TRUE(halltest::WaitFor(
        [&]() {
            bool member = true;
            run_.redis_client.sismember("Online_Player", std::to_string(kMalay), member);
            return !member;
        },
        milliseconds(5000)));
    SendNotice(*web, common::emEpType_GateWay, 43, "later news");
    EXPECT_TRUE(hs->Expect(proto::NotifyBulletinInfo, milliseconds(5000)));
    ASSERT_TRUE(halltest::WaitFor([&]() { return Flag(43, kHs) == "0"; }, milliseconds(5000)));
    EXPECT_EQ("<none>", Flag(43, kMalay));
}

TEST_F(HallBulletins, PlayersOnlineBeforeARestartAreOnlineAgain) {
    bool added = false;
    // The set is filled before the hall starts, as an earlier run would leave it.
    ASSERT_EQ(0, run_.redis_client.sadd("Online_Player", std::vector<std::string>{"555", "556"}, added));
    Start();
    std::unique_ptr<GatewayClient> web = run_.ServerLink(6, 1);
    SendNotice(*web, common::emEpType_GateWay, 50, "news");
    // No client is connected as 555 or 556; their flags show that the hall counted them as online.
    ASSERT_TRUE(halltest::WaitFor([&]() { return Flag(50, 555) == "0"; }, milliseconds(5000)));
    EXPECT_EQ("0", Flag(50, 556));
    EXPECT_EQ("<none>", Flag(50, 0));
}

}  // namespace
