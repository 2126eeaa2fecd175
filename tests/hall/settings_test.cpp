// A player's own social data through the running hall: remarks (1360 to
// 1366), personal settings (1373), nickname costs and changes (1375, 1377)
// with their charge, and other players' head images (1394). Texts longer
// than their columns are refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// n copies of a text.
std::string Times(const std::string& text, int n) {
    // An n of 0 or below gives an empty text. The count is of whole copies, not bytes.
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}
// Column limits are tested with this text because it tells characters from bytes: 64 copies are 64
// characters but 256 bytes, so a limit counted in bytes would refuse a name that must be accepted.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // one character, four bytes
// The byte C3 opens a two-byte sequence and needs a continuation byte from 80 to BF after it; "("
// is 28, so the text is malformed whatever its length.
const std::string kNotUtf8 = "ab\xC3(";

// Rows are seeded in SetUp, but each test calls Start itself, since some must first add rows or a
// trigger, or pass other configuration. After that a test talks to the hall as one or more players
// through Ask and checks both the reply and what the database then holds.
class HallSettings : public ::testing::Test {
protected:
    // The hall is not running yet when this returns. The rows differ in the three things the
    // nickname rules look at: whether the first change is still open (`change_nike` 0), the
    // diamonds in `NumsCard2`, and the VIP level with its end time.
    void SetUp() override {
        // 100 has not changed his nickname yet; 103's VIP level is not
        // configured, 104's has run out.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`change_nike`,`NumsCard2`,`HeadImageUrl`,`vip`,"
                          "`vip_time`) VALUES"
                          "(100,'alice',0,50,'http://img/100',0,NULL),(101,'bob',1,50,'',0,NULL),"
                          "(102,'poor',1,5,'',0,NULL),(103,'vip',0,0,'',1,NOW() + INTERVAL 1 DAY),"
                          "(104,'lapsed',1,50,'',1,NOW() - INTERVAL 1 DAY),(105,'newpoor',0,3,'',0,NULL),"
                          "(300,'target',0,0,'http://img/300',0,NULL),"
                          "(301,'other',0,0,'http://img/301',0,NULL)"),
            1)
            << run_.dbs.LastError();
        // Player 100's remarks go in out of id order, 301 before 300, so that a sorted list proves
        // something. 9999 has no user row, and 101 also has a remark on 300, which shows whether
        // 100's edits stay within his own rows.
        ASSERT_GE(run_.GameExec("INSERT INTO `user_mark`(`src_mid`,`dst_mid`,`remark`,`playmark`) VALUES"
                                "(100,301,'r301','p301'),(100,300,'good','tight'),(100,9999,'ghost','x'),"
                                "(101,300,'bobs','note')"),
                  1)
            << run_.dbs.LastError();
    }

    // The configuration has to be written before the process starts. Waiting for the logger's
    // registration as well matters to the tests that later read `card_log`. A failed ASSERT here
    // ends only this helper, not the test that called it.
    void Start(const halltest::ConfigValues& config = halltest::ConfigValues()) {
        run_.WriteConfig(config);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(run_.WaitLoggerRegistered());
    }

    // Sends a request and reads its reply.
    template <class Rsp>
    Rsp Ask(GatewayClient& player, int cmd, const google::protobuf::Message& req, int reply_cmd) {
        // EXPECT is used because gtest's ASSERT macros need a function returning void. If sending
        // or receiving fails, the failure is recorded and the caller still gets a message,
        // possibly with nothing but default values, so its own checks may fail too.
        EXPECT_TRUE(player.SendToHall(cmd, &req));
        Rsp rsp;
        EXPECT_TRUE(player.ReceiveMessage(reply_cmd, &rsp)) << cmd;
        return rsp;
    }

    std::string User(int mid, const char* column) {
        return run_.GameCell(std::string("SELECT `") + column +
                             "` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }
    std::string Remark(int src, int dst) {
        return run_.GameCell("SELECT CONCAT(`remark`,'|',`playmark`) FROM `user_mark` WHERE `src_mid` = " +
                             std::to_string(src) + " AND `dst_mid` = " + std::to_string(dst));
    }
    // Takes a whole select expression, such as an aggregate over the rows. It reads once without
    // waiting, so callers first wait until the expected number of rows has arrived.
    std::string CardLog(const std::string& what) {
        return run_.GameCell("SELECT " + what + " FROM " + run_.LogTable("card_log"));
    }

    // Returns the reply unchecked apart from its arrival, since the callers expect refusals as
    // often as successes.
    proto::CProtoRspPersonalNikeSetting Rename(GatewayClient& player, const std::string& nick) {
        proto::CProtoReqPersonalNikeSetting req;
        req.set_nike(nick);
        return Ask<proto::CProtoRspPersonalNikeSetting>(player, proto::ReqPersonalNikeSetting, req,
                                                        proto::RspPersonalNikeSetting);
    }
    // The request carries no player id; the hall knows who asks from the link it came on.
    proto::CProtoRspGetPersonalNikeSettingCost NickCost(GatewayClient& player) {
        return Ask<proto::CProtoRspGetPersonalNikeSettingCost>(player, proto::ReqGetPersonalNikeSettingCost,
                                                               proto::CProtoReqGetPersonalNikeSettingCost(),
                                                               proto::RspGetPersonalNikeSettingCost);
    }

    // gtest builds a new fixture object for each test, so each one has its own run and no test
    // sees rows or log lines left by another.
    HallRun run_;
};

// Covers the count first, over the ways a VIP level can be resolved, and then the list for a
// player with remarks and for one without.
TEST_F(HallSettings, RemarkCountAndList) {
    Start();
    // The limit follows the level in force. 103's level 1 is still running and has no settings, so
    // the reply is an error with both numbers 0; 104 has the same level, but its end time is a day
    // past, so he gets the 20 of level 0.
    struct Count {
        int mid;
        int err;
        int cur;
        int max;
    } counts[] = {
        {100, 0, 3, 20},    // remark_limit of level 0
        {102, 0, 0, 20},    // no remarks
        {103, -101, 0, 0},  // level 1 has no settings
        {104, 0, 0, 20},    // a lapsed level counts as 0
        {9998, 0, 0, 20},   // no user row
    };
    for (const Count& c : counts) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.mid);
        auto rsp = Ask<proto::CProtoRspRemarkNum>(*player, proto::ReqRemarkNum, proto::CProtoReqRemarkNum(),
                                                  proto::RspRemarkNum);
        EXPECT_EQ(c.err, rsp.err()) << c.mid;
        EXPECT_EQ(c.cur, rsp.cur_num()) << c.mid;
        EXPECT_EQ(c.max, rsp.max_num()) << c.mid;
    }

    std::unique_ptr<GatewayClient> player = run_.Player(100);
    auto list = Ask<proto::CProtoRspRemarkList>(*player, proto::ReqRemarkList, proto::CProtoReqRemarkList(),
                                                proto::RspRemarkList);
    EXPECT_EQ(0, list.err());
    ASSERT_EQ(3, list.item_size());
    // The expected order is by the id of the player remarked on, not the order of insertion. For
    // 9999 the remark is still listed, with an empty nickname and image, rather than dropped.
    struct Item {
        int mid;
        const char* nick;
        const char* remark;
        const char* play_mark;
        const char* head_img;
    } items[] = {
        {300, "target", "good", "tight", "http://img/300"},
        {301, "other", "r301", "p301", "http://img/301"},
        {9999, "", "ghost", "x", ""},  // no user row
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].mid, list.item(i).mid());
        EXPECT_EQ(items[i].nick, list.item(i).nick());
        EXPECT_EQ(items[i].remark, list.item(i).remark());
        EXPECT_EQ(items[i].play_mark, list.item(i).play_mark());
        EXPECT_EQ(items[i].head_img, list.item(i).head_img());
    }
    // Having no remarks is a success with an empty list, not an error.
    std::unique_ptr<GatewayClient> none = run_.Player(102);
    list = Ask<proto::CProtoRspRemarkList>(*none, proto::ReqRemarkList, proto::CProtoReqRemarkList(),
                                           proto::RspRemarkList);
    EXPECT_EQ(0, list.err());
    EXPECT_EQ(0, list.item_size());
}

