// Club funds of agents and the web back end through the running hall: agent
// transfers and the back end's operations (1207), a club's transfer log
// (1209), agent registration (1226), signed agent-fund changes (1227) and
// fund notices (1392). Every refused move leaves the sum of all funds and
// diamonds as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "boost_md5.h"
#include "club.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

const char kApiKey[] = "TestOnlyKey00000";  // web/api_key of the test configuration
// The player the back end's frames name as their source: its answers reach
// him.
const int kBackEndId = 777;

std::string Md5Hex(const std::string& text) {
    boost::md5 md5;
    md5.update(text.data(), static_cast<uint32_t>(text.size()));
    return md5.digest().hex_str_value();
}

// Filled by position in the tests, so the order of the fields matters: {231, -107, 1002, 0, 0, 0,
// ""} takes 107 back from player 231 in club 1002.
struct Transfer {
    int dst_mid;
    int change;
    int club_id;
    int from_where;  // 0: absent
    int creater_id;
    int type;  // 0: absent
    // For a back-end transfer of type 4 this is the number of diamonds in digits, so "five", or
    // "6" against a change of 5, is refused.
    std::string remark;
};

// Zero and empty values are left unset for the optional fields, so a plain client request carries
// just target, change and club. The change is set even when it is 0, which the zero transfer in
// the refusal test relies on.
pt_club::CProtoReqTransferGold TransferRequest(const Transfer& t) {
    pt_club::CProtoReqTransferGold req;
    req.set_dst_mid(t.dst_mid);
    req.set_change(t.change);
    req.set_club_id(t.club_id);
    if (t.from_where != 0) req.set_from_where(t.from_where);
    if (t.creater_id != 0) req.set_creater_id(t.creater_id);
    if (t.type != 0) req.set_type(t.type);
    if (!t.remark.empty()) req.set_remark(t.remark);
    return req;
}

// The signed text joins club, player, change, remark and key with hyphens. A negative change keeps
// its sign and an empty remark its place, so club 1001, player 200 and change -100 give
// "1001-200--100--" and then the key. The hall checks sign against the same text, so another order
// or separator here would make it refuse the notice.
pt_club::CProtoNotifyChangeAgencyFound SignedChange(int club_id, int mid, int change,
                                                    const std::string& remark,
                                                    const std::string& key = kApiKey) {
    pt_club::CProtoNotifyChangeAgencyFound n;
    n.set_club_id(club_id);
    n.set_mid(mid);
    n.set_change(change);
    if (!remark.empty()) n.set_remark(remark);
    n.set_sign(Md5Hex(std::to_string(club_id) + "-" + std::to_string(mid) + "-" + std::to_string(change) +
                      "-" + remark + "-" + key));
    return n;
}

