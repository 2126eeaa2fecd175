// Leagues of clubs through the running hall: creation, applications and
// their audit, the application list, the league's clubs, the permission flag,
// exit, removal and dismissal, and what a restart keeps of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "club.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Also a row of `user` and one of the connections Start() opens, so the hall's answer to a frame
// sent with this source id can be read through P(kBackEndId).
const int kBackEndId = 777;  // the source id of the back end's frames

// Fixture that drives a real hall process over its links. SetUp() only writes rows; each test
// calls Start() itself, so that it can change rows or configuration before the hall reads them.
// The request helpers send on one player's connection, wait for the answer and return its err, or
// the whole message for Info(). What the hall answered is then compared with what ClubLeagues()
// and News() read straight from the database.
class HallClubLeagues : public ::testing::Test {
protected:
    void SetUp() override {
        // Each of 300, 310, 320 and 330 has his own club; 399 is a member of
        // 310's.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(300,'alpha boss'),(310,'beta boss'),"
                                "(320,'gamma boss'),(330,'delta boss'),(399,'beta member'),(777,'backend')"),
                  1)
            << run_.dbs.LastError();
        // Club 1001 has `club_type` 1, which ClubLeagues() filters out, so the expected strings
        // begin at 2001. Beta is the one club with two members, which is what the member counts
        // below rest on.
        ASSERT_GE(
            run_.GameExec(
                "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`club_img`) VALUES"
                "(1001,'Official',999999,1,''),(2001,'Alpha',300,0,'a.png'),(2002,'Beta',310,0,'b.png'),"
                "(2003,'Gamma',320,0,''),(2004,'Delta',330,0,'');"
                "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`NikeName`) VALUES"
                "(2001,300,2,'alpha boss'),(2002,310,2,'beta boss'),(2002,399,0,'beta member'),"
                "(2003,320,2,'gamma boss'),(2004,330,2,'delta boss')"),
            1)
            << run_.dbs.LastError();
    }

    // The logger is awaited before the hall is launched, and the links are opened only once the
    // hall has registered. An ASSERT that fails in here ends this helper, not the test that called
    // it. On a second call the new links replace the old ones in game_ and web_.
    void Start() {
        ASSERT_TRUE(run_.WaitLoggerRegistered());
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        game_ = run_.ServerLink(common::emEpType_GameServer, 11);
        web_ = run_.ServerLink(6, 1);
        for (int mid : {300, 310, 320, 330, 399, kBackEndId}) players_[mid] = run_.Player(mid);
    }

    // Stops the hall with SIGTERM, gives it eight seconds to go and starts a new one on the same
    // database. Nothing is written in between, so what the new hall shows of a league comes from
    // what was stored.
    void Restart() {
        run_.hall.Signal(SIGTERM);
        int status = -1;
        ASSERT_TRUE(run_.hall.Wait(milliseconds(8000), &status));
        // The old connections close before the new hall starts, and notices not yet read go with
        // them. A test must read what it wants to check before it restarts.
        players_.clear();
        Start();
    }

    // Only for the ids that Start() connects, and only after it: for another id, operator[] would
    // insert a null pointer and this would dereference it.
    GatewayClient& P(int mid) { return *players_[mid]; }

    // Sends a request and reads its answer.
    template <class Rsp>
    Rsp Ask(int mid, int cmd, const google::protobuf::Message& req) {
        Rsp rsp;
        EXPECT_TRUE(P(mid).SendToHall(cmd, &req));
        // Relies on each answer's command being its request's plus one. A missing answer marks the
        // test as failed but does not stop it; the caller then gets the message as it was
        // constructed.
        EXPECT_TRUE(P(mid).ReceiveMessage(cmd + 1, &rsp)) << "answer to " << cmd;
        return rsp;
    }
    // league_id is filled from the answer whatever err says, so it means something only when 0
    // came back.
    int Create(int mid, int club_id, const std::string& name, int* league_id = nullptr) {
        pt_club::CProtoReqCreateLeague req;
        req.set_league_name(name);
        req.set_club_id(club_id);
        const auto rsp = Ask<pt_club::CProtoRspCreateLeague>(mid, pt_club::ReqCreateLeague, req);
        if (league_id != nullptr) *league_id = rsp.league_id();
        return rsp.err();
    }
    int Join(int mid, int league_id, int club_id) {
        pt_club::CProtoReqJoinLeague req;
        req.set_league_id(league_id);
        req.set_club_id(club_id);
        return Ask<pt_club::CProtoRspJoinLeague>(mid, pt_club::ReqJoinLeague, req).err();
    }
    // club_id is the applicant's club, while mid has to be the creator of the league; the
    // applicant himself gets -209.
    int Audit(int mid, int league_id, int club_id, bool agree) {
        pt_club::CProtoReqAuditLeagueJoin req;
        req.set_leagure_id(league_id);
        req.set_club_id(club_id);
        req.set_is_agree(agree);
        return Ask<pt_club::CProtoRspAuditLeagueJoin>(mid, pt_club::ReqAuditLeagueJoin, req).err();
    }
    pt_club::CProtoRspLeagueClubInfo Info(int mid, int league_id) {
        pt_club::CProtoReqLeagueClubInfo req;
        req.set_leagure_id(league_id);
        return Ask<pt_club::CProtoRspLeagueClubInfo>(mid, pt_club::ReqLeagueClubInfo, req);
    }
    // Asked by the creator of the leaving club; an ordinary member of it gets -209. Remove() is
    // the counterpart for the league's creator.
    int Exit(int mid, int league_id, int club_id) {
        pt_club::CProtoReqExitLeague req;
        req.set_leagure_id(league_id);
        req.set_club_id(club_id);
        return Ask<pt_club::CProtoRspExitLeague>(mid, pt_club::ReqExitLeague, req).err();
    }
    int Remove(int mid, int league_id, int club_id) {
        pt_club::CProtoReqRemoveLeagueClub req;
        req.set_leagure_id(league_id);
        req.set_club_id(club_id);
        return Ask<pt_club::CProtoRspRemoveLeagueClub>(mid, pt_club::ReqRemoveLeagueClub, req).err();
    }
    int Dismiss(int mid, int league_id) {
        pt_club::CProtoReqDismissLeague req;
        req.set_leagure_id(league_id);
        return Ask<pt_club::CProtoRspDismissLeague>(mid, pt_club::ReqDismissLeague, req).err();
    }
    int Permission(int mid, int league_id, int value) {
        pt_club::CProtoReqLeaguePermission req;
        req.set_league_id(league_id);
        req.set_league_create(value);
        return Ask<pt_club::CProtoRspLeaguePermission>(mid, pt_club::ReqLeaguePermission, req).err();
    }
    // The league of each club row, "club:league" in club order.
    std::string ClubLeagues() {
        // League 0 stands for a club in no league, so "2001:10001,2002:0" reads as Alpha linked
        // and Beta free.
        return run_.GameCell(
            "SELECT GROUP_CONCAT(CONCAT(`club_id`,':',`league_id`) ORDER BY `club_id`) FROM `club` "
            "WHERE `club_type` = 0");
    }
    // The league news rows, "club:type:param1:param2:param3" in order, once
    // there are count.
    std::string News(int count) {
        // News rows may be written after the answer has come, hence the wait. Its result is not
        // looked at: if the count is never reached, the caller's comparison shows the rows that
        // are there.
        run_.WaitGameCell("SELECT COUNT(*) FROM `club_news` WHERE `new_id` = 3", std::to_string(count));
        return run_.GameCell(
            "SELECT GROUP_CONCAT(CONCAT_WS(':',`club_id`,`new_type`,`param1`,`param2`,`param3`) ORDER BY "
            "`id` "
            "SEPARATOR ';') FROM `club_news` WHERE `new_id` = 3");
    }

    // Declared first and so destroyed last: the connections below close before the hall's run is
    // torn down.
    HallRun run_;
    std::unique_ptr<GatewayClient> game_;
    std::unique_ptr<GatewayClient> web_;
    std::map<int, std::unique_ptr<GatewayClient>> players_;
};