// The cases run in order on the same rows, so each one starts from what the last accepted one
// stored. A refused edit must leave both columns as they were, even when only one text was at
// fault.
TEST_F(HallSettings, RemarkEditAndDelete) {
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(100);
    struct Edit {
        const char* what;
        int dst;
        std::string remark;
        std::string play_mark;
        int err;
        std::string stored;  // remark|playmark after
    };
    // Quotes and the backslash would break or alter an SQL statement built without escaping, and
    // %s and %d would be replaced or misread if the text ever served as a format string.
    const std::string quoted = "it's \\ \"q\" %s %d";
    const std::vector<Edit> edits = {
        {"the stored texts again", 300, "good", "tight", -101, "good|tight"},
        {"a change", 300, "fine", "loose", 0, "fine|loose"},
        {"no such remark", 555, "new", "new", -101, "<none>"},
        {"quotes and backslashes", 300, quoted, "'", 0, quoted + "|'"},
        {"as long as the column", 300, std::string(512, 'r'), Times(kEmoji, 512), 0,
         std::string(512, 'r') + "|" + Times(kEmoji, 512)},
        {"remark too long", 301, std::string(513, 'r'), "p", -101, "r301|p301"},
        {"note too long", 301, "r", Times(kEmoji, 513), -101, "r301|p301"},
        {"not UTF-8", 301, kNotUtf8, "p", -101, "r301|p301"},
    };
    for (const Edit& e : edits) {
        proto::CProtoReqEditRemark req;
        req.set_dst_mid(e.dst);
        req.set_remarks(e.remark);
        req.set_play_mark(e.play_mark);
        auto rsp = Ask<proto::CProtoRspEditRemark>(*player, proto::ReqEditRemark, req, proto::RspEditRemark);
        EXPECT_EQ(e.err, rsp.err()) << e.what;
        // A refusal must fill the required fields too, or the message would not be complete for
        // the client. The reply does not echo the remark, which is why it is empty even after a
        // successful edit.
        EXPECT_TRUE(rsp.IsInitialized()) << e.what;
        EXPECT_EQ("", rsp.remarks()) << e.what;
        EXPECT_EQ(e.stored, Remark(100, e.dst)) << e.what;
    }

    // Order matters: 101 tries while the row of 100 still exists, so his -101 shows that the
    // sender is part of the match and not that the row is gone. Only then does 100 delete it, and
    // his second try finds nothing.
    struct Delete {
        const char* what;
        int sender;
        int dst;
        int err;
    } deletes[] = {
        {"another's remark", 101, 301, -101},
        {"one's own", 100, 301, 0},
        {"again", 100, 301, -101},
        {"never written", 100, 555, -101},
    };
    for (const Delete& d : deletes) {
        std::unique_ptr<GatewayClient> sender = run_.Player(d.sender);
        proto::CProtoReqDeleteRemark req;
        req.set_dst_mid(d.dst);
        EXPECT_EQ(d.err, Ask<proto::CProtoRspDeleteRemark>(*sender, proto::ReqDeleteRemark, req,
                                                           proto::RspDeleteRemark)
                             .err())
            << d.what;
    }
    EXPECT_EQ("<none>", Remark(100, 301));
    // 100 edited his own remark on the same player 300 several times above; the one written by 101
    // must have come through untouched.
    EXPECT_EQ("bobs|note", Remark(101, 300));
}