// SetUp lays down the rows and leaves the hall stopped; a test calls Start itself, and the
// transfer log test adds log rows before it does. The back end is played by two links: web_
// carries its frames and answers_ receives the answers.
class HallClubAgents : public ::testing::Test {
protected:
    void SetUp() override {
        // 1001 is the official club, where 200 is an agent; 1002 is 230's.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`) VALUES"
                                "(200,'agent',1,0),(201,'member',0,0),(230,'president',0,3),"
                                "(231,'player',0,10),(232,'vice',0,0),(9998,'outsider',0,0),"
                                "(777,'backend',0,0)"),
                  1)
            << run_.dbs.LastError();
        // These member rows hold 22.5 of club fund and 650 of agent fund, and the user rows above
        // 13 diamonds. Position 2 is the president, 1 a vice president or, in the official club,
        // an agent, and 0 a plain member.
        ASSERT_GE(
            run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                          "(1001,'Official',999999,1),(1002,'Friends',230,0);"
                          "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`)"
                          " VALUES(1001,200,1,0.0,100.0),(1001,201,0,5.0,0.0),"
                          "(1002,230,2,10.0,500.0),(1002,231,0,7.5,0.0),(1002,232,1,0.0,50.0)"),
            1)
            << run_.dbs.LastError();
    }

    void Start() {
        // The logger must be registered before the hall starts, since the tests read the log rows
        // it writes.
        ASSERT_TRUE(run_.WaitLoggerRegistered());
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        web_ = run_.ServerLink(6, 1);
        answers_ = run_.Player(kBackEndId);
    }

    // The stop is waited for, so the new hall does not start beside the old one. run_ and its
    // databases stay, and what was written must be found again. Clients that a test holds itself
    // are not renewed here; the test logs them in again.
    void Restart() {
        run_.hall.Signal(SIGTERM);
        int status = -1;
        ASSERT_TRUE(run_.hall.Wait(milliseconds(8000), &status));
        web_.reset();
        answers_.reset();
        Start();
    }

    // A player's request; its answer.
    pt_club::CProtoRspTransferGold Send(GatewayClient& player, const Transfer& t) {
        const pt_club::CProtoReqTransferGold req = TransferRequest(t);
        pt_club::CProtoRspTransferGold rsp;
        EXPECT_TRUE(player.SendToHall(pt_club::ReqTransferGold, &req));
        EXPECT_TRUE(player.ReceiveMessage(pt_club::RspTransferGold, &rsp));
        return rsp;
    }
    // The same as the gateway hands on the back end's (source type 100).
    pt_club::CProtoRspTransferGold SendFromBackEnd(const Transfer& t) {
        const pt_club::CProtoReqTransferGold req = TransferRequest(t);
        pt_club::CProtoRspTransferGold rsp;
        // The source type marks the frame as the back end's; the source id says who gets the
        // answer, which is why it is read from answers_ and not from web_.
        EXPECT_TRUE(run_.SendFrom(*web_, common::emEpType_GateWay, kBackEndId, pt_club::ReqTransferGold,
                                  req.SerializeAsString()));
        EXPECT_TRUE(answers_->ReceiveMessage(pt_club::RspTransferGold, &rsp));
        return rsp;
    }
    // Notices have no answer. Callers learn the outcome from a row or a log line and wait for it,
    // as the hall may handle the frame after this returns. A source type other than the default
    // tests who is admitted.
    void Notify(int cmd, const google::protobuf::Message& msg, int src_type = common::emEpType_GateWay) {
        ASSERT_TRUE(run_.SendFrom(*web_, src_type, 0, cmd, msg.SerializeAsString()));
    }

    // Every fund and every diamond together.
    std::string Totals() {
        // Fund and diamonds stand apart in the text, so turning one into the other shows here even
        // though their sum stays.
        return run_.GameCell(
            "SELECT CONCAT((SELECT SUM(`club_fund` + `agent_fund`) FROM `club_members`), '|',"
            " (SELECT SUM(`NumsCard2`) FROM `user`))");
    }
    // The same as one sum: turning fund into as many diamonds keeps it.
    std::string Sum() {
        return run_.GameCell(
            "SELECT (SELECT SUM(`club_fund` + `agent_fund`) FROM `club_members`) + (SELECT SUM(`NumsCard2`) "
            "FROM "
            "`user`)");
    }
    std::string Funds(int club_id, int mid) {
        return run_.GameCell(
            "SELECT CONCAT(`club_fund`, ',', `agent_fund`) FROM `club_members` WHERE `club_id` = " +
            std::to_string(club_id) + " AND `mid` = " + std::to_string(mid));
    }
    std::string Cards(int mid) {
        return run_.GameCell("SELECT `NumsCard2` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }
    // The transfer rows of a club, oldest first, once there are count.
    std::string TransferRows(int club_id, int count) {
        const std::string where =
            " FROM " + run_.LogTable("transfer") + " WHERE `club_id` = " + std::to_string(club_id);
        // The logger writes the rows in its own time, so the count is awaited first. If it is not
        // reached, the text returned holds fewer rows and the caller's comparison fails.
        run_.WaitGameCell("SELECT COUNT(*)" + where, std::to_string(count));
        // CONCAT_WS leaves out NULLs but keeps empty texts, so an empty remark shows as a comma at
        // the end.
        return run_.GameCell(
            "SELECT "
            "GROUP_CONCAT(CONCAT_WS(',',`src_mid`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,"
            "`opt_type`,`opt_sub_type`,`remake`) ORDER BY `id` SEPARATOR ';')" +
            where);
    }

    // Declared first and so destroyed last: the links below are closed while the run they belong
    // to still exists.
    HallRun run_;
    std::unique_ptr<GatewayClient> web_;
    std::unique_ptr<GatewayClient> answers_;
};

TEST_F(HallClubAgents, AgentTransfersMoveAgentFundToClubFundAndBack) {
    Start();
    const std::string totals = Totals();
    std::unique_ptr<GatewayClient> president = run_.Player(230);
    std::unique_ptr<GatewayClient> player = run_.Player(231);
    std::unique_ptr<GatewayClient> agent = run_.Player(200);

    // 100 moves from the president's agent fund to the player's club fund: 500 becomes 400 and 7.5
    // becomes 107.5. The answer gives what the sender has left.
    pt_club::CProtoRspTransferGold rsp = Send(*president, {231, 100, 1002, 0, 0, 0, ""});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("400.0", rsp.remian());
    EXPECT_EQ("10.0,400.0", Funds(1002, 230));
    EXPECT_EQ("107.5,0.0", Funds(1002, 231));
    proto::CProtoNotifyFundChange push;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFundChange, &push));
    EXPECT_EQ("107.5", push.cur_fund());
    EXPECT_EQ("100.0", push.change());

    // A take-back down to exactly 0, and a transfer of the whole agent fund.
    rsp = Send(*president, {231, -107, 1002, 0, 0, 0, ""});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("507.0", rsp.remian());
    EXPECT_EQ("0.5,0.0", Funds(1002, 231));
    // Type 4 means diamonds when the back end sends it. From a client, without from_where, it is
    // handled as an agent transfer: 100 leaves the agent fund and the member's 5 becomes 105.
    rsp = Send(*agent, {201, 100, 1001, 0, 0, 4, "a client's type is an agent transfer"});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("0.0", rsp.remian());
    EXPECT_EQ("105.0,0.0", Funds(1001, 201));
    EXPECT_EQ(totals, Totals());

    // A take-back keeps the president as source and the player as target; the direction shows in
    // the sign of the count.
    EXPECT_EQ("230,100.0,400.0,231,107.5,2,2,;230,-107.0,507.0,231,0.5,2,2,", TransferRows(1002, 2));
    EXPECT_EQ("200,100.0,0.0,201,105.0,2,2,a client's type is an agent transfer", TransferRows(1001, 1));
    EXPECT_EQ("4", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log") +
                                         " WHERE `type` = 24 AND "
                                         "`club_id` = 1002",
                                     "4"));

    // The funds are rows: a restart shows them as they were.
    Restart();
    EXPECT_EQ("10.0,507.0", Funds(1002, 230));
    president = run_.Player(230);
    // 1 is more than the 0.5 held, so the whole take-back is refused rather than cut down to what
    // is there.
    rsp = Send(*president, {231, -1, 1002, 0, 0, 0, ""});
    EXPECT_EQ(-9, rsp.err()) << "0.5 left to take back";
    EXPECT_EQ(totals, Totals());
}