// One league is carried through the whole test, and each step builds on the rows and unread
// notices left by the steps before it. Moving a step changes the counts, list positions and news
// expected further down.
TEST_F(HallClubLeagues, ALeagueFromCreationToDismissal) {
    Start();
    int league = 0;
    ASSERT_EQ(0, Create(300, 2001, "Union", &league));
    // The first league in an empty table gets this number, and the expected strings of
    // ClubLeagues() below spell it out.
    EXPECT_EQ(10001, league);
    EXPECT_EQ(-209, Create(310, 2001, "Theirs")) << "not the club's creator";
    EXPECT_EQ(-245, Create(300, 2001, "Second")) << "in a league already";
    EXPECT_EQ(-204, Create(300, 5555, "Nowhere"));
    EXPECT_EQ("2001:10001,2002:0,2003:0,2004:0", ClubLeagues());

    // Applications: the league creator hears of each, with the number pending.
    EXPECT_EQ(0, Join(310, league, 2002));
    pt_club::CProtoNotifyHasApply has_apply;
    ASSERT_TRUE(P(300).ReceiveMessage(pt_club::NotifyHasApply, &has_apply));
    // The notice names the league's founding club, not the applicant's: Beta (2002) applied, and
    // 2001 is what arrives.
    EXPECT_EQ(2001, has_apply.club_id());
    EXPECT_EQ(1, has_apply.apply_num());
    EXPECT_EQ(0, Join(320, league, 2003));
    ASSERT_TRUE(P(300).ReceiveMessage(pt_club::NotifyHasApply, &has_apply));
    EXPECT_EQ(2, has_apply.apply_num());
    EXPECT_EQ(-207, Join(310, league, 2002)) << "pending";
    EXPECT_EQ(-209, Join(399, league, 2002)) << "a member, not the creator";
    // Club 2004 is free and 330 is its creator, so the unknown league is the only thing wrong with
    // this request.
    EXPECT_EQ(-246, Join(330, 99, 2004));
    EXPECT_EQ(-245, Join(300, league, 2001));

    pt_club::CProtoReqLeagueJoinApplyList list_req;
    list_req.set_leagure_id(league);
    auto list = Ask<pt_club::CProtoRspLeagueJoinApplyList>(300, pt_club::ReqLeagueJoinApplyList, list_req);
    EXPECT_EQ(0, list.err());
    ASSERT_EQ(2, list.apply_items_size());
    EXPECT_EQ(2002, list.apply_items(0).club_id());
    EXPECT_EQ("b.png", list.apply_items(0).club_img());
    EXPECT_EQ("Beta", list.apply_items(0).name());
    EXPECT_EQ("beta boss", list.apply_items(0).creater_name());
    EXPECT_EQ(310, list.apply_items(0).creater_mid());
    // Beta's two rows in `club_members`, 310 and 399.
    EXPECT_EQ(2, list.apply_items(0).curr_members_count());
    EXPECT_EQ(100, list.apply_items(0).max_members_count());
    EXPECT_EQ(
        -209,
        (Ask<pt_club::CProtoRspLeagueJoinApplyList>(310, pt_club::ReqLeagueJoinApplyList, list_req).err()));

    // Audits: the applicant is told either way.
    EXPECT_EQ(-209, Audit(310, league, 2002, true));
    EXPECT_EQ(0, Audit(300, league, 2002, true));
    pt_club::CProtoNotifyLeagueApplyAuditResult result;
    ASSERT_TRUE(P(310).ReceiveMessage(pt_club::NotifyLeagueApplyAuditResult, &result));
    EXPECT_TRUE(result.is_agree());
    EXPECT_EQ("Union", result.league_name());
    EXPECT_EQ(0, Audit(300, league, 2003, false));
    ASSERT_TRUE(P(320).ReceiveMessage(pt_club::NotifyLeagueApplyAuditResult, &result));
    EXPECT_FALSE(result.is_agree());
    // A rejection closes the application, so it cannot be turned into an admission later. The club
    // may apply anew, as 2003 does near the end.
    EXPECT_EQ(-213, Audit(300, league, 2003, true)) << "audited already";
    EXPECT_EQ("2001:10001,2002:10001,2003:0,2004:0", ClubLeagues());
    // Status 1 is admitted and 2 rejected; pending rows hold 0, which the count after the
    // dismissal looks for.
    EXPECT_EQ("2002:1,2003:2",
              run_.GameCell("SELECT GROUP_CONCAT(CONCAT(`club_id`,':',`status`) ORDER BY `club_id`) "
                            "FROM `club_league_applicants`"));

    // Anyone may see the league's clubs.
    pt_club::CProtoRspLeagueClubInfo info = Info(399, league);
    EXPECT_EQ(0, info.err());
    EXPECT_EQ("Union", info.owner().name());
    EXPECT_EQ("alpha boss", info.owner().creater_name());
    // Both figures are sums over the league's clubs: one member of Alpha and two of Beta make 3,
    // and a limit of 100 for each makes 200. The rejected Gamma adds nothing.
    EXPECT_EQ(3, info.owner().cur_member());
    EXPECT_EQ(200, info.owner().max_member());
    EXPECT_EQ(0, info.last_apply_time()) << "none pending";
    ASSERT_EQ(2, info.item_size());
    // Item 0 is the founding club, so the first club admitted stands at index 1.
    EXPECT_EQ("Beta", info.item(1).club_name());
    EXPECT_EQ("beta boss", info.item(1).creater_nick());

    // The permission flag: the creator or the back end.
    EXPECT_EQ(-209, Permission(310, league, 1));
    EXPECT_EQ(0, Permission(300, league, 1));
    // The flag holds 1 already, so the same request again is answered like an update that failed:
    // the refused-row test gets the same -101.
    EXPECT_EQ(-101, Permission(300, league, 1)) << "stored already";
    pt_club::CProtoReqLeaguePermission perm;
    perm.set_league_id(league);
    // Must differ from the 1 just stored, or the back end would get -101 as well.
    perm.set_league_create(0);
    ASSERT_TRUE(run_.SendFrom(*web_, common::emEpType_GateWay, kBackEndId, pt_club::ReqLeaguePermission,
                              perm.SerializeAsString()));
    pt_club::CProtoRspLeaguePermission perm_rsp;
    // The request went in over the server link web_, but the answer goes to the connection of the
    // source id in the frame.
    ASSERT_TRUE(P(kBackEndId).ReceiveMessage(pt_club::RspLeaguePermission, &perm_rsp));
    EXPECT_EQ(0, perm_rsp.err());
    EXPECT_EQ(-246, Permission(300, 99, 1));

    // 330 applies; the restart keeps the league and the pending application,
    // which the audit reads before it checks.
    EXPECT_EQ(0, Join(330, league, 2004));
    Restart();
    EXPECT_EQ(0, Audit(300, league, 2004, true));
    info = Info(320, league);
    ASSERT_EQ(3, info.item_size());
    // The clubs are now 2001, 2002 and 2004, so the one admitted after the restart is at index 2.
    EXPECT_EQ(2004, info.item(2).club_id());

    // The founding club cannot leave or be removed.
    EXPECT_EQ(-227, Exit(300, league, 2001));
    EXPECT_EQ(-227, Remove(300, league, 2001));
    EXPECT_EQ(-209, Exit(399, league, 2002));
    // Club 2003 was rejected, so it is not in this league: -247, as against -246 for a league that
    // does not exist.
    EXPECT_EQ(-247, Exit(320, league, 2003));
    EXPECT_EQ(-246, Exit(310, 99, 2002));
    EXPECT_EQ(-209, Remove(310, league, 2004));

    pt_club::CProtoNotifyResetLeague reset;
    EXPECT_EQ(0, Remove(300, league, 2004));
    pt_club::CProtoNotifyRemoveLeagueClub removed;
    ASSERT_TRUE(P(330).ReceiveMessage(pt_club::NotifyRemoveLeagueClub, &removed));
    EXPECT_EQ("Delta", removed.club_name());
    EXPECT_EQ(300, removed.creater_id());
    // Game servers hear of a removal by this notice. It is read here so that the ones looked for
    // later belong to later steps.
    ASSERT_TRUE(game_->ReceiveMessage(pt_club::NotifyResetLeague, &reset));
    EXPECT_EQ(league, reset.league_id());

    EXPECT_EQ(0, Exit(310, league, 2002));
    pt_club::CProtoNotifyExitLeague left;
    ASSERT_TRUE(P(300).ReceiveMessage(pt_club::NotifyExitLeague, &left));
    EXPECT_EQ(310, left.mid());
    EXPECT_EQ("Beta", left.club_name());
    EXPECT_EQ("2001:10001,2002:0,2003:0,2004:0", ClubLeagues());

    // A pending application does not outlive its league.
    EXPECT_EQ(0, Join(320, league, 2003));
    EXPECT_EQ(-209, Dismiss(310, league));
    // The exit's reset is still queued and has to be taken out first; otherwise the next check
    // would find it and blame the refused dismissal.
    ASSERT_TRUE(game_->ReceiveMessage(pt_club::NotifyResetLeague, &reset)) << "the exit's";
    EXPECT_FALSE(game_->Expect(pt_club::NotifyResetLeague, milliseconds(300)))
        << "a refused dismissal resets nothing";
    EXPECT_EQ(0, Dismiss(300, league));
    pt_club::CProtoNotifyDismissLeague dismissed;
    ASSERT_TRUE(P(300).ReceiveMessage(pt_club::NotifyDismissLeague, &dismissed));
    EXPECT_EQ(2001, dismissed.club_id());
    EXPECT_EQ("Union", dismissed.league_name());
    ASSERT_TRUE(game_->ReceiveMessage(pt_club::NotifyResetLeague, &reset));
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `club_league`"));
    EXPECT_EQ("2001:0,2002:0,2003:0,2004:0", ClubLeagues());
    // The application 2003 made just before must not stay pending once its league is gone.
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `club_league_applicants` WHERE `status` = 0"));
    EXPECT_EQ(-246, Info(300, league).err());

    // The last field counts the clubs after the event: founding gives 1, Beta's admission 2,
    // Delta's 3, and Beta's exit leaves 1 in the row of 2001. An admission writes type 2 for the
    // newcomer and type 3 for each club already in, so the rows are 1 for the founding, 2 for
    // Beta, 3 for Delta, 2 for the exit and 1 for the dismissal: 9. The rejection and the removal
    // write none.
    EXPECT_EQ(
        "2001:1:Alpha:Union:1;2002:2:Beta:Union:2;2001:3:Union:Beta:2;"
        "2004:2:Delta:Union:3;2001:3:Union:Delta:3;2002:3:Union:Delta:3;"
        "2002:5:Beta:Union:0;2001:4:Union:Beta:1;2001:6:alpha boss:Union:0",
        News(9));

    // Nothing of it comes back after a restart; the club may found another.
    Restart();
    EXPECT_EQ(-246, Info(300, league).err());
    int again = 0;
    EXPECT_EQ(0, Create(300, 2001, "Union II", &again));
    // Only a valid number is asked for; whether the old one is used again is left open.
    EXPECT_GT(again, 0);
}