// Image, sex and signature are set together by one request, so a single text that is too long or
// malformed must keep all three from being written.
TEST_F(HallSettings, PersonalSettings) {
    Start();
    // For the refused cases 101 keeps an empty image, sex 0 and an empty signature, which join to
    // "|0|". CONCAT_WS skips NULL, so a NULL signature would give "|0" and fail the comparison. A
    // sender without a user row gets 0, yet no row is created for him.
    struct Case {
        const char* what;
        int sender;
        std::string head_img;
        int sex;
        std::string sign;
        int err;
        std::string stored;  // HeadImageUrl|Sex|personal_sign after
    };
    const std::string quoted = "O'Neil \\ \"x\"";
    const std::vector<Case> cases = {
        {"a change", 100, "http://img/new", 1, "hello", 0, "http://img/new|1|hello"},
        {"the same values", 100, "http://img/new", 1, "hello", 0, "http://img/new|1|hello"},
        {"any sex, quotes", 100, quoted, -3, quoted, 0, quoted + "|-3|" + quoted},
        {"as long as the columns", 100, std::string(512, 'h'), 2, Times(kEmoji, 256), 0,
         std::string(512, 'h') + "|2|" + Times(kEmoji, 256)},
        {"image too long", 101, std::string(513, 'h'), 1, "s", -101, "|0|"},
        {"signature too long", 101, "h", 1, Times(kEmoji, 257), -101, "|0|"},
        {"signature not UTF-8", 101, "h", 1, kNotUtf8, -101, "|0|"},
        {"no user row", 9998, "h", 1, "s", 0, "<none>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.sender);
        proto::CProtoReqPersonalInfoSetting req;
        req.set_head_img(c.head_img);
        req.set_sex(c.sex);
        req.set_personal_sign(c.sign);
        auto rsp = Ask<proto::CProtoRspPersonalInfoSetting>(*player, proto::ReqPersonalInfoSetting, req,
                                                            proto::RspPersonalInfoSetting);
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        // The reply repeats the values as they were sent, also when they were refused, so only err
        // tells whether they were stored.
        EXPECT_EQ(c.head_img, rsp.head_img()) << c.what;
        EXPECT_EQ(c.sex, rsp.sex()) << c.what;
        EXPECT_EQ(c.sign, rsp.personal_sign()) << c.what;
        EXPECT_EQ(c.stored, run_.GameCell("SELECT CONCAT_WS('|',`HeadImageUrl`,`Sex`,`personal_sign`) FROM "
                                          "`user` WHERE `Id` = " +
                                          std::to_string(c.sender)))
            << c.what;
    }
}

// Asking for the cost changes nothing, so the players can be asked in any order. The first four
// differ in whether the first change is still open and in whether they hold the 10 diamonds a
// change costs.
TEST_F(HallSettings, NicknameCost) {
    Start();
    // The balance is compared with the cost before the free first change is considered: 105 holds
    // 3, less than 10, and gets -85 although is_first is true. The reply still carries the flag,
    // the cost and the balance along with the error.
    struct Case {
        int mid;
        int err;
        bool is_first;
        int gold;
    } cases[] = {
        {100, 0, true, 50},
        {101, 0, false, 50},
        {102, -85, false, 5},
        {105, -85, true, 3},  // too poor even for a change that would be free
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.mid);
        auto rsp = NickCost(*player);
        EXPECT_EQ(c.err, rsp.err()) << c.mid;
        EXPECT_EQ(c.is_first, rsp.is_first()) << c.mid;
        EXPECT_EQ(10, rsp.cost()) << c.mid;
        EXPECT_EQ(c.gold, rsp.gold()) << c.mid;
        EXPECT_TRUE(rsp.enable()) << c.mid;
    }
    std::unique_ptr<GatewayClient> nobody = run_.Player(9998);
    // Without a user row there is no balance to report, so the error comes with default values,
    // but the message must still be complete.
    auto rsp = NickCost(*nobody);
    EXPECT_EQ(-101, rsp.err());
    EXPECT_TRUE(rsp.IsInitialized());
    EXPECT_FALSE(rsp.is_first());
    EXPECT_EQ(0, rsp.gold());
}