// Each refusal answers its code and moves nothing, and writes no transfer row.
TEST_F(HallClubAgents, RefusedTransfersLeaveEveryTotalAsItWas) {
    Start();
    const std::string totals = Totals();
    std::unique_ptr<GatewayClient> president = run_.Player(230);
    std::unique_ptr<GatewayClient> player = run_.Player(231);
    std::unique_ptr<GatewayClient> vice = run_.Player(232);
    std::unique_ptr<GatewayClient> member = run_.Player(201);
    // The sender decides the rules too: clients get -209 for naming another source or turning fund
    // into diamonds, whereas the back end may do both and fails here on amounts, members or the
    // remark. Of the other codes, -204 is an unknown club, -208 a party outside the club or a
    // transfer to oneself, -9 too little fund and -1 a malformed request. The amounts are just too
    // high: 501 against 500, and 8 against 7.5.
    struct Case {
        const char* what;
        GatewayClient* sender;  // null: the back end
        Transfer transfer;
        int err;
    } cases[] = {
        {"a vice president of a private club", vice.get(), {231, 1, 1002, 0, 0, 1, ""}, -209},
        {"a plain member of the official club", member.get(), {200, 1, 1001, 0, 0, 1, ""}, -209},
        {"more than the agent fund", president.get(), {231, 501, 1002, 0, 0, 0, ""}, -9},
        {"a take-back beyond the target's fund", president.get(), {231, -8, 1002, 0, 0, 0, ""}, -9},
        {"a target outside the club", president.get(), {9998, 1, 1002, 0, 0, 0, ""}, -208},
        {"no such club", president.get(), {231, 1, 5555, 0, 0, 0, ""}, -204},
        {"a client speaking for another", player.get(), {231, 5, 1002, 2, 230, 2, ""}, -209},
        {"a client turning fund into diamonds", player.get(), {231, 5, 1002, 2, 231, 4, "5"}, -209},
        {"a client's agent transfer for the president", player.get(), {231, 5, 1002, 2, 230, 1, ""}, -209},
        {"back end: more than the source holds", nullptr, {230, 8, 1002, 2, 231, 2, ""}, -9},
        {"back end: a take-back beyond the target's", nullptr, {231, -8, 1002, 2, 230, 2, ""}, -9},
        {"back end: a source outside the club", nullptr, {231, 1, 1002, 2, 9998, 2, ""}, -208},
        {"back end: to oneself", nullptr, {231, 1, 1002, 2, 231, 2, ""}, -208},
        {"back end: diamonds without digits", nullptr, {231, 5, 1002, 2, 231, 4, "five"}, -1},
        {"back end: more diamonds than fund", nullptr, {231, 5, 1002, 2, 231, 4, "6"}, -1},
        {"back end: diamonds beyond an int", nullptr, {231, 5, 1002, 2, 231, 4, "99999999999"}, -1},
        {"back end: diamonds back into fund", nullptr, {231, -5, 1002, 2, 231, 4, "5"}, -1},
        {"back end: more fund than held into diamonds", nullptr, {231, 8, 1002, 2, 231, 4, "8"}, -9},
        {"back end: an agent transfer without an actor", nullptr, {231, 1, 1002, 2, 0, 1, ""}, -1},
        {"back end: an agent transfer of a vice president", nullptr, {231, 1, 1002, 2, 232, 1, ""}, -209},
    };
    for (const Case& c : cases) {
        const pt_club::CProtoRspTransferGold rsp =
            c.sender != nullptr ? Send(*c.sender, c.transfer) : SendFromBackEnd(c.transfer);
        EXPECT_EQ(c.err, rsp.err()) << c.what;
        // A refusal sets the field but leaves it empty, so it can be told from a remainder of
        // "0.0".
        EXPECT_TRUE(rsp.has_remian() && rsp.remian().empty()) << c.what;
        EXPECT_EQ(totals, Totals()) << c.what;
    }
    // Equal totals could hide a move from one member to another, so the single funds are checked
    // too.
    EXPECT_EQ("10.0,500.0", Funds(1002, 230));
    EXPECT_EQ("7.5,0.0", Funds(1002, 231));
    EXPECT_EQ("10", Cards(231));

    // A game server's frame is no back-end frame: it is not taken at all.
    const pt_club::CProtoReqTransferGold req = TransferRequest({230, 5, 1002, 2, 231, 2, ""});
    ASSERT_TRUE(run_.SendFrom(*web_, common::emEpType_GameServer, kBackEndId, pt_club::ReqTransferGold,
                              req.SerializeAsString()));
    EXPECT_FALSE(answers_->Expect(pt_club::RspTransferGold, milliseconds(500)));
    EXPECT_EQ(totals, Totals());

    // The logger takes rows in order: once a later one is there, no refusal
    // wrote one.
    EXPECT_EQ(0, Send(*president, {231, 0, 1002, 0, 0, 0, ""}).err());
    EXPECT_EQ("230,0.0,500.0,231,7.5,2,2,", TransferRows(1002, 1));
}

