// Operators' commands through the running hall: the GM command (311) with
// its reload, country and hand-export forms, the back end's JSON command
// (315), the configuration relays to the game servers (1301, 1302) and the
// action events forwarded to the logger (1389).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HallEngine.h"
#include "dezhou.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"
#include "scratch_db.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// The fixed database of the hand export, shared by every run on the server.
const char kStepsTable[] = "`game_velmar_log`.`texas_game_steps_log`";

// Writes the bytes as a MySQL hex literal, so a serialized message with quotes or zero bytes can
// stand in an INSERT without escaping. An empty string gives X''.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    // The loop variable must be unsigned: with a signed char a byte such as 0xAF would give a
    // negative index. Here it gives 10 and 15, the digits "AF".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out + "'";
}

// SetUp fills the user table but does not start the hall. A test calls Start itself, after writing
// any rows the hall should find, as the hand export does.
class HallGm : public ::testing::Test {
protected:
    // Player 300 is the target of most commands and starts with the country 'HS', so an unchanged
    // value can be told from a written one. Id 9999 is left without a row on purpose of the tests
    // that need an unknown player.
    void SetUp() override {
        // 203 is a server manager; the others are players of other types.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`parent_country`) VALUES"
                                "(100,'common',0,'Malaysia'),(200,'agent',1,''),(202,'super',2,''),"
                                "(203,'servermgr',3,''),(204,'gm',4,''),(208,'operator',8,''),"
                                "(300,'target',0,'HS')"),
                  1)
            << run_.dbs.LastError();
    }

    void Start() {
        // Until then the gateway drops what the hall sends the logger.
        ASSERT_TRUE(run_.WaitLoggerRegistered());
        // The hall comes up after the logger and before the links, because the links are made to
        // talk to a hall that the gateway already knows.
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        web_ = ServerLink(6, 1);
        game_a_ = ServerLink(common::emEpType_GameServer, 11);
        game_b_ = ServerLink(common::emEpType_GameServer, 12);
    }

    std::unique_ptr<GatewayClient> ServerLink(int type, int id) { return run_.ServerLink(type, id); }

    // A frame as the gateway hands on the back end's: source type 100, with
    // the id the reply goes to.
    void SendAsGateway(int cmd, const google::protobuf::Message& msg, int src_id) {
        // The frame travels over web_, a link of type 6, while its head names the gateway as the
        // source. It is the head's type that the tests vary, not the link's.
        SendWithSource(web_.get(), common::emEpType_GateWay, src_id, cmd, msg);
    }
    void SendWithSource(GatewayClient* link, int src_type, int src_id, int cmd,
                        const google::protobuf::Message& msg) {
        // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
        // Partial serialization lets a message with unset fields go out as it is.
        ASSERT_TRUE(run_.SendFrom(*link, src_type, src_id, cmd, msg.SerializePartialAsString()));
    }

    static proto::CProtoReqGmCmd Gm(const std::string& text) {
        proto::CProtoReqGmCmd req;
        req.set_cmd(text);
        return req;
    }

    // The GM command's answer; -999 when none came.
    static int GmAnswer(GatewayClient* client, const std::string& text,
                        milliseconds wait = milliseconds(5000)) {
        // The send is checked with EXPECT because ASSERT cannot be used in a function that returns
        // a value. -999 differs from both answers the tests expect, 0 and -1, so silence is not
        // taken for a refusal.
        const proto::CProtoReqGmCmd req = Gm(text);
        EXPECT_TRUE(client->SendToHall(proto::ReqGmCmd, &req));
        proto::CProtoRspGmCmd rsp;
        if (!client->ReceiveMessage(proto::RspGmCmd, &rsp, wait)) return -999;
        return rsp.err();
    }

    std::string Country(int mid) {
        // Reads the country stored in MySQL; RedisCountry reads the cached copy. The tests compare
        // both, since a command can change one and leave the other.
        return run_.GameCell("SELECT `parent_country` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }
    std::string RedisCountry(int mid) {
        // The start value is what a test sees when no country has been cached for the player.
        std::string value = "<none>";
        run_.redis_client.hget("web_user_basic_info_" + std::to_string(mid), "parent_country", value);
        return value;
    }

    // Members are destroyed in reverse order, so with run_ declared first the links go away before
    // the run they are connected to.
    HallRun run_;
    std::unique_ptr<GatewayClient> web_;
    std::unique_ptr<GatewayClient> game_a_;
    std::unique_ptr<GatewayClient> game_b_;
};

// Sends the texts one after another through one server manager and checks the answer and player
// 300's country in MySQL and Redis after each of them.
TEST_F(HallGm, GmCommandTextsAnswerTheirCodes) {
    Start();
    std::unique_ptr<GatewayClient> gm = run_.Player(203);
    // Used as a country name of 200 letters, too long for the column.
    const std::string long_word(200, 'w');
    struct Case {
        // The number is read with an optional sign, so "+300" is player 300, while 99999999999
        // lies beyond the 32-bit limit of 2147483647 and is refused.
        std::string text;
        int err;
        // The row for player 9999 keeps 0 here although it answers 0, because the loop looks at
        // player 300, whom that text must not touch.
        int mid;  // whose country the text sets (0: none checked)
        std::string country;
    } cases[] = {
        {"load cfg", 0, 0, ""},
        {"load cfg ", -1, 0, ""},
        {"parent_country 300 Vietnam", 0, 300, "Vietnam"},
        // Blanks match any run of white space, none included; text after
        // the last item is ignored.
        {"parent_country300Thai", 0, 300, "Thai"},
        {"parent_country \t 300   Laos and more", 0, 300, "Laos"},
        {"parent_country 300 O'Brien\\", 0, 300, "O'Brien\\"},
        {"parent_country +300 Chile", 0, 300, "Chile"},
        // Nothing to write in MySQL, but Redis takes it.
        {"parent_country 9999 Nowhere", 0, 0, ""},
        {"parent_country 300", -1, 0, ""},
        {"parent_country x300 Peru", -1, 0, ""},
        {"parent_country 99999999999 Peru", -1, 0, ""},
        // Longer than the column: refused, and Redis is left alone.
        {"parent_country 300 " + long_word, -1, 0, ""},
        {" parent_country 300 Peru", -1, 0, ""},
        {"load_game_log 25 6", -1, 0, ""},
        {"load_game_log 23", -1, 0, ""},
        {"something else", -1, 0, ""},
        {"", -1, 0, ""},
        {std::string(8000, 'z'), -1, 0, ""},
    };
    // These two carry the expected state from row to row. After "parent_country300Thai" both are
    // "Thai"; from "+300 Chile" on both stay "Chile", so each later refusal also proves that
    // nothing was written.
    std::string stored = "HS";
    std::string cached = "<none>";
    for (const Case& c : cases) {
        // The text in the failure message is cut to 60 characters because one row sends 8000.
        EXPECT_EQ(c.err, GmAnswer(gm.get(), c.text)) << c.text.substr(0, 60);
        if (c.mid != 0) stored = cached = c.country;
        EXPECT_EQ(stored, Country(300)) << c.text.substr(0, 60);
        EXPECT_EQ(cached, RedisCountry(300)) << c.text.substr(0, 60);
    }
    // Id 0 writes no row; Redis takes it all the same.
    EXPECT_EQ(0, GmAnswer(gm.get(), "parent_country 0 Ghost"));
    EXPECT_EQ("Ghost", RedisCountry(0));
    EXPECT_EQ("Nowhere", RedisCountry(9999));
    EXPECT_EQ("<none>", run_.GameCell("SELECT `Id` FROM `user` WHERE `Id` = 9999"));
    EXPECT_TRUE(run_.HallLogged("(INFO) OnGmCmd|parent_country 9999 Nowhere,res:0"));
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnGmCmd|mid:203,cmd:something else"));
}

// Only a server manager's client or the gateway may command; anybody else
// gets no answer and changes nothing.
TEST_F(HallGm, OnlyAServerManagerOrTheGatewayCommands) {
    Start();
    struct Case {
        // Operator 208 and type 2 user 202 are refused here, though both may relay configuration
        // notices in a later test. 9999 stands for a player with no row in the user table.
        int mid;
    } refused[] = {{100}, {200}, {202}, {204}, {208}, {9999}};
    for (const Case& c : refused) {
        std::unique_ptr<GatewayClient> player = run_.Player(c.mid);
        // A refusal sends no answer, so each pass runs the whole wait out; 500 ms instead of the
        // usual five seconds keeps the loop short. The log line then proves that the command
        // arrived and was turned down, not lost.
        EXPECT_EQ(-999, GmAnswer(player.get(), "parent_country 300 Forged", milliseconds(500))) << c.mid;
        EXPECT_TRUE(run_.WaitLogged("(ERROR) OnGmCmd|no emUser_ServerMgr,mid:" + std::to_string(c.mid)));
    }
    // A game server's own frame is not even handled.
    SendWithSource(game_a_.get(), common::emEpType_GameServer, 11, proto::ReqGmCmd,
                   Gm("parent_country 300 Forged"));
    // This line comes from OnMessage, while the refused players got theirs from OnGmCmd: a game
    // server's frame is stopped one step earlier.
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|source not admitted,src_type:2,src_id:11,cmd:311"));
    // Checked after the last refusal, so one comparison covers all the forged texts above.
    EXPECT_EQ("HS", Country(300));
    EXPECT_EQ("<none>", RedisCountry(300));

    // The back end through the gateway, answered to the id of the head.
    std::unique_ptr<GatewayClient> watcher = run_.Player(100);
    // Player 100 was refused as a client just before. The same id is accepted now because the
    // source type is the gateway's, and the answer goes to that player's client.
    SendAsGateway(proto::ReqGmCmd, Gm("parent_country 300 Brunei"), 100);
    proto::CProtoRspGmCmd rsp;
    ASSERT_TRUE(watcher->ReceiveMessage(proto::RspGmCmd, &rsp));
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("Brunei", Country(300));
    EXPECT_EQ("Brunei", RedisCountry(300));
}

// The VIP levels of the configuration in use, as 1386 lists them.
std::string VipLevels(GatewayClient* player) {
    // Gives the levels as "level:price " with a blank after each, for example "0:0 1:15 ". A
    // missing answer has its own text, so it cannot be mistaken for an empty list.
    EXPECT_TRUE(player->SendToHall(proto::ReqGetVipCfg, ""));
    proto::CProtoRspGetVipCfg rsp;
    if (!player->ReceiveMessage(proto::RspGetVipCfg, &rsp)) return "<no answer>";
    std::string levels;
    for (const auto& item : rsp.item())
        levels += std::to_string(item.vip()) + ":" + std::to_string(item.price()) + " ";
    return levels;
}

// The VIP list serves as the visible sign of which configuration is in use: it must change with a
// good file and stay as it was after a bad one.
TEST_F(HallGm, LoadCfgTakesAGoodFileWholeAndRefusesABadOne) {
    Start();
    std::unique_ptr<GatewayClient> gm = run_.Player(203);
    ASSERT_EQ("0:0 ", VipLevels(gm.get()));

    const std::string first = halltest::ReadFile(run_.dir + "/cfg.xml");
    std::string second = first;
    const std::string item = "    <item level=\"0\"";
    // The insert below needs a found position; with npos it would throw, so the test stops here if
    // the file has no such item.
    ASSERT_NE(std::string::npos, second.find(item));
    // Level 1 is put before level 0 in the file, yet the expected list is "0:0 1:15 ": the levels
    // are answered in order of their numbers, not in file order.
    second.insert(second.find(item),
                  "    <item level=\"1\" create_club_limit=\"2\" room_limit=\"6\" perm=\"0\" perm_cost=\"0\" "
                  "remark_limit=\"30\" price=\"15\"/>\n");
    run_.WriteRawConfig(second);
    EXPECT_EQ(0, GmAnswer(gm.get(), "load cfg"));
    EXPECT_EQ("0:0 1:15 ", VipLevels(gm.get()));

    // Files that cannot be taken whole: the configuration in use stays.
    std::string no_level = second;
    // Ten characters are the attribute level="1" with its blank, so the item stays but has no
    // number.
    no_level.replace(no_level.find("level=\"1\" "), 10, "");
    std::string no_sid = second;
    // Ten characters again, here the whole SID attribute.
    no_sid.replace(no_sid.find("SID=\"3001\""), 10, "");
    std::string no_play_types = second;
    // The first five characters, "<play", become "<!-- ", and the next line puts " -->" before the
    // closing tag. The play_types element stays in the file but holds nothing except a comment.
    no_play_types.replace(no_play_types.find("<play type="), 5, "<!-- ");
    no_play_types.replace(no_play_types.find("</play_types>"), 0, " -->");
    struct Case {
        const char* what;
        std::string text;
    } bad[] = {
        {"not XML", "<config><cfg path="},
        {"a VIP level without its number", no_level},
        {"no SID", no_sid},
        {"no play types", no_play_types},
    };
    for (const Case& c : bad) {
        run_.WriteRawConfig(c.text);
        // All the bad texts run against the same hall, so a part of one that had been taken over
        // would still be there for the following checks.
        EXPECT_EQ(-1, GmAnswer(gm.get(), "load cfg")) << c.what;
        EXPECT_EQ("0:0 1:15 ", VipLevels(gm.get())) << c.what;
    }
    EXPECT_TRUE(run_.HallLogged("reload refused, the configuration in use stays"));

    // The first file again, from the back end.
    run_.WriteRawConfig(first);
    // The source id 203 is the address of the answer, which is why the server manager's client
    // receives it.
    SendAsGateway(proto::ReqGmCmd, Gm("load cfg"), 203);
    proto::CProtoRspGmCmd rsp;
    ASSERT_TRUE(gm->ReceiveMessage(proto::RspGmCmd, &rsp));
    EXPECT_EQ(0, rsp.err());
    // Level 1 is gone again: a reload replaces the list and does not add to the one in use.
    EXPECT_EQ("0:0 ", VipLevels(gm.get()));
}

// A hold'em replay of players with these hole cards.
proto_dezhou::CProtoRspReplayDZ Replay(int dealer, const std::vector<std::vector<std::string>>& players) {
    // Each inner list is one player's hole cards, and an empty one still adds a player. That
    // matters to the export, which compares the number of players with the number of ids in the
    // row.
    proto_dezhou::CProtoRspReplayDZ r;
    r.set_err(0);
    r.set_m_state(0);
    r.set_m_zhuang(dealer);
    r.set_m_time(0);
    r.set_m_curcircle(0);
    r.set_m_maxcircle(0);
    int id = 1000000;
    for (const auto& cards : players) {
        proto::CProtoUserInfo* user = r.add_m_userinfo();
        // The id is raised before use, so the players are 1000001, 1000002 and so on. These are
        // not the ids in the rows' mids column, and the hands are exported all the same.
        user->set_m_userid(++id);
        for (const std::string& card : cards) user->add_m_pokerlist(card);
    }
    return r;
}

void PlayType(proto_dezhou::CProtoRspReplayDZ* r, int game_id, int players, const std::string& small_blind,
              const std::string& base) {
    // The amounts are passed as text, as the message holds them, so a test can also give ones that
    // are not numbers.
    proto::CProtoPlayType* type = r->mutable_m_playtype();
    type->mutable_m_comm()->set_m_gameid(game_id);
    type->mutable_m_comm()->set_m_playercount(players);
    type->mutable_m_comm()->set_m_basescore(base);
    type->mutable_m_dezhou()->set_m_small_blind(small_blind);
}

void Step(proto_dezhou::CProtoRspReplayDZ* r, int seat, int type,
          const std::vector<std::string>& board = {}) {
    proto_dezhou::CProtoStepsInfoDZ* step = r->add_m_oper();
    step->set_m_seatidx(seat);
    step->set_m_opttype(type);
    // Without a board the step's card message is left unset, not set to an empty list.
    if (board.empty()) return;
    proto_dezhou::CProtoRspShowCardDZ* show = step->mutable_m_startcards();
    for (const std::string& card : board) show->add_m_centercard()->set_m_card(card);
}

// Writes hands into the play log before the hall starts, exports them with several commands and
// compares the step table after each one.
TEST_F(HallGm, TheHandExportWritesOneRowPerQualifyingHand) {
    // The database has a fixed name and may already be there from another run, hence IF NOT
    // EXISTS.
    ASSERT_GE(run_.dbs.Exec("CREATE DATABASE IF NOT EXISTS `game_velmar_log`"), 0) << run_.dbs.LastError();
    ASSERT_TRUE(testenv::LoadSqlFile("06_game_velmar_log.sql", "game_velmar_log"));
    // Card texts carry the run's own mark: the step table is shared.
    const std::string m = "#" + run_.dbs.play_log;
    using S = proto_dezhou::CProtoStepsInfoDZ;

    // Two players, blinds, a fold at seat 0, two boards (the last counts).
    proto_dezhou::CProtoRspReplayDZ full = Replay(4, {{"Ah" + m, "Kd"}, {"2c", "3c"}});
    // Gives the room key "23_2_1.0_2.0": game, number of players, small blind and base score, the
    // amounts with one decimal.
    PlayType(&full, 23, 2, "1", "2");
    // The steps come out as "2_16,3_17,1_3,3_7", seat and step type. The fold at seat 0, the two
    // board steps and the bet leave no entry.
    Step(&full, 2, S::em_Sb);
    Step(&full, 3, S::em_Bb);
    Step(&full, 0, S::emGiveUpStoC);
    Step(&full, 1, S::emCenterCard, {"4s", "5s", "6s"});
    Step(&full, 1, S::emDoubleStoC);
    Step(&full, 2, 1);  // a bet: not a seat step
    Step(&full, 1, S::emCenterCard, {"4s", "5s", "6s", "7s"});
    Step(&full, 3, S::emFlowStoC);
    // No play type, a player without cards, no board step.
    proto_dezhou::CProtoRspReplayDZ bare = Replay(0, {{}, {"9h" + m, "9d"}});
    // The board hangs on an ordinary step here. With no board step in the hand, the cards of its
    // first step are taken, so "Jc" appears as the centre cards; the key becomes "0_2_0.0_0.0",
    // its 2 taken from the ids.
    Step(&bare, 1, S::emDoubleStoC, {"Jc" + m});
    // Three players listed in a hand of two ids: skipped.
    proto_dezhou::CProtoRspReplayDZ odd = Replay(1, {{"Qs" + m}, {"Qh"}, {"Qd"}});
    // Omaha, with half-tenths cut.
    proto_dezhou::CProtoRspReplayDZ omaha =
        Replay(2, {{"Tc" + m, "Td", "Th", "Ts"}, {"8c", "8d", "8h", "8s"}});
    // 0.55 becomes 0.5 and 1.27 becomes 1.2: the amounts are cut, not rounded. With no steps, the
    // last two fields of the exported row are empty.
    PlayType(&omaha, 24, 2, "0.55", "1.27");
    // No ids at all: the table size comes from the play type.
    proto_dezhou::CProtoRspReplayDZ empty = Replay(0, {});
    PlayType(&empty, 23, 9, "5", "10");
    // This hand has no players, so its marked card has to be on the board, or the query below
    // would not find the row.
    Step(&empty, 0, 2, {"Jd" + m});

    // The single quotes belong to the text, which is pasted into the INSERT as it stands. Each id
    // is followed by a bar, so this value holds two.
    const std::string two = "'100001|100002|'";
    struct Hand {
        // For "load_game_log 23 2" the first two rows qualify. The others fall out by a replay
        // with three players, by the contest mark, by another game or by a different number of
        // ids.
        int game_type;
        std::string mids;
        int contest;
        const proto_dezhou::CProtoRspReplayDZ* replay;
    } hands[] = {
        {23, two, 0, &full},   {23, two, 0, &bare},  {23, two, 0, &odd},
        {23, two, 1, &full},   {24, two, 0, &omaha}, {23, "'100001|100002|100003|'", 0, &full},
        {23, "''", 0, &empty}, {25, two, 0, &full},
    };
    for (const Hand& h : hands) {
        ASSERT_EQ(1,
                  run_.dbs.Exec("INSERT INTO `" + run_.dbs.play_log +
                                "`.`game_log`(`game_type`,`mids`,`contest`,`data`) VALUES(" +
                                std::to_string(h.game_type) + "," + h.mids + "," + std::to_string(h.contest) +
                                "," + Hex(h.replay->SerializePartialAsString()) + ")"))
            << run_.dbs.LastError();
    }
    Start();
    std::unique_ptr<GatewayClient> gm = run_.Player(203);
    // The rows are joined in the order of their ids. GROUP_CONCAT gives NULL when nothing matches,
    // and IFNULL turns that into an empty text. The LIKE on the marked cards keeps the rows of
    // other runs out.
    const std::string rows_sql =
        "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('/',`room_key`,`dealer`,`hold_cards`,"
        "`center_cards`,`seat_steps`) ORDER BY `id` SEPARATOR ' | '),'') FROM " +
        std::string(kStepsTable) + " WHERE CONCAT(`hold_cards`,`center_cards`) LIKE '%" + m + "%'";
    // The expected texts grow from case to case because an export adds to the table, so the order
    // of the cases matters.
    struct Case {
        std::string text;
        std::string rows;  // every exported row of this run so far
    } cases[] = {
        {"load_game_log 23 2", "23_2_1.0_2.0/4/Ah" + m +
                                   "_Kd,2c_3c/4s_5s_6s_7s/2_16,3_17,1_3,3_7 | 0_2_0.0_0.0/0/9h" + m +
                                   "_9d/Jc" + m + "/1_3"},
        {"load_game_log 24 2", "23_2_1.0_2.0/4/Ah" + m +
                                   "_Kd,2c_3c/4s_5s_6s_7s/2_16,3_17,1_3,3_7 | 0_2_0.0_0.0/0/9h" + m +
                                   "_9d/Jc" + m + "/1_3 | 24_2_0.5_1.2/2/Tc" + m + "_Td_Th_Ts,8c_8d_8h_8s//"},
        {"load_game_log 23 0", "23_2_1.0_2.0/4/Ah" + m +
                                   "_Kd,2c_3c/4s_5s_6s_7s/2_16,3_17,1_3,3_7 | 0_2_0.0_0.0/0/9h" + m +
                                   "_9d/Jc" + m + "/1_3 | 24_2_0.5_1.2/2/Tc" + m +
                                   "_Td_Th_Ts,8c_8d_8h_8s// | 23_9_5.0_10.0/0//Jd" + m + "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, GmAnswer(gm.get(), c.text)) << c.text;
        EXPECT_EQ(c.rows, run_.GameCell(rows_sql)) << c.text;
    }
    // A game other than hold'em and Omaha reads nothing.
    EXPECT_EQ(-1, GmAnswer(gm.get(), "load_game_log 25 2"));
    // Compared with the last case's rows, to show that the refused command added nothing.
    EXPECT_EQ(cases[2].rows, run_.GameCell(rows_sql));

    // Without the step table the export is a failure.
    EXPECT_GE(run_.dbs.Exec("RENAME TABLE " + std::string(kStepsTable) +
                            " TO `game_velmar_log`.`texas_game_steps_log_away`"),
              0);
    // The answer is kept and checked after the table has its name back. Other runs use the same
    // table, so no failing check may come between and leave it renamed.
    const int err = GmAnswer(gm.get(), "load_game_log 23 0");
    EXPECT_GE(run_.dbs.Exec("RENAME TABLE `game_velmar_log`.`texas_game_steps_log_away` TO " +
                            std::string(kStepsTable)),
              0);
    EXPECT_EQ(-1, err);
    EXPECT_TRUE(run_.HallLogged("(ERROR) HandleLoadGameData|hand not exported"));
    // Takes this run's rows out of the shared table. The checks after the first export are EXPECT,
    // not ASSERT, so that a failure still gets as far as this.
    run_.dbs.Exec("DELETE FROM " + std::string(kStepsTable) +
                  " WHERE CONCAT(`hold_cards`,`center_cards`) LIKE '%" + m + "%'");
}

// The back end changes the user's type in the database and then tells the hall, which must push
// the new data to the player's client.
TEST_F(HallGm, TheBackEndsUserTypeCommandPushesTheUserData) {
    Start();
    std::unique_ptr<GatewayClient> target = run_.Player(300);
    auto php = [](const std::string& text) {
        proto::CProtoReqPhpCmd req;
        req.set_cmd(text);
        return req;
    };
    // The row is changed after player 300 has connected as type 0, so a pushed type of 3 has to
    // come from the changed row.
    ASSERT_EQ(1, run_.GameExec("UPDATE `user` SET `user_type` = 3 WHERE `Id` = 300"));
    // The head's id is 1, but the push goes to player 300, the one named in the JSON.
    SendAsGateway(proto::ReqPhpCmd, php("{\"cmd\":\"update_usertype\",\"mid\":300}"), 1);
    proto::CProtoRspUserData data;
    ASSERT_TRUE(target->ReceiveMessage(proto::RspUserData, &data));
    EXPECT_EQ(3, data.m_user_type());
    // The rights are strung together in the order received, so the comparison covers their order
    // as well: 1 to 6 and then 9.
    std::string rights;
    for (int r : data.m_rights()) rights += std::to_string(r);
    EXPECT_EQ("1234569", rights);

    // The player id must be a JSON number: "300" in quotes is refused like an array in place of an
    // object. An unknown command is logged as information and not as an error.
    struct Case {
        std::string text;
        std::string logged;
    } ignored[] = {
        {"not json", "(ERROR) OnPhpCmd|!reader.parse(blinds, val)"},
        {"{\"cmd\":\"update_usertype\",\"mid\":\"300\"}",
         "(ERROR) OnPhpCmd|php cmd json error:{\"cmd\":\"update_usertype\",\"mid\":\"300\"}"},
        {"[1,2]", "(ERROR) OnPhpCmd|php cmd json error:[1,2]"},
        {"{\"cmd\":\"other\",\"mid\":300}", "(INFO) OnPhpCmd|recv phpcmd:{\"cmd\":\"other\",\"mid\":300}"},
    };
    for (const Case& c : ignored) {
        SendAsGateway(proto::ReqPhpCmd, php(c.text), 1);
        EXPECT_TRUE(run_.WaitLogged(c.logged)) << c.text;
    }
    // From a client, even a server manager, it is not handled.
    std::unique_ptr<GatewayClient> gm = run_.Player(203);
    const proto::CProtoReqPhpCmd from_client = php("{\"cmd\":\"update_usertype\",\"mid\":300}");
    ASSERT_TRUE(gm->SendToHall(proto::ReqPhpCmd, &from_client));
    // Waiting for the refusal first makes the silence below mean something: the hall has dealt
    // with the command by then, so short waits are enough.
    EXPECT_TRUE(run_.WaitLogged("(ERROR) OnMessage|source not admitted,src_type:1,src_id:203,cmd:315"));
    EXPECT_FALSE(target->Expect(proto::RspUserData, milliseconds(300)));
    EXPECT_FALSE(target->Expect(proto::RspPhpCmd, milliseconds(100)));
}

// Runs the same steps for both notices: refused players first, then staff, then the gateway, with
// two game servers listening.
TEST_F(HallGm, ConfigurationNoticesReachEveryGameServerFromStaffOnly) {
    Start();
    struct Case {
        int cmd;
        // Forms part of the refusal line, so a notice handled by the wrong function fails the
        // test.
        std::string handler;
        const char* line;
    } notices[] = {
        {proto::NotifyChangeHundredConfig, "OnChangeHundredConfig",
         "(INFO) OnChangeHundredConfig|NotifyChangeHundredConfig:\n"},
        {proto::NotifyChangeRobotConfig, "OnChangeRobotConfig",
         "(INFO) OnChangeRobotConfig|NotifyChangeRobotConfig:\n"},
    };
    // A message with nothing set has no bytes, so this one can stand for the body of either
    // notice.
    proto::CProtoNotifyChangeHundredConfig empty;
    for (const Case& n : notices) {
        for (int mid : {100, 200, 9999}) {
            std::unique_ptr<GatewayClient> player = run_.Player(mid);
            ASSERT_TRUE(player->SendToHall(n.cmd, ""));
            EXPECT_TRUE(run_.WaitLogged("(ERROR) " + n.handler +
                                        "|not staff, not relayed,mid:" + std::to_string(mid)))
                << mid;
        }
        // The refusals have been logged by now, so a relay would already be on its way. The second
        // server needs less time since the first wait has covered it too.
        EXPECT_FALSE(game_a_->Expect(n.cmd, milliseconds(300)));
        EXPECT_FALSE(game_b_->Expect(n.cmd, milliseconds(50)));

        for (int mid : {202, 203, 208}) {
            std::unique_ptr<GatewayClient> staff = run_.Player(mid);
            ASSERT_TRUE(staff->SendToHall(n.cmd, ""));
            // Both servers are read for each sender, so a relay that reached one server alone
            // stops the test.
            for (GatewayClient* game : {game_a_.get(), game_b_.get()}) {
                GatewayClient::Frame frame;
                ASSERT_TRUE(game->Receive(n.cmd, &frame)) << mid;
                EXPECT_TRUE(frame.body.empty());
            }
        }
        SendAsGateway(n.cmd, empty, 1);
        EXPECT_TRUE(game_a_->Expect(n.cmd, milliseconds(5000)));
        EXPECT_TRUE(game_b_->Expect(n.cmd, milliseconds(5000)));
        EXPECT_TRUE(run_.WaitLogged(n.line));
    }
}

// Sends three events, numbered so that the stored list shows which of them got through.
TEST_F(HallGm, APlayerReportsOnlyHisOwnActionEvents) {
    Start();
    std::unique_ptr<GatewayClient> player = run_.Player(100);
    auto event = [](int mid, int event_id) {
        proto::CProtoNotifyActionEvent e;
        e.set_mid(mid);
        e.set_event_id(event_id);
        e.set_room_id(7);
        return e;
    };
    // Event 1 names player 300 but is sent by player 100, so it must be missing from the logger's
    // table.
    const proto::CProtoNotifyActionEvent others = event(300, 1);
    ASSERT_TRUE(player->SendToHall(proto::NotifyActionEvent, &others));
    EXPECT_TRUE(run_.WaitLogged(
        "(ERROR) OnActionEvent|event of another player, not forwarded,event_mid:300,mid:100"));
    const proto::CProtoNotifyActionEvent own = event(100, 2);
    ASSERT_TRUE(player->SendToHall(proto::NotifyActionEvent, &own));
    // The same player 300 may be named when the event comes from a game server, which is not held
    // to its own id as a client is.
    SendWithSource(game_a_.get(), common::emEpType_GameServer, 11, proto::NotifyActionEvent, event(300, 3));
    // Sorting by event id makes the text independent of the order of arrival at the logger.
    const std::string events =
        "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS(',',`mid`,`event_id`,`room_id`) ORDER BY "
        "`event_id` SEPARATOR ' '),'') FROM " +
        run_.LogTable("logger_action_event");
    // The rows are written by another process some time later, so the query is repeated until it
    // gives the expected text or the wait ends.
    EXPECT_EQ("100,2,7 300,3,7", run_.WaitGameCell(events, "100,2,7 300,3,7"));
}

// The texts of an exported hand, at their edges.
TEST(HandExportTexts, RoomKeysAndSteps) {
    using S = proto_dezhou::CProtoStepsInfoDZ;
    struct Key {
        int game_id;
        // The player count passed in wins when it is above zero: 6 in the type and 3 passed give
        // "25_3". With 0 or -1 the type's own count is used, as in "24_6" and "23_4".
        int type_players;
        int players;
        // 0.25 is cut to 0.2, and texts that are no numbers, "x" and "", count as 0.0. For game 25
        // the small blind is 0.0 although "1" is set.
        const char* small_blind;
        const char* base;
        const char* key;
    } keys[] = {
        {23, 6, 6, "1", "2", "23_6_1.0_2.0"},
        {24, 6, 0, "0.25", "3", "24_6_0.2_3.0"},
        {25, 6, 3, "1", "2", "25_3_0.0_2.0"},
        {23, 4, -1, "x", "", "23_4_0.0_0.0"},
    };
    for (const Key& k : keys) {
        proto::CProtoPlayType type;
        type.mutable_m_comm()->set_m_gameid(k.game_id);
        type.mutable_m_comm()->set_m_playercount(k.type_players);
        type.mutable_m_comm()->set_m_basescore(k.base);
        type.mutable_m_dezhou()->set_m_small_blind(k.small_blind);
        EXPECT_EQ(k.key, HallEngine::GetRoomCfgKey(type, k.players)) << k.key;
    }
    // A play type with nothing set still gives a whole key, with zeros in all four places.
    EXPECT_EQ("0_0_0.0_0.0", HallEngine::GetRoomCfgKey(proto::CProtoPlayType(), 0));

    // Players without cards leave no empty places: the two hands stand side by side with one
    // comma, wherever the gaps are.
    proto_dezhou::CProtoRspReplayDZ r = Replay(0, {{}, {"As"}, {}, {"Kd", "Kh"}, {}});
    EXPECT_EQ("As,Kd_Kh", HallEngine::GetHoldCards(r));
    // With no steps at all both texts are empty, so neither function may count on a first step.
    EXPECT_EQ("", HallEngine::GetCenterCards(r));
    EXPECT_EQ("", HallEngine::GetSeatSteps(r));
    Step(&r, 0, S::emGiveUpStoC, {"2h", "3h"});
    // Seat -1 is no seat at the table, and the step is left out of the text although its type is
    // one that is exported for seats 2 and 3.
    Step(&r, -1, S::em_Sb);
    Step(&r, 2, S::em_Sb);
    Step(&r, 3, S::em_Bb);
    EXPECT_EQ("2h_3h", HallEngine::GetCenterCards(r)) << "no board step: the first step's cards";
    EXPECT_EQ("2_16,3_17", HallEngine::GetSeatSteps(r));
}

}  // namespace