// Each case is checked in four places: the reply, the stored name, the stored balance, and the
// push of the new balance, which goes out only when diamonds were taken.
TEST_F(HallSettings, NicknameChanges) {
    Start();
    // Player 100 starts with 50 diamonds. The first change is free and leaves 50, the second takes
    // 10 and leaves 40, the two refused names take nothing, and the last two accepted ones leave
    // 30 and then 20. "Alice" after "alice" counts as a change, so names are compared with case.
    struct Case {
        const char* what;
        int sender;
        std::string nick;
        int err;
        std::string nick_after;
        std::string cards_after;
        bool pushed;
    };
    const std::string quoted = "O'Neil \\ \"x\"";
    const std::vector<Case> cases = {
        {"the same name", 100, "alice", -89, "alice", "50", false},
        {"the first change is free", 100, "Alice", 0, "Alice", "50", false},
        {"the second is charged", 100, "Alice2", 0, "Alice2", "40", true},
        {"too long", 100, std::string(65, 'n'), -101, "Alice2", "40", false},
        {"not UTF-8", 100, kNotUtf8, -101, "Alice2", "40", false},
        {"as long as the column", 100, Times(kEmoji, 64), 0, Times(kEmoji, 64), "30", true},
        {"quotes and backslashes", 100, quoted, 0, quoted, "20", true},
        {"too few diamonds", 102, "rich", -85, "poor", "5", false},
        {"no user row", 9998, "ghost", -101, "<none>", "<none>", false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.sender);
        proto::CProtoRspPersonalNikeSetting rsp = Rename(*player, c.nick);
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        EXPECT_EQ(c.nick, rsp.nike()) << c.what;
        EXPECT_EQ(c.nick_after, User(c.sender, "Nike")) << c.what;
        EXPECT_EQ(c.cards_after, User(c.sender, "NumsCard2")) << c.what;
        // The push goes out before the reply.
        proto::CProtoNotifyFortune fortune;
        // The reply has already been read by now although the push was sent first, so this relies
        // on the client keeping messages it passed over. For the same reason a short wait is
        // enough to conclude that no push was sent.
        const bool pushed = player->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(50));
        EXPECT_EQ(c.pushed, pushed) << c.what;
        if (pushed) EXPECT_EQ(c.cards_after, std::to_string(fortune.m_card1())) << c.what;
    }
    // The column is a flag rather than a counter: four accepted changes leave it at 1.
    EXPECT_EQ("1", User(100, "change_nike"));
    // One card_log row per charge, with the change's type.
    EXPECT_EQ("3", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log"), "3"));
    // Each charge lowers the balance, so sorting by `after_card` downwards gives the rows in the
    // order of the charges. The free change and the refused ones must have left no row.
    EXPECT_EQ("100,-10,40,14;100,-10,30,14;100,-10,20,14",
              CardLog("GROUP_CONCAT(CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) ORDER BY `after_card` "
                      "DESC SEPARATOR ';')"));
}