TEST_F(HallClubAgents, TheBackEndsOperations) {
    Start();
    const std::string sum = Sum();
    std::unique_ptr<GatewayClient> president = run_.Player(230);
    std::unique_ptr<GatewayClient> player = run_.Player(231);

    // Club fund from one member to another: both pushed.
    pt_club::CProtoRspTransferGold rsp = SendFromBackEnd({231, 4, 1002, 2, 230, 2, "move"});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("6.0", rsp.remian());
    EXPECT_EQ("6.0,500.0", Funds(1002, 230));
    EXPECT_EQ("11.5,0.0", Funds(1002, 231));
    proto::CProtoNotifyFundChange push;
    ASSERT_TRUE(president->ReceiveMessage(proto::NotifyFundChange, &push));
    EXPECT_EQ("6.0", push.cur_fund());
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFundChange, &push));
    EXPECT_EQ("11.5", push.cur_fund());

    // Recorded only, without an actor: nothing moves.
    rsp = SendFromBackEnd({231, 3, 1002, 2, 0, 3, "paid elsewhere"});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("-3.0", rsp.remian());
    EXPECT_EQ("11.5,0.0", Funds(1002, 231));

    // Club fund into as many diamonds: the sum stays.
    rsp = SendFromBackEnd({231, 5, 1002, 2, 231, 4, " 5"});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("6.5", rsp.remian());
    EXPECT_EQ("6.5,0.0", Funds(1002, 231));
    EXPECT_EQ("15", Cards(231));
    proto::CProtoNotifyFortune fortune;
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFortune, &fortune));
    EXPECT_EQ(15, fortune.m_card1());

    // Any other type pushes the target's fund, and answers without remainder.
    while (player->ReceiveMessage(proto::NotifyFundChange, &push, milliseconds(200))) {
    }
    rsp = SendFromBackEnd({231, 0, 1002, 2, 230, 9, ""});
    EXPECT_EQ(0, rsp.err());
    EXPECT_TRUE(rsp.has_remian() && rsp.remian().empty());
    ASSERT_TRUE(player->ReceiveMessage(proto::NotifyFundChange, &push));
    EXPECT_EQ("6.5", push.cur_fund());
    EXPECT_FALSE(push.has_change());
    EXPECT_EQ(sum, Sum());

    // Request types 2, 3 and 4 are logged with opt_type 3, 0 and 5. In the last row dst_remain is
    // the number of diamonds, 15.0, and not a fund.
    EXPECT_EQ(
        "230,4.0,6.0,231,11.5,3,2,move;0,3.0,-3.0,231,11.5,0,2,paid elsewhere;231,5.0,6.5,231,15.0,5,2, 5",
        TransferRows(1002, 3));
    EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("card_log") +
                                         " WHERE `mid` = 231 AND `type` = 28 AND `change` = 5",
                                     "1"));
}