// The league's clubs and its applications show each club's own creator and
// the member limit of its stored level; a club whose level cannot be read
// keeps the limit it had (logged), and a creator without a row has no name.
TEST_F(HallClubLeagues, EachClubShowsItsOwnCreatorAndLevel) {
    // Written before Start(). The three limits differ, so a club shown with another level's limit
    // is noticed.
    run_.WriteConfig({{"club_cfg_item/1", "members_limit=\"100\" second_leader_num=\"2\" price=\"0\""},
                      {"club_cfg_item/2", "members_limit=\"20\" second_leader_num=\"2\" price=\"0\""},
                      {"club_cfg_item/3", "members_limit=\"30\" second_leader_num=\"2\" price=\"0\""}});
    Start();
    int league = 0;
    ASSERT_EQ(0, Create(300, 2001, "Union", &league));
    // Maps a creator to his club: 310 gives 2001 + 10 / 10 = 2002, 320 gives 2003 and 330 gives
    // 2004.
    for (int mid : {310, 320, 330}) ASSERT_EQ(0, Join(mid, league, 2001 + (mid - 300) / 10));
    ASSERT_EQ(0, Audit(300, league, 2002, true));

    // Club:creator:limit of each item, then the league's members and limit;
    // and club:creator:limit of each application.
    auto info = [&]() {
        const pt_club::CProtoRspLeagueClubInfo rsp = Info(399, league);
        std::string out = std::to_string(rsp.err()) + "|";
        for (const pt_club::CProtoMyClubItem& item : rsp.item())
            out += std::to_string(item.club_id()) + ":" + item.creater_nick() + ":" +
                   std::to_string(item.max_member_count()) + ",";
        return out + rsp.owner().creater_name() + ":" + std::to_string(rsp.owner().cur_member()) + ":" +
               std::to_string(rsp.owner().max_member());
    };
    auto applications = [&]() {
        pt_club::CProtoReqLeagueJoinApplyList req;
        req.set_leagure_id(league);
        const auto rsp =
            Ask<pt_club::CProtoRspLeagueJoinApplyList>(300, pt_club::ReqLeagueJoinApplyList, req);
        std::string out = std::to_string(rsp.err()) + "|";
        for (const auto& item : rsp.apply_items())
            out += std::to_string(item.club_id()) + ":" + item.creater_name() + ":" +
                   std::to_string(item.max_members_count()) + ",";
        return out;
    };
    EXPECT_EQ("0|2003:gamma boss:100,2004:delta boss:100,", applications());
    // Level 9 has no limit of its own: the one held stays.
    ASSERT_EQ(5, run_.GameExec("UPDATE `club` SET `level` = CASE `club_id` WHEN 2001 THEN 2 WHEN 2002 THEN 3 "
                               "WHEN 2003 THEN 2 ELSE 9 END WHERE `club_id` IN (2001,2002,2003,2004);"
                               "DELETE FROM `user` WHERE `Id` = 310"));
    // User 310 has no row any more, so Beta's creator is empty between the colons. The league's
    // limit is 20 + 30 = 50; its 3 members stay, because the member rows were not touched.
    EXPECT_EQ("0|2001:alpha boss:20,2002::30,alpha boss:3:50", info());
    EXPECT_EQ("0|2003:gamma boss:20,2004:delta boss:100,", applications());

    // With the column renamed, reading the level fails for all clubs. Both answers must be the
    // same as just before, not fall back to zero or to the limit of 100.
    ASSERT_EQ(0, run_.GameExec("ALTER TABLE `club` RENAME COLUMN `level` TO `level_gone`"));
    EXPECT_EQ("0|2001:alpha boss:20,2002::30,alpha boss:3:50", info());
    EXPECT_EQ("0|2003:gamma boss:20,2004:delta boss:100,", applications());
    // Covers both paths: 2001 and 2002 are read for the league's clubs, 2003 and 2004 for the
    // applications.
    for (int club_id : {2001, 2002, 2003, 2004}) {
        EXPECT_TRUE(run_.WaitLogged("GetClubLevel|获取俱乐部等级失败！ club_id:" + std::to_string(club_id)))
            << club_id;
    }
}