// A nickname holding a 0 byte is stored and read back whole: by the target
// information (1131) and by the next change, which sees the same name.
TEST_F(HallSettings, ANicknameWithAZeroByteKeepsEveryByte) {
    Start();
    // The length has to be given: built from the literal alone, the string would end at the 0 byte
    // and hold just "a".
    const std::string nick("a\0b", 3);
    std::unique_ptr<GatewayClient> player = run_.Player(100);
    EXPECT_EQ(0, Rename(*player, nick).err());
    // HEX makes the 0 byte visible: 61, 00 and 62 are the three bytes of the name.
    EXPECT_EQ("610062", run_.GameCell("SELECT HEX(`Nike`) FROM `user` WHERE `Id` = 100"));

    proto::CProtoReqTargetInfo req;
    req.set_mid(100);
    proto::CProtoRspTargetInfo info =
        Ask<proto::CProtoRspTargetInfo>(*player, proto::ReqTargetInfo, req, proto::RspTargetInfo);
    EXPECT_EQ(0, info.error());
    EXPECT_EQ(nick, info.name());

    EXPECT_EQ(-89, Rename(*player, nick).err()) << "the stored name is the same, not \"a\"";
    EXPECT_EQ("50", User(100, "NumsCard2")) << "nothing charged";
    // Counterpart of the check above: "a" equals the stored name only up to the 0 byte, so a
    // comparison that stopped there would answer -89 instead of accepting the change.
    EXPECT_EQ(0, Rename(*player, "a").err());
    EXPECT_EQ("a", User(100, "Nike"));
}