TEST_F(HallClubAgents, TheTransferLogIsForOfficersInPagesOfThirty) {
    // 31 rows of the last days, one of long ago, one of another kind.
    std::string rows;
    // Row i moves i.0 and is i hours old, so its amount tells its place: newest first puts 0.0 at
    // the head and 30.0 last.
    for (int i = 0; i < 31; ++i) {
        rows += std::string(rows.empty() ? "" : ",") + "(1002,230," + std::to_string(i) +
                ".0,1.0,231,2.0,2,2,NOW() - INTERVAL " + std::to_string(i) + " HOUR)";
    }
    // The two extra rows must stay out: one is 40 days old and the other has opt_sub_type 1 in
    // place of 2. If either were listed, the second page would hold more than one row.
    ASSERT_GE(
        run_.dbs.Exec("INSERT INTO " + run_.LogTable("transfer") +
                      "(`club_id`,`src_mid`,`transfer_count`,`src_remain`,`dst_mid`,`dst_remain`,`opt_type`,"
                      "`opt_sub_type`,`log_time`) VALUES" +
                      rows +
                      ",(1002,230,1.0,1.0,231,1.0,2,2,NOW() - INTERVAL 40 DAY),"
                      "(1002,230,1.0,1.0,231,1.0,2,1,NOW())"),
        1)
        << run_.dbs.LastError();
    Start();
    std::unique_ptr<GatewayClient> president = run_.Player(230);
    pt_club::CProtoReqTransferGoldLog req;
    req.set_club_id(1002);
    ASSERT_TRUE(president->SendToHall(pt_club::ReqTransferGoldLog, &req));
    pt_club::CProtoRspTransferGoldLog page;
    ASSERT_TRUE(president->ReceiveMessage(pt_club::RspTransferGoldLog, &page));
    EXPECT_EQ(0, page.err());
    EXPECT_EQ(1, page.cur_page());
    EXPECT_EQ(2, page.total_pages());
    ASSERT_EQ(30, page.info_size());
    EXPECT_EQ("0.0", page.info(0).change()) << "newest first";
    EXPECT_EQ("president", page.info(0).src_name());
    EXPECT_EQ("player", page.info(0).dst_name());
    // src_remain is 1.0 and dst_remain 2.0 in these rows, so this tells which of them is sent.
    EXPECT_EQ("1.0", page.info(0).remian());
    ASSERT_TRUE(president->ReceiveMessage(pt_club::RspTransferGoldLog, &page));
    EXPECT_EQ(2, page.cur_page());
    ASSERT_EQ(1, page.info_size());
    EXPECT_EQ("30.0", page.info(0).change());
    EXPECT_FALSE(president->Expect(pt_club::RspTransferGoldLog, milliseconds(300)));

    struct Case {
        int sender;
        int club_id;
        int err;
    } cases[] = {{231, 1002, -209}, {9998, 1002, -208}, {230, 5555, -204}};
    for (const Case& c : cases) {
        std::unique_ptr<GatewayClient> sender = run_.Player(c.sender);
        req.set_club_id(c.club_id);
        ASSERT_TRUE(sender->SendToHall(pt_club::ReqTransferGoldLog, &req));
        ASSERT_TRUE(sender->ReceiveMessage(pt_club::RspTransferGoldLog, &page)) << c.sender;
        EXPECT_EQ(c.err, page.err()) << c.sender;
        EXPECT_EQ(0, page.info_size()) << c.sender;
    }

    // The official club's agent is an officer there; its log is empty.
    std::unique_ptr<GatewayClient> agent = run_.Player(200);
    req.set_club_id(1001);
    ASSERT_TRUE(agent->SendToHall(pt_club::ReqTransferGoldLog, &req));
    ASSERT_TRUE(agent->ReceiveMessage(pt_club::RspTransferGoldLog, &page));
    EXPECT_EQ(0, page.err());
    // An empty log is still answered, with a page 0 of 0, so the officer is not left waiting.
    EXPECT_EQ(0, page.cur_page());
    EXPECT_EQ(0, page.total_pages());
    EXPECT_FALSE(agent->Expect(pt_club::RspTransferGoldLog, milliseconds(300)));
}

