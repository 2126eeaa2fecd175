// Funds of members who go: removal, exit and dismissal in the official club
// and in an ordinary club, with a club fund, an agent fund or none, through
// the running hall. No fund disappears: the official club keeps it with the
// member (-253), an ordinary club moves it to former_member_fund with its
// gold_log rows.
#include <gtest/gtest.h>

#include <string>

#include "brenlox2/database.h"
#include "club_requests.h"

namespace {

using clubtest::Ask;
using clubtest::ClubHall;
using clubtest::milliseconds;
using standin::GatewayClient;

enum Op { kRemove, kExit, kDismiss };

class HallLeavingFunds : public ClubHall {
protected:
    void AddPlayers(int from, int to) {
        std::string users;
        for (int mid = from; mid <= to; ++mid) {
            users += std::string(users.empty() ? "" : ",") + "(" + std::to_string(mid) + ",'p" +
                     std::to_string(mid) + "',0,10)";
        }
        ASSERT_EQ(to - from + 1,
                  run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`) VALUES" + users))
            << run_.dbs.LastError();
    }

    int Send(Op op, int actor, int club_id, int target) {
        if (op == kRemove) {
            pt_club::CProtoReqRemoveMember req;
            req.set_club_id(club_id);
            req.set_target_mid(target);
            pt_club::CProtoRspRemoveMember rsp;
            EXPECT_TRUE(Ask(P(actor), pt_club::ReqRemoveMember, req, pt_club::RspRemoveMember, &rsp));
            return rsp.err();
        }
        if (op == kExit) {
            pt_club::CProtoReqExitClub req;
            req.set_club_id(club_id);
            pt_club::CProtoRspExitClub rsp;
            EXPECT_TRUE(Ask(P(actor), pt_club::ReqExitClub, req, pt_club::RspExitClub, &rsp));
            return rsp.err();
        }
        pt_club::CProtoReqDismissClub req;
        req.set_club_id(club_id);
        pt_club::CProtoRspDismissClub rsp;
        EXPECT_TRUE(Ask(P(actor), pt_club::ReqDismissClub, req, pt_club::RspDismissClub, &rsp));
        return rsp.err();
    }

    // Sends the request without waiting; its command (the reply's is one above).
    int SendOnly(Op op, int actor, int club_id, int target) {
        if (op == kRemove) {
            pt_club::CProtoReqRemoveMember req;
            req.set_club_id(club_id);
            req.set_target_mid(target);
            EXPECT_TRUE(P(actor).SendToHall(pt_club::ReqRemoveMember, &req));
            return pt_club::ReqRemoveMember;
        }
        if (op == kExit) {
            pt_club::CProtoReqExitClub req;
            req.set_club_id(club_id);
            EXPECT_TRUE(P(actor).SendToHall(pt_club::ReqExitClub, &req));
            return pt_club::ReqExitClub;
        }
        pt_club::CProtoReqDismissClub req;
        req.set_club_id(club_id);
        EXPECT_TRUE(P(actor).SendToHall(pt_club::ReqDismissClub, &req));
        return pt_club::ReqDismissClub;
    }
    // The answer's err, or 1 when none came.
    int32_t Answer(Op op, int actor, milliseconds wait) {
        if (op == kRemove) {
            pt_club::CProtoRspRemoveMember rsp;
            return P(actor).ReceiveMessage(pt_club::RspRemoveMember, &rsp, wait) ? rsp.err() : 1;
        }
        if (op == kExit) {
            pt_club::CProtoRspExitClub rsp;
            return P(actor).ReceiveMessage(pt_club::RspExitClub, &rsp, wait) ? rsp.err() : 1;
        }
        pt_club::CProtoRspDismissClub rsp;
        return P(actor).ReceiveMessage(pt_club::RspDismissClub, &rsp, wait) ? rsp.err() : 1;
    }

    // Every fund and diamond the database holds, plus what the settle rows
    // say left the members.
    std::string HeldAndSettled() {
        return Cell(
            "SELECT (SELECT IFNULL(SUM(`club_fund` + `agent_fund`),0) FROM `club_members`) + (SELECT "
            "IFNULL(SUM(`NumsCard2`),0) FROM `user`) + (SELECT IFNULL(SUM(`club_fund` + `agent_fund`),0) "
            "FROM "
            "`former_member_fund`)");
    }
    // The same with what the logger's gold_log rows say left instead.
    std::string HeldAndLogged() {
        return Cell(
            "SELECT (SELECT IFNULL(SUM(`club_fund` + `agent_fund`),0) FROM `club_members`) + (SELECT "
            "IFNULL(SUM(`NumsCard2`),0) FROM `user`) + (SELECT IFNULL(SUM(-`change`),0) FROM " +
            run_.LogTable("gold_log") + " WHERE `type` = 55)");
    }
    std::string Kept(int club_id, int mid) {
        return Cell(
            "SELECT IFNULL(GROUP_CONCAT(CONCAT_WS(',',`club_fund`,`agent_fund`,`reason`,`settled`)),'') FROM "
            "`former_member_fund` WHERE `club_id` = " +
            std::to_string(club_id) + " AND `mid` = " + std::to_string(mid));
    }
    // The member's two funds in his row, or "<none>".
    std::string Row(int club_id, int mid) {
        return Cell("SELECT CONCAT_WS(',',`club_fund`,`agent_fund`) FROM `club_members` WHERE `club_id` = " +
                    std::to_string(club_id) + " AND `mid` = " + std::to_string(mid));
    }
    // The gold_log rows of the member's kept funds, as "change/event matches",
    // once they read expected (the logger writes them a little later).
    std::string WaitLogged(int club_id, int mid, const std::string& expected) {
        return run_.WaitGameCell(
            "SELECT IFNULL(GROUP_CONCAT(CONCAT(g.`change`,'/',g.`param2` = f.`event_id`) ORDER BY "
            "g.`id`),'') FROM " +
                run_.LogTable("gold_log") +
                " AS g LEFT JOIN `former_member_fund` AS f ON f.`club_id` = g.`club_id` AND f.`mid` = "
                "g.`mid` WHERE g.`type` = 55 AND g.`club_id` = " +
                std::to_string(club_id) + " AND g.`mid` = " + std::to_string(mid),
            expected);
    }
};

TEST_F(HallLeavingFunds, NoFundDisappears) {
    AddPlayers(110, 145);
    // Official club 1001 (its members hold 1000.0 of club fund): 110 an agent
    // (vice president). Official clubs 1011-1013 of their own creators.
    // Ordinary club 1002 of 100; ordinary clubs 1021-1023 of 140, 142, 144.
    ASSERT_LT(0, run_.GameExec(
                     "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`level`) VALUES"
                     "(1011,'O1',130,1,1),(1012,'O2',132,1,1),(1013,'O3',134,1,1),"
                     "(1021,'F1',140,0,1),(1022,'F2',142,0,1),(1023,'F3',144,0,1);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`) VALUES"
                     "(1001,110,1,400.0,0),(1001,111,0,300.0,0),(1001,112,0,0,50.0),(1001,113,0,0,0),"
                     "(1001,114,0,20.0,0),(1001,115,0,0,30.0),(1001,116,0,0,0),(1001,117,0,280.0,0),"
                     "(1011,130,2,0,0),(1011,131,0,40.0,0),(1012,132,2,0,25.0),(1013,134,2,0,0),"
                     "(1013,135,0,0,0),"
                     "(1002,120,0,300.0,0),(1002,121,0,0,50.0),(1002,122,0,0,0),(1002,126,0,-5.0,0),"
                     "(1002,123,0,20.0,0),(1002,124,1,0,30.0),(1002,125,0,0,0),"
                     "(1021,140,2,0,0),(1021,141,0,40.0,0),(1022,142,2,0,25.0),(1023,144,2,0,0),"
                     "(1023,145,0,0,0)"))
        << run_.dbs.LastError();
    Start();
    const std::string total = HeldAndSettled();
    ASSERT_EQ("1000.0", Cell("SELECT SUM(`club_fund`) FROM `club_members` WHERE `club_id` = 1001"));