// Two failures at different points: for 101 the charge itself fails, so nothing has happened yet;
// for 104 the charge succeeds and the name is refused afterwards, so the diamonds must be
// returned. Both have used their free change, otherwise no charge would be tried.
TEST_F(HallSettings, AFailedChargeOrNameChangesNothing) {
    // The procedure fails for 101's diamonds, and MySQL refuses the name
    // "forbidden".
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_user` BEFORE UPDATE ON `user` FOR EACH ROW BEGIN "
                            "IF (NEW.`Id` = 101 AND NEW.`NumsCard2` <> OLD.`NumsCard2`) OR "
                            "NEW.`Nike` = 'forbidden' THEN "
                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF; END"))
        << run_.dbs.LastError();
    Start();
    // 101 holds 50 diamonds, enough for the change, so the -101 comes from the failing procedure
    // and not from the balance check, which would answer -85.
    std::unique_ptr<GatewayClient> charged = run_.Player(101);
    EXPECT_EQ(-101, Rename(*charged, "bobby").err());
    EXPECT_EQ("bob", User(101, "Nike"));
    EXPECT_EQ("50", User(101, "NumsCard2"));
    EXPECT_FALSE(charged->Expect(proto::NotifyFortune, milliseconds(50)));

    // The name is refused after the charge: the charge goes back, after the
    // failure is answered.
    std::unique_ptr<GatewayClient> refused = run_.Player(104);
    EXPECT_EQ(-101, Rename(*refused, "forbidden").err());
    EXPECT_EQ("lapsed", User(104, "Nike"));
    EXPECT_EQ("50", run_.WaitGameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = 104", "50"));
    proto::CProtoNotifyFortune fortune;
    // Two pushes are expected in this order: 40 after the charge of 10, then 50 once it has been
    // returned. The client is told of both steps, not just of the final balance.
    ASSERT_TRUE(refused->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(1000)));
    EXPECT_EQ(40, fortune.m_card1());
    ASSERT_TRUE(refused->ReceiveMessage(proto::NotifyFortune, &fortune, milliseconds(1000)));
    EXPECT_EQ(50, fortune.m_card1());
    // Exactly two rows, both of 104, also prove that the failed charge of 101 was never logged.
    // Sorting by `change` puts the -10 before the 10.
    EXPECT_EQ("2", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log"), "2"));
    EXPECT_EQ("104,-10,40,14;104,10,50,14",
              CardLog("GROUP_CONCAT(CONCAT_WS(',',`mid`,`change`,`after_card`,`type`) ORDER BY `change` "
                      "SEPARATOR ';')"));
    EXPECT_EQ("1", CardLog("COUNT(DISTINCT `param`)")) << "one event for the charge and its return";
}

// With changes switched off the cost can still be asked for and succeeds, showing the configured 7
// and enable false. The rename is refused with -87 even though it would be this player's free
// first change, and the flag stays 0, so the free change is not used up.
TEST_F(HallSettings, NicknameChangesSwitchedOff) {
    Start({{"change_nickname/enable", "0"}, {"change_nickname/change_cost", "7"}});
    std::unique_ptr<GatewayClient> player = run_.Player(100);
    auto cost = NickCost(*player);
    EXPECT_EQ(0, cost.err());
    EXPECT_FALSE(cost.enable());
    EXPECT_EQ(7, cost.cost());
    EXPECT_EQ(-87, Rename(*player, "other").err());
    EXPECT_EQ("alice", User(100, "Nike"));
    EXPECT_EQ("0", User(100, "change_nike"));
}

// The reply is compared with the database cells instead of literals, so the test holds whatever
// the seeded names and images are.
TEST_F(HallSettings, HeadImagesOfOtherPlayers) {
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(100);
    // Ids without a user row are skipped without an error: asking for 300, 9999, -4 and 301 gives
    // two items and err 0. Repeats are answered each time, so the client cannot assume one item
    // per distinct id, nor match items to its request by position.
    struct Case {
        const char* what;
        std::vector<int> asked;
        std::vector<int> answered;
    } cases[] = {
        {"none asked", {}, {}},
        {"request order and repeats", {301, 100, 301}, {301, 100, 301}},
        {"no user row left out", {300, 9999, -4, 301}, {300, 301}},
    };
    for (const Case& c : cases) {
        proto::CProtoReqMemberHeadImageUrl req;
        for (int mid : c.asked) req.add_mids(mid);
        auto rsp = Ask<proto::CProtoRspMemberHeadImageUrl>(*player, proto::ReqMemberHeadImageUrl, req,
                                                           proto::RspMemberHeadImageUrl);
        EXPECT_EQ(0, rsp.err()) << c.what;
        // Stops the test on a wrong count, since the loop below indexes the items by the expected
        // size.
        ASSERT_EQ(c.answered.size(), static_cast<size_t>(rsp.items_size())) << c.what;
        for (size_t i = 0; i < c.answered.size(); ++i) {
            const int mid = c.answered[i];
            EXPECT_EQ(mid, rsp.items(i).mid()) << c.what;
            EXPECT_EQ(User(mid, "Nike"), rsp.items(i).name()) << c.what;
            EXPECT_EQ(User(mid, "HeadImageUrl"), rsp.items(i).imgurl()) << c.what;
        }
    }
    EXPECT_TRUE(
        run_.WaitLogged("(ERROR) OnGetMemberHeadImageUrl|OnGetMemberHeadImageUrl BD IS ERROR ! %d9999"))
        << run_.HallLog();
    EXPECT_TRUE(run_.HallLogged("BD IS ERROR ! %d-4"));
}

// Lists that grow with the stored data are cut at a whole item to one frame.
TEST_F(HallSettings, LongListsAreCutToOneFrame) {
    // The prefix has 11 bytes, so the image is 511 bytes long and still fits the 512 that the
    // column takes.
    const std::string image = "http://img/" + std::string(500, 'i');
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`HeadImageUrl`) VALUES(400,'wide','" + image +
                               "')"));
    // Forty remarks of 512 bytes are over 20,000 bytes of text, which must be more than one frame
    // holds. The ids 1 to 40 have no user rows, so nearly all of the size comes from the remarks.
    for (int dst = 1; dst <= 40; ++dst) {
        ASSERT_EQ(
            1, run_.GameExec("INSERT INTO `user_mark`(`src_mid`,`dst_mid`,`remark`,`playmark`) VALUES(400," +
                             std::to_string(dst) + ",'" + std::string(512, 'r') + "','')"));
    }
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(400);

    proto::CProtoReqMemberHeadImageUrl req;
    // One wide user is enough to outgrow the frame, because a repeated id is answered again each
    // time.
    for (int i = 0; i < 40; ++i) req.add_mids(400);
    auto images = Ask<proto::CProtoRspMemberHeadImageUrl>(*player, proto::ReqMemberHeadImageUrl, req,
                                                          proto::RspMemberHeadImageUrl);
    EXPECT_EQ(0, images.err());
    // The bounds leave room for the exact size of the frame and of each item's overhead: more than
    // 20 shows that the reply is filled and not just dropped, fewer than 40 that it really was
    // cut.
    EXPECT_GT(images.items_size(), 20);
    EXPECT_LT(images.items_size(), 40);
    // Each item that is kept must be whole; a cut in the middle of an item would show as a
    // shortened image.
    for (const auto& item : images.items()) EXPECT_EQ(image, item.imgurl());
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnGetMemberHeadImageUrl|reply cut to fit one frame,mid:400"))
        << run_.HallLog();

    auto remarks = Ask<proto::CProtoRspRemarkList>(*player, proto::ReqRemarkList,
                                                   proto::CProtoReqRemarkList(), proto::RspRemarkList);
    EXPECT_EQ(0, remarks.err());
    EXPECT_GT(remarks.item_size(), 20);
    EXPECT_LT(remarks.item_size(), 40);
    // The ids were stored as 1 to 40, so item i must name i + 1: the cut drops the tail of the
    // sorted list and leaves no gaps.
    for (int i = 0; i < remarks.item_size(); ++i) {
        EXPECT_EQ(i + 1, remarks.item(i).mid()) << "the first ones by id are kept";
        EXPECT_EQ(std::string(512, 'r'), remarks.item(i).remark());
    }
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnReqRemarkList|reply cut to fit one frame,mid:400"))
        << run_.HallLog();
}

}  // namespace