// A refused row leaves the league as stored: its clubs, its pending
// applications and their latest time agree with the rows before and after a
// restart, and the game servers hear of no reset.
TEST_F(HallClubLeagues, ARefusedRowLeavesTheLeagueAsStored) {
    // The league is set up with 2004 admitted and 2002 pending, so every request in the table
    // below would succeed if no trigger stood in its way.
    Start();
    int league = 0;
    ASSERT_EQ(0, Create(300, 2001, "Union", &league));
    ASSERT_EQ(0, Join(330, league, 2004));
    ASSERT_EQ(0, Audit(300, league, 2004, true));
    ASSERT_EQ(0, Join(310, league, 2002));
    const std::string id = std::to_string(league);
    // What the league shows, and what its rows hold, in one form.
    auto held = [&]() {
        // Gives "err|clubs|applicants|latest time", for example "0|2001,2004|2002|" and the time.
        // It joins two answers, the clubs as 399 sees them and the applications as the league's
        // creator does.
        const pt_club::CProtoRspLeagueClubInfo info = Info(399, league);
        std::string out = std::to_string(info.err()) + "|";
        for (int i = 0; i < info.item_size(); ++i)
            out += (i == 0 ? "" : ",") + std::to_string(info.item(i).club_id());
        pt_club::CProtoReqLeagueJoinApplyList req;
        req.set_leagure_id(league);
        const auto list =
            Ask<pt_club::CProtoRspLeagueJoinApplyList>(300, pt_club::ReqLeagueJoinApplyList, req);
        out += "|";
        for (int i = 0; i < list.apply_items_size(); ++i)
            out += (i == 0 ? "" : ",") + std::to_string(list.apply_items(i).club_id());
        return out + "|" + std::to_string(info.last_apply_time());
    };
    // The same form built from the rows, with a fixed 0 for err. It works only while an
    // application is pending: with none, GROUP_CONCAT yields NULL and so does the CONCAT around
    // it. The last check of this test therefore compares held() with a literal.
    auto stored = [&]() {
        return "0|" +
               run_.GameCell(
                   "SELECT GROUP_CONCAT(`club_id` ORDER BY `club_id`) FROM `club` WHERE `league_id` = " +
                   id) +
               "|" +
               run_.GameCell(
                   "SELECT CONCAT(GROUP_CONCAT(`club_id` ORDER BY `club_id`),'|',"
                   "MAX(UNIX_TIMESTAMP(`apply_time`))) FROM `club_league_applicants` WHERE "
                   "`status` = 0 AND `league_id` = " +
                   id);
    };
    const std::string before = stored();
    // The time differs from run to run, so everything from the last bar on is cut off here; the
    // next line compares it between hall and rows.
    ASSERT_EQ("0|2001,2004|2002", before.substr(0, before.rfind('|')));
    ASSERT_EQ(before, held());
    // A refused application must not be taken as the latest.
    std::this_thread::sleep_for(milliseconds(1100));

    // An admission changes two tables and so appears twice. Whichever of the two statements is
    // refused, the other must leave no trace either. The requests capture by reference and run
    // only inside the loop, once the trigger is in place.
    const struct Case {
        const char* what;
        const char* table;  // whose statement the trigger refuses
        const char* event;
        std::function<int()> request;
        int err;
    } cases[] = {
        {"a creation", "club_league", "INSERT", [&] { return Create(320, 2003, "Other"); }, -7},
        {"an application", "club_league_applicants", "INSERT", [&] { return Join(320, league, 2003); }, -7},
        {"an admission, the club's link", "club", "UPDATE", [&] { return Audit(300, league, 2002, true); },
         -7},
        {"an admission, the application's state", "club_league_applicants", "UPDATE",
         [&] { return Audit(300, league, 2002, true); }, -7},
        {"a rejection", "club_league_applicants", "UPDATE", [&] { return Audit(300, league, 2002, false); },
         -7},
        {"an exit", "club", "UPDATE", [&] { return Exit(330, league, 2004); }, -7},
        {"a removal", "club", "UPDATE", [&] { return Remove(300, league, 2004); }, -7},
        {"the permission", "club_league", "UPDATE", [&] { return Permission(300, league, 1); }, -101},
        {"a dismissal", "club", "UPDATE", [&] { return Dismiss(300, league); }, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The SIGNAL makes the statement fail on the first row it touches, as a database error in
        // mid-request would. The trigger's name is the same for each case, so it has to be dropped
        // before the next one is created.
        ASSERT_EQ(0, run_.GameExec(std::string("CREATE TRIGGER `refuse_it` BEFORE ") + c.event + " ON `" +
                                   c.table + "` FOR EACH ROW SIGNAL SQLSTATE '45000'"));
        EXPECT_EQ(c.err, c.request());
        ASSERT_EQ(0, run_.GameExec("DROP TRIGGER `refuse_it`"));
        EXPECT_EQ(before, stored());
        // Compared after every case, so a change kept only in the hall's memory is caught at the
        // request that caused it.
        EXPECT_EQ(before, held());
        EXPECT_FALSE(game_->Expect(pt_club::NotifyResetLeague, milliseconds(200)));
    }
    EXPECT_EQ("0", run_.GameCell("SELECT `league_room_perm` FROM `club_league` WHERE `league_id` = " + id));
    EXPECT_EQ("2001:" + id + ",2002:0,2003:0,2004:" + id, ClubLeagues());
    Restart();
    // Now the state has been read from the rows alone, and it still equals what the hall held
    // before the refusals.
    EXPECT_EQ(before, held());

    // What was refused goes through now.
    EXPECT_EQ(0, Audit(300, league, 2002, true));
    EXPECT_EQ(0, Exit(330, league, 2004));
    // 2002 has come in and 2004 has gone; with no application pending the third part is empty and
    // the latest time is 0.
    EXPECT_EQ("0|2001,2002||0", held());
}

// League names are held to their column as club names are: refused whole
// when too long or not UTF-8, stored and read back whole when they fit.
TEST_F(HallClubLeagues, LeagueNamesAreHeldToTheirColumn) {
    Start();
    // 192 bytes in all: the limit is counted in characters, so this name fits while 65 plain
    // letters do not.
    std::string wide;  // 64 characters of three bytes each
    for (int i = 0; i < 64; ++i) wide += "\xe8\x81\x94";
    struct Refused {
        const char* what;
        std::string name;
    } refused[] = {
        {"65 characters", std::string(65, 'n')},    {"65 wide characters", wide + "\xe8\x81\x94"},
        {"a stray continuation byte", "Union\x80"}, {"a cut sequence", "Union\xe8\x81"},
        {"not UTF-8 at all", "\xff\xfe"},
    };
    // All are tried on the same club, which must stay free each time; had one been accepted, the
    // next would get a different error.
    for (const Refused& r : refused) EXPECT_EQ(-1, Create(300, 2001, r.name)) << r.what;
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `club_league`"));
    EXPECT_EQ("2001:0,2002:0,2003:0,2004:0", ClubLeagues());
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `club_news` WHERE `new_id` = 3"));

    const std::string longest(64, 'n');
    int first = 0, second = 0;
    // Exactly at the limit, where the list above starts one character past it.
    ASSERT_EQ(0, Create(300, 2001, longest, &first));
    ASSERT_EQ(0, Create(310, 2002, wide, &second));
    // After the restart the names come from the column, so one cut short on writing would show.
    Restart();
    EXPECT_EQ(longest, Info(300, first).owner().name());
    EXPECT_EQ(wide, Info(310, second).owner().name());
}

// A league whose founding club cannot be linked is taken back whole.
TEST_F(HallClubLeagues, ALeagueThatCannotLinkItsClubIsNotKept) {
    // The hall has to load club 2004 before its row is deleted; the request then passes the checks
    // made on the held club and fails only when the row is to be linked.
    Start();
    // The club's row goes while the hall holds the club.
    ASSERT_EQ(1, run_.GameExec("DELETE FROM `club` WHERE `club_id` = 2004"));
    // Not -204, the answer for a club the hall does not know.
    EXPECT_EQ(-7, Create(330, 2004, "Ghost"));
    EXPECT_EQ("0", run_.GameCell("SELECT COUNT(*) FROM `club_league`"));
    // The club is still free to try once its row is back.
    ASSERT_EQ(
        1, run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`) VALUES(2004,'Delta',330)"));
    int league = 0;
    EXPECT_EQ(0, Create(330, 2004, "Ghost", &league));
    // The second attempt links the row, so the failed one left neither a league row nor a mark on
    // the held club that would have given -245.
    EXPECT_EQ(std::to_string(league), run_.GameCell("SELECT `league_id` FROM `club` WHERE `club_id` = 2004"));
}

}  // namespace