    struct Case {
        const char* what;
        Op op;
        int actor;
        int club_id;
        int holder;  // whose fund is looked at
        int err;
        const char* row;   // the holder's row afterwards
        const char* kept;  // club fund, agent fund, reason, settled
        const char* logged;
    } cases[] = {
        {"official: an agent removes 300.0 of club fund", kRemove, 110, 1001, 111, -253, "300.0,0.0", "", ""},
        {"official: an agent removes an agent fund", kRemove, 110, 1001, 112, -253, "0.0,50.0", "", ""},
        {"official: an agent removes a member without fund", kRemove, 110, 1001, 113, 0, "<none>", "", ""},
        {"official: a member with club fund leaves", kExit, 114, 1001, 114, -253, "20.0,0.0", "", ""},
        {"official: a member with an agent fund leaves", kExit, 115, 1001, 115, -253, "0.0,30.0", "", ""},
        {"official: a member without fund leaves", kExit, 116, 1001, 116, 0, "<none>", "", ""},
        {"official: dismissed with a member's club fund", kDismiss, 130, 1011, 131, -253, "40.0,0.0", "", ""},
        {"official: dismissed with the creator's agent fund", kDismiss, 132, 1012, 132, -253, "0.0,25.0", "",
         ""},
        {"official: dismissed without fund", kDismiss, 134, 1013, 135, 0, "0.0,0.0", "", ""},
        {"ordinary: the president removes club fund", kRemove, 100, 1002, 120, 0, "<none>", "300.0,0.0,1,0",
         "-300.0/1"},
        {"ordinary: the president removes an agent fund", kRemove, 100, 1002, 121, 0, "<none>",
         "0.0,50.0,1,0", "-50.0/1"},
        {"ordinary: the president removes a member without fund", kRemove, 100, 1002, 122, 0, "<none>", "",
         ""},
        {"ordinary: the president removes a debt", kRemove, 100, 1002, 126, 0, "<none>", "-5.0,0.0,1,0",
         "5.0/1"},
        {"ordinary: a member with club fund leaves", kExit, 123, 1002, 123, 0, "<none>", "20.0,0.0,2,0",
         "-20.0/1"},
        {"ordinary: an agent with an agent fund leaves", kExit, 124, 1002, 124, 0, "<none>", "0.0,30.0,2,0",
         "-30.0/1"},
        {"ordinary: a member without fund leaves", kExit, 125, 1002, 125, 0, "<none>", "", ""},
        {"ordinary: dismissed with a member's club fund", kDismiss, 140, 1021, 141, 0, "0.0,0.0",
         "40.0,0.0,3,0", "-40.0/1"},
        {"ordinary: dismissed with the creator's agent fund", kDismiss, 142, 1022, 142, 0, "0.0,0.0",
         "0.0,25.0,3,0", "-25.0/1"},
        {"ordinary: dismissed without fund", kDismiss, 144, 1023, 145, 0, "0.0,0.0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.err, Send(c.op, c.actor, c.club_id, c.holder));
        EXPECT_EQ(total, HeldAndSettled());
        EXPECT_EQ(c.row, Row(c.club_id, c.holder));
        EXPECT_EQ(c.kept, Kept(c.club_id, c.holder));
        EXPECT_EQ(c.logged, WaitLogged(c.club_id, c.holder, c.logged));
    }
    // What was refused stayed where it was: the club's members still hold it.
    EXPECT_EQ("1000.0", Cell("SELECT SUM(`club_fund`) FROM `club_members` WHERE `club_id` = 1001"));
    EXPECT_EQ("0", Cell("SELECT COUNT(*) FROM `club` WHERE `club_id` IN (1011,1012) AND `club_stat` <> 1"));
    EXPECT_EQ("2", Cell("SELECT COUNT(*) FROM `club` WHERE `club_id` IN (1013,1021) AND `club_stat` = 2"));
    // Each dismissal's outcome is journalled: refused ones settled at once.
    EXPECT_EQ("1011:2:1:-2:0,1012:2:1:-2:0,1013:1:1:0:0,1021:1:1:0:1,1022:1:1:0:1,1023:1:1:0:0",
              Cell("SELECT GROUP_CONCAT(CONCAT_WS(':',`club_id`,`state`,`settled`,-`err`,`cards`) ORDER BY "
                   "`club_id`) FROM `money_move` WHERE `kind` = 11"));
    // And each removal's and exit's: 13 in all, four refused for a held fund.
    EXPECT_EQ("1:0:9,2:2:4",
              Cell("SELECT GROUP_CONCAT(n ORDER BY n) FROM (SELECT CONCAT_WS(':',`state`,`err`,"
                   "COUNT(*)) AS n FROM `money_move` WHERE `kind` = 12 AND `settled` = 1 GROUP BY "
                   "`state`,`err`) AS t"));
    // The logger's rows account for every settle row, and nothing else was
    // logged as kept.
    std::string logged;
    halltest::WaitFor(
        [&]() {
            logged = HeldAndLogged();
            return logged == total;
        },
        milliseconds(5000));
    EXPECT_EQ(total, logged);
    EXPECT_EQ("7", Cell("SELECT COUNT(*) FROM " + run_.LogTable("gold_log") + " WHERE `type` = 55"));
}

// A dismissal logs each member's kept funds with that member's own country,
// and one without a country with none.
TEST_F(HallLeavingFunds, ADismissalLogsEachMembersFundsWithHisCountry) {
    AddPlayers(140, 143);
    ASSERT_LT(0, run_.GameExec(
                     "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`level`) VALUES"
                     "(1021,'F1',140,0,1);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`) VALUES"
                     "(1021,140,2,0,25.0),(1021,141,0,40.0,0),(1021,142,0,0,0),(1021,143,0,7.0,3.0)"))
        << run_.dbs.LastError();
    // A login copies the row's country into Redis, where the log rows take it from.
    for (const auto& [mid, country] :
         {std::pair<int, const char*>{140, "Laos"}, {141, "Peru"}, {142, "Chile"}}) {
        ASSERT_EQ(1, run_.GameExec("UPDATE `user` SET `parent_country` = '" + std::string(country) +
                                   "' WHERE `Id` = " + std::to_string(mid)));
        run_.redis_client.hset("web_user_basic_info_" + std::to_string(mid), "parent_country", country);
    }
    Start();
    EXPECT_EQ(0, Send(kDismiss, 140, 1021, 140));
    const std::string expected = "140:-25.0:Laos,141:-40.0:Peru,143:-7.0:,143:-3.0:";
    EXPECT_EQ(expected,
              run_.WaitGameCell("SELECT GROUP_CONCAT(CONCAT_WS(':',`mid`,`change`,`country`) ORDER "
                                "BY `mid`, `change`) FROM " +
                                    run_.LogTable("gold_log") + " WHERE `type` = 55 AND `club_id` = 1021",
                                expected));
}

// The measured case: the agent's removal is refused, and the player who
// logs in again (and would have been made a member anew) still holds it.
TEST_F(HallLeavingFunds, AnOfficialFundSurvivesTheNextLogin) {
    AddPlayers(110, 111);
    ASSERT_EQ(3, run_.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`) VALUES"
                               "(1001,110,1,700.0),(1001,111,0,300.0),(1001,102,0,0)"))
        << run_.dbs.LastError();
    Start({{"club_cfg/official_club_member_limit", "100"}});
    EXPECT_EQ(-253, Send(kRemove, 110, 1001, 111));
    Restart();
    P(111);
    EXPECT_EQ("300.0,0.0", Row(1001, 111));
    EXPECT_EQ("1000.0", Cell("SELECT SUM(`club_fund`) FROM `club_members` WHERE `club_id` = 1001"));
}

// The delete and the settle row go together: a settle row that cannot be
// written leaves the member (or the club) as it was, in the database and in
// the hall.
TEST_F(HallLeavingFunds, NoDeleteWithoutTheRecord) {
    AddPlayers(140, 141);
    ASSERT_LT(0, run_.GameExec(
                     "UPDATE `club_members` SET `club_fund` = 30.0 WHERE `club_id` = 1002 AND `mid` = 102;"
                     "UPDATE `club_members` SET `agent_fund` = 20.0 WHERE `club_id` = 1002 AND `mid` = 101;"
                     "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`level`) VALUES"
                     "(1021,'F1',140,0,1);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`) VALUES"
                     "(1021,140,2,0),(1021,141,0,40.0)"))
        << run_.dbs.LastError();
    Start();
    ASSERT_EQ(0,
              run_.GameExec("CREATE TRIGGER refuse_kept BEFORE INSERT ON `former_member_fund` FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000'"))
        << run_.dbs.LastError();
    const std::string total = HeldAndSettled();
    struct Case {
        const char* what;
        Op op;
        int actor;
        int club_id;
        int holder;
        int refused;
        const char* row_after;
    } cases[] = {
        {"removal", kRemove, 100, 1002, 102, -7, "<none>"},
        {"exit", kExit, 101, 1002, 101, -7, "<none>"},
        {"dismissal", kDismiss, 140, 1021, 141, -101, "0.0,0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.refused, Send(c.op, c.actor, c.club_id, c.holder));
        EXPECT_EQ(total, HeldAndSettled());
        EXPECT_NE("<none>", Row(c.club_id, c.holder));
        EXPECT_EQ("1", Cell("SELECT `club_stat` FROM `club` WHERE `club_id` = " + std::to_string(c.club_id)));
    }
    ASSERT_EQ(0, run_.GameExec("DROP TRIGGER refuse_kept")) << run_.dbs.LastError();
    // The hall still holds them: the same requests now go through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0, Send(c.op, c.actor, c.club_id, c.holder));
        EXPECT_EQ(total, HeldAndSettled());
        EXPECT_EQ(c.row_after, Row(c.club_id, c.holder));
    }
}