TEST_F(HallClubAgents, SignedAgentFundChangesApplyOnce) {
    Start();
    // 500 + 50 = 550. The remark keeps signatures apart: a second real change of 50 would need
    // another remark, as the same fields give the same digest and count as a replay.
    Notify(pt_club::NotifyChangeAgencyFound, SignedChange(1002, 230, 50, "order 1"));
    EXPECT_EQ("10.0,550.0",
              run_.WaitGameCell("SELECT CONCAT(`club_fund`, ',', `agent_fund`) FROM `club_members` "
                                "WHERE `club_id` = 1002 AND `mid` = 230",
                                "10.0,550.0"));
    // The same notice again: taken before.
    Notify(pt_club::NotifyChangeAgencyFound, SignedChange(1002, 230, 50, "order 1"));
    EXPECT_TRUE(run_.WaitLogged("applied before, a replay")) << run_.HallLog();
    EXPECT_EQ("10.0,550.0", Funds(1002, 230));

    // The cases have remarks of their own, so none can be turned away as a replay of another. -551
    // is one more than the 550 held. The line logged for a bad sign shows the signed text with the
    // key left out.
    struct Case {
        const char* what;
        pt_club::CProtoNotifyChangeAgencyFound notice;
        int src_type;
        std::string logged;
    } cases[] = {
        {"another key", SignedChange(1002, 230, 5, "order 2", "OtherKey00000000"), common::emEpType_GateWay,
         "sign verify failed,orig_content:1002-230-5-order 2-,php_sign:"},
        {"below 0", SignedChange(1002, 230, -551, "order 3"), common::emEpType_GateWay,
         "the agent fund would fall below 0"},
        {"not the president", SignedChange(1002, 232, 5, "order 4"), common::emEpType_GateWay,
         "tager_member->GetPosition() != pt_club::emPos_President"},
        {"from a client", SignedChange(1002, 230, 5, "order 5"), common::emEpType_Client,
         "source not admitted,src_type:1"},
    };
    for (const Case& c : cases) {
        Notify(pt_club::NotifyChangeAgencyFound, c.notice, c.src_type);
        EXPECT_TRUE(run_.WaitLogged(c.logged)) << c.what;
    }
    // An upper-case digest is another text.
    pt_club::CProtoNotifyChangeAgencyFound upper = SignedChange(1002, 230, 7, "order 6");
    std::string sign = upper.sign();
    for (char& ch : sign) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    upper.set_sign(sign);
    Notify(pt_club::NotifyChangeAgencyFound, upper);
    EXPECT_TRUE(run_.WaitLogged("1002-230-7-order 6-,php_sign:" + sign));
    // The expected digests are never written.
    EXPECT_FALSE(run_.HallLogged(SignedChange(1002, 230, 5, "order 2").sign()));
    EXPECT_FALSE(run_.HallLogged(SignedChange(1002, 230, 7, "order 6").sign()));
    EXPECT_FALSE(run_.HallLogged(kApiKey));
    EXPECT_EQ("10.0,550.0", Funds(1002, 230));

    // The official club: an agent by his user type.
    Notify(pt_club::NotifyChangeAgencyFound, SignedChange(1001, 200, -100, ""));
    // Player 200 has position 1, which was refused in the private club but is accepted here.
    // Taking all of his 100 is allowed, since the fund ends at 0 and not below it.
    EXPECT_EQ("0.0,0.0",
              run_.WaitGameCell("SELECT CONCAT(`club_fund`, ',', `agent_fund`) FROM `club_members` "
                                "WHERE `club_id` = 1001 AND `mid` = 200",
                                "0.0,0.0"));
    EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log") +
                                         " WHERE `type` = 50 AND `mid` = 200 AND `after_gold` = 0.0",
                                     "1"));

    // Taken signatures are rows: a replay after a restart applies nothing.
    Restart();
    Notify(pt_club::NotifyChangeAgencyFound, SignedChange(1002, 230, 50, "order 1"));
    EXPECT_TRUE(run_.WaitLogged("applied before, a replay")) << run_.HallLog();
    EXPECT_EQ("10.0,550.0", Funds(1002, 230));
    // The first change of 50 and the -100 were applied; the refused notices and the replays left
    // no row in this state.
    EXPECT_EQ("2", run_.GameCell("SELECT COUNT(*) FROM `agent_fund_change` WHERE `state` = 1"));
}