// A removal, an exit or a dismissal whose answer is lost is looked up before
// it is answered: cut while it waits (its connection killed) it did nothing,
// and memory stays as it was; held past the read time-out after it was
// journalled, it was done, and memory follows with its notices and log
// rows, answered once.
TEST_F(HallLeavingFunds, AGoingWhoseOutcomeIsUnknownIsLookedUpBeforeItIsAnswered) {
    struct Case {
        const char* what;
        Op op;
        int actor;
        int club_id;
        int target;
        const char* hold;   // the row the cut call waits for
        const char* call;   // the call that waits, or the statement of it that waits,
        const char* inner;  // as the server lists it
        int32_t cut;        // the answer when cut
        int notified;       // who hears of it once done
        int notice;
        int32_t gone;        // the same request again, once done
        const char* logged;  // the kept funds' gold_log rows
        const char* stat;    // the club's state afterwards
    } cases[] = {
        {"removal", kRemove, 140, 1021, 141,
         "UPDATE `club_members` SET `position` = `position` WHERE `mid` = 141", "RemoveClubMember",
         "FOR UPDATE", proto::ERROR_SERVER_ERROR, 141, pt_club::NotifyRemoveMember,
         proto::ERROR_CLUB_TARGET_NOT_MEMBER, "141:-40.0", "1"},
        {"exit", kExit, 141, 1022, 141, "UPDATE `club_members` SET `position` = `position` WHERE `mid` = 141",
         "RemoveClubMember", "FOR UPDATE", proto::ERROR_SERVER_ERROR, 142, pt_club::NotifyExitClub,
         proto::ERROR_CLUB_SELF_NOT_MEMBER, "141:-7.0", "1"},
        {"dismissal", kDismiss, 143, 1023, 143, "UPDATE `club` SET `level` = `level` WHERE `club_id` = 1023",
         "DismissClub", "club_stat", proto::ERROR_PHP_DB_ERROR, 141, pt_club::NotifyDismissClub,
         proto::ERROR_CLUB_NOT_EXSIT, "141:-3.0,143:-25.0", "2"},
    };
    AddPlayers(140, 143);
    ASSERT_LT(0, run_.GameExec(
                     "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`level`) VALUES"
                     "(1021,'F1',140,0,1),(1022,'F2',142,0,1),(1023,'F3',143,0,1);"
                     "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`) VALUES"
                     "(1021,140,2,0,0),(1021,141,0,40.0,0),(1022,142,2,0,0),(1022,141,0,7.0,0),"
                     "(1023,143,2,0,25.0),(1023,141,0,3.0,0)"))
        << run_.dbs.LastError();
    // No server-side statement limit: a statement can outlast the read
    // time-out, as on a server that hangs.
    Start({{"DB/read_timeout_s", "5"}, {"DB/lock_wait_timeout_s", "4"}, {"DB/statement_timeout_ms", "0"}});
    const std::string total = HeldAndSettled();
    for (int mid = 140; mid <= 143; ++mid) P(mid);
    // How many moves were looked up so far with this outcome.
    auto looked_up = [&](int state) {
        const std::string line = "(INFO) MoneyMoves|outcome looked up, state:" + std::to_string(state);
        const std::string log = run_.HallLog();
        int n = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    int voided = 0;
    int applied = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string held = std::to_string(c.target);
        const std::string club = std::to_string(c.club_id);
        // The hall's call while it waits; only in this test's database, for
        // tests running beside it share the server.
        const std::string waiting =
            "FROM information_schema.PROCESSLIST WHERE `ID` <> CONNECTION_ID() AND `COMMAND` = 'Query' AND "
            "`DB` = '" +
            run_.dbs.game + "' AND (`INFO` LIKE '%" + c.call + "%' OR `INFO` LIKE '%" + c.inner + "%')";
        auto kept_row = [&]() { return Row(c.club_id, c.target); };
        const std::string before = kept_row();

        // Cut: the row is held elsewhere, and the hall's connection is
        // killed while its call waits for it.
        brenlox2::Database other;
        ASSERT_TRUE(other.Connect(halltest::MysqlConfig(run_.dbs.game)));
        ASSERT_GE(other.PExecute_(std::string("START TRANSACTION; ") + c.hold), 0) << other.GetLastError();
        const int cmd = SendOnly(c.op, c.actor, c.club_id, c.target);
        ASSERT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) " + waiting, "1"));
        ASSERT_EQ(0, run_.GameExec("KILL " + run_.GameCell("SELECT `ID` " + waiting)));
        EXPECT_EQ(c.cut, Answer(c.op, c.actor, milliseconds(10000)));
        other.PExecute_("ROLLBACK");
        ++voided;
        EXPECT_TRUE(halltest::WaitFor([&]() { return looked_up(3) == voided; }, milliseconds(5000)));
        EXPECT_EQ(before, kept_row());
        EXPECT_EQ("1", Cell("SELECT `club_stat` FROM `club` WHERE `club_id` = " + club));
        EXPECT_FALSE(P(c.actor).Expect(cmd + 1, milliseconds(300))) << "answered once";
        EXPECT_FALSE(P(c.notified).Expect(c.notice, milliseconds(10)));

        // Held past the read time-out before it commits.
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` AFTER INSERT ON `money_move` FOR EACH ROW "
                                   "SET @held = IF(NEW.`state` = 1, SLEEP(7), 0)"))
            << run_.dbs.LastError();
        const std::string applied_before = Cell("SELECT COUNT(*) FROM `money_move` WHERE `state` = 1");
        SendOnly(c.op, c.actor, c.club_id, c.target);
        EXPECT_EQ(0, Answer(c.op, c.actor, milliseconds(15000)));
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `hold`"));
        EXPECT_EQ(std::to_string(std::stoi(applied_before) + 1),
                  Cell("SELECT COUNT(*) FROM `money_move` WHERE `state` = 1 AND `settled` = 1"))
            << "applied once, and settled";
        EXPECT_EQ(++applied, looked_up(1)) << "answered after the look-up";
        EXPECT_TRUE(P(c.notified).Expect(c.notice, milliseconds(3000)));
        EXPECT_FALSE(P(c.notified).Expect(c.notice, milliseconds(300))) << "told once";
        EXPECT_EQ(c.stat, Cell("SELECT `club_stat` FROM `club` WHERE `club_id` = " + club));
        EXPECT_EQ(total, HeldAndSettled());
        EXPECT_EQ(c.logged, run_.WaitGameCell(
                                "SELECT GROUP_CONCAT(CONCAT_WS(':',`mid`,`change`) ORDER BY `mid`) "
                                "FROM " +
                                    run_.LogTable("gold_log") + " WHERE `type` = 55 AND `club_id` = " + club,
                                c.logged));
        EXPECT_FALSE(P(c.actor).Expect(cmd + 1, milliseconds(300))) << "answered once";
        // Memory followed: the same request finds nothing to do.
        EXPECT_EQ(c.gone, Send(c.op, c.actor, c.club_id, c.target));
    }
}

// Goings done in the database whose follow-up the hall did not reach (it
// stopped first) are completed from the journal at the next start: a
// dismissed club is not loaded, its kept funds' log rows and its news are
// written; an exit's log row and news are written and the member is not
// held; a removed member who has joined again since stays held.
TEST_F(HallLeavingFunds, GoingsLeftUnsettledAreCompletedAtTheNextStart) {
    AddPlayers(140, 143);
    ASSERT_LT(0,
              run_.GameExec(
                  // A name that holds the note's separator comes back whole.
                  "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`level`) VALUES"
                  "(1021,CONCAT('F',CHAR(31),'1'),140,0,1),(1022,'F2',142,0,1),(1023,'F3',143,0,1);"
                  "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`club_fund`,`agent_fund`) VALUES"
                  "(1021,140,2,0,25.0),(1021,141,0,40.0,0),(1022,142,2,0,0),(1022,141,0,7.0,0),"
                  "(1023,143,2,0,0),(1023,141,0,3.0,0);"
                  // The procedures' work without the hall's follow-ups.
                  "CALL `DismissClub`('ev-1', 11, CONCAT('140', CHAR(31), 'F', CHAR(31), '1'), 1021, 0, 0);"
                  "CALL `RemoveClubMember`('ev-2', 12, '2', 1022, 141, 2, 0);"
                  "CALL `RemoveClubMember`('ev-3', 12, '1', 1023, 141, 1, 0);"
                  // ... and 141 joined 1023 again.
                  "INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES (1023,141,0);"))
        << run_.dbs.LastError();
    EXPECT_EQ("2", Cell("SELECT `club_stat` FROM `club` WHERE `club_id` = 1021"));
    EXPECT_EQ(
        "ev-1:1:0:2,ev-2:1:0:0,ev-3:1:0:0",
        Cell("SELECT GROUP_CONCAT(CONCAT_WS(':',`event_id`,`state`,`settled`,`cards`) ORDER BY `event_id`) "
             "FROM `money_move`"));
    Start();
    const std::string logged = "1021:140:-25.0,1021:141:-40.0,1022:141:-7.0,1023:141:-3.0";
    EXPECT_EQ(logged,
              run_.WaitGameCell("SELECT GROUP_CONCAT(CONCAT_WS(':',`club_id`,`mid`,`change`) ORDER BY "
                                "`club_id`,`mid`) FROM " +
                                    run_.LogTable("gold_log") + " WHERE `type` = 55",
                                logged));
    EXPECT_EQ("3", run_.WaitGameCell("SELECT SUM(`settled`) FROM `money_move`", "3"));
    EXPECT_TRUE(run_.HallLogged("(INFO) ReqDismissClub|completed from the journal, club_id:1021"));
    const std::string news = "1021:p140,F|1,1022:p141,F2";
    EXPECT_EQ(news,
              run_.WaitGameCell("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS(':',`club_id`,CONCAT_WS(',',`param1`,"
                                "REPLACE(`param2`,CHAR(31),'|'))) ORDER BY `club_id`),'') FROM `club_news`",
                                news));
    EXPECT_EQ(proto::ERROR_CLUB_NOT_EXSIT, Send(kDismiss, 140, 1021, 140));
    EXPECT_EQ(proto::ERROR_CLUB_SELF_NOT_MEMBER, Send(kExit, 141, 1022, 141));
    EXPECT_FALSE(run_.HallLogged("DismissClubRoom|club_id:1023 mid:141")) << "his rooms now are not closed";
    EXPECT_EQ(0, Send(kExit, 141, 1023, 141)) << "held, as his row is";
}

}  // namespace