TEST_F(HallClubAgents, AgentRegistrationAndFundNotices) {
    Start();
    std::unique_ptr<GatewayClient> member = run_.Player(201);
    pt_club::CProtoNotifyRegisAgent regis;
    regis.set_club_id(1001);
    regis.set_mid(201);
    // A client's notice is not taken.
    Notify(pt_club::NotifyRegisAgent, regis, common::emEpType_Client);
    EXPECT_TRUE(run_.WaitLogged("source not admitted,src_type:1,src_id:0,cmd:1226"));
    EXPECT_EQ("0",
              run_.GameCell("SELECT `position` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 201"));

    // A refused position row registers nothing, in the row or in the list.
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER `refuse_position` BEFORE UPDATE ON `club_members` FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000'"));
    Notify(pt_club::NotifyRegisAgent, regis);
    EXPECT_TRUE(run_.WaitLogged("set position error  mid:201")) << run_.HallLog();
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_position`"));
    EXPECT_EQ("0", run_.GameCell("SELECT `user_type` FROM `user` WHERE `Id` = 201"));
    EXPECT_EQ("0",
              run_.GameCell("SELECT `position` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 201"));
    // The position is asked of the hall and compared with the row read straight from the database,
    // so the two can be seen to agree. -1 means not listed, which keeps a missing member apart
    // from position 0.
    auto listed_position = [&]() {
        pt_club::CProtoReqMemberList req;
        req.set_position(0);
        req.set_club_id(1001);
        pt_club::CProtoRspMemberList rsp;
        EXPECT_TRUE(member->SendToHall(pt_club::ReqMemberList, &req));
        EXPECT_TRUE(member->ReceiveMessage(pt_club::RspMemberList, &rsp));
        for (const auto& item : rsp.items()) {
            if (item.mid() == 201) return item.position();
        }
        return -1;
    };
    EXPECT_EQ(0, listed_position());

    Notify(pt_club::NotifyRegisAgent, regis);
    // Registration in the official club gives user type 1, position 1 and two rows in
    // `club_agent`; in the private club below, the user type becomes 5. The type is awaited
    // because the notice has no answer.
    EXPECT_EQ("1", run_.WaitGameCell("SELECT `user_type` FROM `user` WHERE `Id` = 201", "1"));
    EXPECT_EQ(1, listed_position());
    EXPECT_EQ("1",
              run_.GameCell("SELECT `position` FROM `club_members` WHERE `club_id` = 1001 AND `mid` = 201"));
    EXPECT_EQ("23,24",
              run_.WaitGameCell("SELECT GROUP_CONCAT(`game_id` ORDER BY `game_id`) FROM `club_agent` "
                                "WHERE `club_id` = 1001 AND `agent_id` = 201",
                                "23,24"));
    // Player ids of 0 or below are refused before anything is written; the
    // notice after them shows they were handled.
    ASSERT_EQ(1, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES(-5,'below',0)"));
    for (int club : {1001, 1002}) {
        for (int mid : {0, -5}) {
            regis.set_club_id(club);
            regis.set_mid(mid);
            Notify(pt_club::NotifyRegisAgent, regis);
        }
    }
    regis.set_club_id(1002);
    regis.set_mid(231);
    Notify(pt_club::NotifyRegisAgent, regis);
    EXPECT_EQ("5", run_.WaitGameCell("SELECT `user_type` FROM `user` WHERE `Id` = 231", "5"));
    EXPECT_EQ("0", run_.GameCell("SELECT `user_type` FROM `user` WHERE `Id` = -5"));
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `club_agent` WHERE `agent_id` <= 0"));
    EXPECT_TRUE(run_.HallLogged("(ERROR) OnNotifyRegisAgent|refused, player id:-5")) << run_.HallLog();

    // The new agent holds his position after a restart; a signed change
    // gives him a fund to hand on.
    Restart();
    member = run_.Player(201);
    Notify(pt_club::NotifyChangeAgencyFound, SignedChange(1001, 201, 20, "first"));
    EXPECT_EQ("5.0,20.0",
              run_.WaitGameCell("SELECT CONCAT(`club_fund`, ',', `agent_fund`) FROM `club_members` "
                                "WHERE `club_id` = 1001 AND `mid` = 201",
                                "5.0,20.0"));
    std::unique_ptr<GatewayClient> agent = run_.Player(200);
    // A plain member may not make this transfer, but the new agent may: his 20 go to player 200,
    // whose club fund rises from 0 to 20.
    const pt_club::CProtoRspTransferGold rsp = Send(*member, {200, 20, 1001, 0, 0, 1, ""});
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ("0.0", rsp.remian());

    // A game server's fund notice reaches the member with his fund read
    // afresh; a client's is not taken.
    proto::CProtoNotifyFundChange push;
    // The transfer just made may have pushed a fund as well; that push is read away first.
    while (agent->ReceiveMessage(proto::NotifyFundChange, &push, milliseconds(200))) {
    }
    proto::CProtoNotifyFundChange notice;
    notice.set_mid(200);
    // A made-up value: the push must carry the 20.0 of the row and not this, while the change is
    // passed on as sent.
    notice.set_cur_fund("999.0");
    notice.set_club_id(1001);
    notice.set_change("1.0");
    Notify(proto::NotifyFundChange, notice, common::emEpType_Client);
    EXPECT_FALSE(agent->Expect(proto::NotifyFundChange, milliseconds(300)));
    Notify(proto::NotifyFundChange, notice, common::emEpType_GameServer);
    ASSERT_TRUE(agent->ReceiveMessage(proto::NotifyFundChange, &push));
    EXPECT_EQ("20.0", push.cur_fund());
    EXPECT_EQ("1.0", push.change());
}

}  // namespace
