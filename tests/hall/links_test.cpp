// Pushes through the gateway links: a player's pushes go through the link his
// login came through, only players who may be online are pushed to, the close
// of an older session on another gateway leaves the player online, and a
// gateway that reads a burst slowly keeps its link and every frame, while one
// that stops reading is cut off after the stall time and linked again.
//
// The gateways here run in the test process, so that the frames each one takes
// for a player can be counted and its reading slowed or stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "club.pb.h"
#include "club_requests.h"
#include "standin_gateway.h"

namespace {

using clubtest::Ask;
using halltest::HallRun;
using halltest::WaitFor;
using standin::GatewayClient;
using standin::StandinGateway;
using std::chrono::milliseconds;

const int kClub = 1801;
const int kChat = pt_club::NotifyAddChatMessage;

class HallLinks : public ::testing::Test {
protected:
    // Players 100 to 100 + members - 1 are members of club 1801 (100 its
    // president), none muted; 99 is a player in no club.
    void Load(int members) {
        std::string users = "(99,'outside',0)";
        std::string rows;
        for (int mid = 100; mid < 100 + members; ++mid) {
            users += ",(" + std::to_string(mid) + ",'p" + std::to_string(mid) + "',0)";
            rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(kClub) + "," +
                    std::to_string(mid) + "," + (mid == 100 ? "2" : "0") + ")";
        }
        ASSERT_EQ(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`jinyan`) VALUES" + users), members + 1)
            << run_.dbs.LastError();
        ASSERT_EQ(run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`) VALUES"
                                "(" +
                                std::to_string(kClub) + ",'Alpha',100,0)"),
                  1);
        ASSERT_EQ(run_.GameExec("INSERT INTO `club_members`(`club_id`,`mid`,`position`) VALUES" + rows),
                  members);
    }

    // Gateways A and B, published on the run's Redis; the hall linked to both.
    void Start(const halltest::ConfigValues& overrides = halltest::ConfigValues()) {
        for (std::unique_ptr<StandinGateway>* g : {&a_, &b_}) {
            standin::GatewayOptions options;
            options.id = g == &a_ ? 11 : 12;
            // A holds little in the kernel: what it does not read backs up in the hall.
            if (g == &a_) options.server_receive_buffer = 32 * 1024;
            options.redis.host_ = "127.0.0.1";
            options.redis.port_ = run_.redis_port;
            options.refresh_ms = 200;
            *g = std::make_unique<StandinGateway>(options);
            std::string why;
            ASSERT_TRUE((*g)->Start(&why)) << why;
        }
        halltest::ConfigValues values = {{"club_cfg/official_club_member_limit", "0"}};
        for (const auto& o : overrides) values[o.first] = o.second;
        run_.WriteConfig(values);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(WaitFor([&]() { return a_->Registrations() >= 1 && b_->Registrations() >= 1; },
                            milliseconds(10000)));
        ASSERT_TRUE(run_.WaitLoggerRegistered());
    }

    // Stops the hall as an operator does; the gateways and players stay.
    void StopHall() {
        run_.hall.Signal(SIGTERM);
        int status = -1;
        ASSERT_TRUE(run_.hall.Wait(milliseconds(8000), &status));
    }
    // Starts the hall again, once it has registered at both gateways anew.
    void StartAgain() {
        const int registered_a = a_->Registrations();
        const int registered_b = b_->Registrations();
        run_.StartHall();
        ASSERT_TRUE(WaitFor(
            [&]() { return a_->Registrations() > registered_a && b_->Registrations() > registered_b; },
            milliseconds(15000)))
            << run_.HallLog();
    }

    // A player logged in through a gateway, once the hall has taken the login.
    std::unique_ptr<GatewayClient> Login(StandinGateway& gateway, int mid) {
        std::unique_ptr<GatewayClient> player = run_.PlayerAt(gateway.client_port(), mid);
        EXPECT_EQ("1", LineState(mid, "1"));
        return player;
    }
    std::string LineState(int mid, const std::string& expected) {
        return run_.WaitGameCell("SELECT `linestate` FROM `user` WHERE `Id` = " + std::to_string(mid),
                                 expected);
    }

    static pt_club::CProtoReqAddChatMessage Post(const std::string& text) {
        pt_club::CProtoReqAddChatMessage req;
        req.set_club_id(kClub);
        req.mutable_info()->set_type(1);
        req.mutable_info()->set_mid(0);  // the hall puts the poster's
        req.mutable_info()->set_text(text);
        return req;
    }
    // A post, once the poster has his own copy back.
    void PostAndWait(GatewayClient& poster, const std::string& text) {
        pt_club::CProtoNotifyAddChatMessage own;
        ASSERT_TRUE(Ask(poster, pt_club::ReqAddChatMessage, Post(text), kChat, &own));
        ASSERT_EQ(0, own.err());
    }

    // The chat pushes each gateway took for the player, as "A:n B:n".
    std::string Taken(int mid) {
        return "A:" + std::to_string(a_->FramesFor(mid, kChat)) +
               " B:" + std::to_string(b_->FramesFor(mid, kChat));
    }
    // The same once the counts have settled: a push that should not come is
    // given the time to come anyway.
    std::string TakenAfter(int mid, const std::string& expected) {
        std::string last;
        WaitFor(
            [&]() {
                last = Taken(mid);
                return last == expected;
            },
            milliseconds(3000));
        std::this_thread::sleep_for(milliseconds(300));
        return Taken(mid);
    }

    HallRun run_;
    std::unique_ptr<StandinGateway> a_;
    std::unique_ptr<StandinGateway> b_;
};

// Each push goes through the link of the member's last login alone; the
// poster's own copy, a reply, still goes through every link; a member never
// logged in, or logged out, gets none. A login through another gateway moves
// the pushes there, and the old session's close does not stop them.
TEST_F(HallLinks, PushesGoThroughTheLinkOfTheLastLoginAndOnlyToPlayersOnline) {
    Load(5);
    Start();
    std::unique_ptr<GatewayClient> p100 = Login(*a_, 100);
    std::unique_ptr<GatewayClient> p101 = Login(*b_, 101);
    std::unique_ptr<GatewayClient> p102 = Login(*a_, 102);
    std::unique_ptr<GatewayClient> p103 = Login(*b_, 103);
    // 104 never logs in.

    PostAndWait(*p101, "one");
    EXPECT_EQ("A:1 B:0", TakenAfter(100, "A:1 B:0"));
    EXPECT_EQ("A:1 B:1", TakenAfter(101, "A:1 B:1")) << "the poster's own copy is a reply";
    EXPECT_EQ("A:1 B:0", TakenAfter(102, "A:1 B:0"));
    EXPECT_EQ("A:0 B:1", TakenAfter(103, "A:0 B:1"));
    EXPECT_EQ("A:0 B:0", TakenAfter(104, "A:0 B:0"));
    for (GatewayClient* p : {p100.get(), p102.get(), p103.get()})
        EXPECT_TRUE(p->Expect(kChat, milliseconds(3000)));

    // 100 logs in again through B, and only then does his session on A close;
    // 103 logs out.
    std::unique_ptr<GatewayClient> p100_moved = run_.PlayerAt(b_->client_port(), 100);
    // A request through B comes behind the login through B: once it is
    // answered, the hall has taken the login.
    proto::CProtoReqUserData asked;
    asked.set_m_id(100);
    proto::CProtoRspUserData answer;
    ASSERT_TRUE(Ask(*p100_moved, proto::ReqUserData, asked, proto::RspUserData, &answer));
    p100->Close();
    ASSERT_TRUE(run_.WaitLogged("OnClientClose|mid:100,")) << run_.HallLog();
    p103->Close();
    ASSERT_EQ("0", LineState(103, "0"));

    PostAndWait(*p101, "two");
    EXPECT_EQ("A:1 B:1", TakenAfter(100, "A:1 B:1"));
    EXPECT_TRUE(p100_moved->Expect(kChat, milliseconds(3000)));
    EXPECT_EQ("A:2 B:0", TakenAfter(102, "A:2 B:0"));
    EXPECT_EQ("A:0 B:1", TakenAfter(103, "A:0 B:1")) << "logged out";
    EXPECT_EQ("A:0 B:0", TakenAfter(104, "A:0 B:0"));
}

// A player logged in again through B before his session on A closed: a
// request of that session and its close through A leave him online in every
// respect (row, member entries, shield set, online set), logged once; his
// close through B is a logout as any other.
TEST_F(HallLinks, AnOldSessionClosingOnAnotherGatewayLeavesThePlayerOnline) {
    Load(2);
    ASSERT_EQ(run_.GameExec("INSERT INTO `shield_list`(`mid`,`shield_mid`,`status`) VALUES(100,101,1)"), 1);
    Start();
    const std::string shields = CRedisWrapper::player_black_key(100);
    std::unique_ptr<GatewayClient> p100 = Login(*a_, 100);
    std::unique_ptr<GatewayClient> p100_moved = Login(*b_, 100);
    ASSERT_TRUE(halltest::HallRun::LoginDone(*p100_moved, 100));
    // A late request of the old session does not take him back to A.
    proto::CProtoReqUserShieldInfo late;
    late.set_target_mid(101);
    proto::CProtoRspUserShieldInfo late_answer;
    ASSERT_TRUE(Ask(*p100, proto::ReqUserShieldInfo, late, proto::RspUserShieldInfo, &late_answer));
    p100->Close();
    EXPECT_TRUE(run_.WaitLogged("(INFO) OnClientClose|mid:100,")) << run_.HallLog();

    // What the player and his club see of him.
    auto seen = [&]() {
        pt_club::CProtoReqMemberList req;
        req.set_position(0);
        req.set_club_id(kClub);
        req.set_cur_page(1);
        req.set_page_count(20);
        pt_club::CProtoRspMemberList listed;
        EXPECT_TRUE(Ask(*p100_moved, pt_club::ReqMemberList, req, pt_club::RspMemberList, &listed));
        std::string member = "<not listed>";
        for (const pt_club::CProtoMemberInfo& item : listed.items()) {
            if (item.mid() == 100) member = item.linestate() ? "online" : "offline";
        }
        proto::CProtoReqUserShieldInfo asked;
        asked.set_target_mid(101);
        proto::CProtoRspUserShieldInfo shield;
        EXPECT_TRUE(Ask(*p100_moved, proto::ReqUserShieldInfo, asked, proto::RspUserShieldInfo, &shield));
        bool in_online_set = false;
        run_.redis_client.sismember(CRedisWrapper::kKey_Online_, "100", in_online_set);
        return run_.GameCell("SELECT CONCAT(`linestate`,',',`LastLogoutTime`) FROM `user` WHERE `Id` = 100") +
               " member:" + member + " shields 101:" + std::to_string(shield.status()) +
               " online set:" + (in_online_set ? "yes" : "no");
    };
    EXPECT_EQ("1,0 member:online shields 101:1 online set:yes", seen());

    // His last session closes: now he is gone.
    p100_moved->Close();
    ASSERT_EQ("0", LineState(100, "0"));
    bool in_online_set = true;
    bool has_shields = true;
    ASSERT_TRUE(WaitFor(
        [&]() {
            run_.redis_client.sismember(CRedisWrapper::kKey_Online_, "100", in_online_set);
            run_.redis_client.exists({shields}, has_shields);
            return !in_online_set && !has_shields;
        },
        milliseconds(5000)));
    EXPECT_NE("0", run_.GameCell("SELECT `LastLogoutTime` FROM `user` WHERE `Id` = 100"));
    const std::string log = run_.HallLog();
    EXPECT_EQ(log.find("stays online"), log.rfind("stays online")) << "one line, for the old session alone";
}

// After a restart the hall has seen no login: members whose rows say online
// get their pushes through every link, members whose rows say offline none,
// until a login tells the hall more.
TEST_F(HallLinks, PlayersOnlineBeforeARestartArePushedToThroughEveryLink) {
    Load(4);
    Start();
    std::unique_ptr<GatewayClient> p100 = Login(*a_, 100);
    std::unique_ptr<GatewayClient> p101 = Login(*b_, 101);
    std::unique_ptr<GatewayClient> p102 = Login(*a_, 102);
    p102->Close();
    ASSERT_EQ("0", LineState(102, "0"));

    ASSERT_NO_FATAL_FAILURE(StopHall());
    ASSERT_EQ("1", LineState(100, "1")) << "the players stay online through the restart";
    ASSERT_NO_FATAL_FAILURE(StartAgain());

    PostAndWait(*p101, "after the restart");
    EXPECT_EQ("A:1 B:1", TakenAfter(100, "A:1 B:1"));
    EXPECT_TRUE(p100->Expect(kChat, milliseconds(3000)));
    EXPECT_EQ("A:0 B:0", TakenAfter(102, "A:0 B:0")) << "offline before the restart";
    EXPECT_EQ("A:0 B:0", TakenAfter(103, "A:0 B:0")) << "never logged in";

    // A login since the restart gives the hall his link again.
    std::unique_ptr<GatewayClient> p102_back = Login(*b_, 102);
    PostAndWait(*p101, "and again");
    EXPECT_EQ("A:2 B:2", TakenAfter(100, "A:2 B:2"));
    EXPECT_EQ("A:0 B:1", TakenAfter(102, "A:0 B:1"));
}

// A login told while the hall was away never reaches it, and his row still
// says offline: once he asks anything, he is online through that link, and
// his own post is answered.
TEST_F(HallLinks, APlayerWhoseLoginTheHallMissedIsOnlineOnceHeAsks) {
    Load(3);
    Start();
    ASSERT_NO_FATAL_FAILURE(StopHall());
    std::unique_ptr<GatewayClient> p101 = run_.PlayerAt(a_->client_port(), 101);
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_EQ("0", LineState(101, "0"));
    std::unique_ptr<GatewayClient> p100 = Login(*a_, 100);

    PostAndWait(*p100, "before he asks");
    EXPECT_EQ("A:0 B:0", TakenAfter(101, "A:0 B:0")) << "nothing tells the hall he is online";
    PostAndWait(*p101, "his own");
    EXPECT_EQ("A:1 B:1", TakenAfter(101, "A:1 B:1")) << "his own copy, a reply";
    PostAndWait(*p100, "after he asked");
    EXPECT_EQ("A:2 B:1", TakenAfter(101, "A:2 B:1"));
    EXPECT_EQ("A:0 B:0", TakenAfter(102, "A:0 B:0"));
}

// A gateway down past the grace logs its players out: the hall takes them as
// offline in their club, and a post no longer goes to them through any link.
TEST_F(HallLinks, PlayersOfAGatewayDownPastTheGraceAreNoLongerPushedTo) {
    Load(4);
    Start({{"links/down_logout_s", "1"}});
    std::unique_ptr<GatewayClient> p100 = Login(*a_, 100);
    std::unique_ptr<GatewayClient> p101 = Login(*a_, 101);
    std::unique_ptr<GatewayClient> p102 = Login(*b_, 102);
    // 103 never logs in.
    a_->Stop(false);  // as if it had crashed: no logouts
    ASSERT_EQ("0", LineState(100, "0"));
    ASSERT_EQ("0", LineState(101, "0"));
    ASSERT_TRUE(run_.WaitLogged("logging out 2 players")) << run_.HallLog();

    PostAndWait(*p102, "after the gateway went");
    for (int mid : {100, 101, 103}) EXPECT_EQ("A:0 B:0", TakenAfter(mid, "A:0 B:0")) << mid;
    EXPECT_EQ("A:0 B:1", TakenAfter(102, "A:0 B:1"));
}

// Posts in a row to a club far larger than what the hall pushes in one go:
// every member's gateway takes every post once, a member reads them in the
// order posted, and an answer to a member whose pushes are still on their way
// comes behind them.
// With a bound on the frames queued far below the burst, the hall stops
// reading the gateways while they wait, and reads them again once they went.
class HallLinksQueued : public HallLinks, public ::testing::WithParamInterface<int> {};

TEST_P(HallLinksQueued, PostsToALargeClubReachEveryMemberOnceAndInOrder) {
    const int kMembers = 1000;
    const int kPosts = 12;
    const int kLast = 100 + kMembers - 1;
    Load(kMembers);
    // Held online without a login: pushed to through every link.
    ASSERT_EQ(kMembers - 2, run_.GameExec("UPDATE `user` SET `linestate` = 1 WHERE `Id` > 100 AND `Id` < " +
                                          std::to_string(kLast)));
    const int bound = GetParam();
    Start({{"links/queued_frames", std::to_string(bound)}});
    std::unique_ptr<GatewayClient> poster = Login(*a_, 100);
    std::unique_ptr<GatewayClient> last = Login(*b_, kLast);

    for (int i = 0; i < kPosts; ++i) {
        pt_club::CProtoReqAddChatMessage req = Post("post " + std::to_string(i));
        ASSERT_TRUE(poster->SendToHall(pt_club::ReqAddChatMessage, &req));
    }
    for (int i = 0; i < kPosts; ++i) {
        pt_club::CProtoNotifyAddChatMessage own;
        ASSERT_TRUE(poster->ReceiveMessage(kChat, &own, milliseconds(10000))) << i;
        EXPECT_EQ("post " + std::to_string(i), own.info().text());
    }
    // Every post is handled; the last member, last in every fan-out, is
    // refused at once while his pushes may still be queued.
    pt_club::CProtoReqAddChatMessage refused = Post("nowhere");
    refused.set_club_id(9999);
    ASSERT_TRUE(last->SendToHall(pt_club::ReqAddChatMessage, &refused));
    for (int i = 0; i <= kPosts; ++i) {
        pt_club::CProtoNotifyAddChatMessage notice;
        ASSERT_TRUE(last->ReceiveMessage(kChat, &notice, milliseconds(10000))) << i;
        if (i < kPosts) {
            EXPECT_EQ(0, notice.err());
            EXPECT_EQ("post " + std::to_string(i), notice.info().text());
        } else {
            EXPECT_EQ(proto::ERROR_CLUB_NOT_EXSIT, notice.err());
        }
    }

    const std::string each = "A:" + std::to_string(kPosts) + " B:" + std::to_string(kPosts);
    ASSERT_TRUE(WaitFor([&]() { return Taken(kLast - 1) == each; }, milliseconds(20000))) << Taken(kLast - 1);
    std::vector<int> wrong;
    for (int mid = 101; mid < kLast; ++mid) {
        if (Taken(mid) != each) wrong.push_back(mid);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " members took another count, the first " << wrong.front()
                               << ": " << Taken(wrong.front());
    // The refusal is an answer: through every link.
    EXPECT_EQ("A:1 B:" + std::to_string(kPosts + 1), Taken(kLast));
    EXPECT_FALSE(run_.HallLogged("frame dropped"));
    EXPECT_EQ(bound == 0 ? 0 : 1, run_.HallLogged("the gateways are not read until they go") ? 1 : 0);
    EXPECT_EQ(bound == 0 ? 0 : 1, run_.HallLogged("the gateways are read again") ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Bounds, HallLinksQueued, ::testing::Values(0, 500),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("NoBound")
                                                    : std::string("BoundBelowTheBurst");
                         });

// The members on A, the poster on B.
class HallLinkBurst : public HallLinks {
protected:
    // 40 posts of 6,000 bytes to 30 members: about 7 MB for A, more than the
    // system's buffers on both sides of the link take.
    static const int kMembers = 30;
    static const int kPosts = 40;
    static const std::size_t kText = 6000;

    void SetUp() override {
        Load(kMembers + 1);
        Start({{"links/send_queue_kb", "64"}, {"links/send_stall_ms", "2000"}});
        for (int mid = 100; mid < 100 + kMembers; ++mid) members_.push_back(Login(*a_, mid));
        poster_ = Login(*b_, 100 + kMembers);
        registered_ = a_->Registrations();  // the hall's and the logger's
        registered_b_ = b_->Registrations();
    }

    // The posts, answered to the poster one by one.
    void Burst() {
        for (int i = 0; i < kPosts; ++i) PostAndWait(*poster_, Text(i));
    }
    static std::string Text(int post) { return std::string(kText, static_cast<char>('a' + post % 26)); }

    std::vector<std::unique_ptr<GatewayClient>> members_;
    std::unique_ptr<GatewayClient> poster_;
    int registered_ = 0;
    int registered_b_ = 0;
};

// A gateway that reads slowly takes a burst many times the bound: its link
// stays up, every member gets every post, and every post is stored.
TEST_F(HallLinkBurst, ABurstToAGatewayThatReadsSlowlyLosesNothing) {
    a_->SetServerReadGap(milliseconds(10));
    Burst();
    EXPECT_TRUE(run_.WaitLogged("above the send queue limit of 65536 bytes: kept while the peer reads",
                                milliseconds(10000)))
        << "the burst never passed the bound";
    for (std::size_t n = 0; n < members_.size(); ++n) {
        SCOPED_TRACE(100 + n);
        for (int i = 0; i < kPosts; ++i) {
            pt_club::CProtoNotifyAddChatMessage notice;
            ASSERT_TRUE(members_[n]->ReceiveMessage(kChat, &notice, milliseconds(20000))) << "post " << i;
            EXPECT_EQ(Text(i), notice.info().text());
        }
    }
    EXPECT_EQ(std::to_string(kPosts),
              run_.WaitGameCell(
                  "SELECT COUNT(*) FROM `club_chat_message` WHERE `club_id` = " + std::to_string(kClub),
                  std::to_string(kPosts), milliseconds(20000)));
    EXPECT_FALSE(run_.HallLogged("connection closed"));
    EXPECT_FALSE(run_.HallLogged("OnClose"));
    EXPECT_EQ(registered_, a_->Registrations()) << "the link to A was never cut";
}

// A gateway that stops reading has its link closed once it has taken nothing
// for the stall time, and is linked again once it reads.
TEST_F(HallLinkBurst, AGatewayThatStopsReadingIsClosedAfterTheStallTimeAndLinkedAgain) {
    a_->SetServerReading(false);
    Burst();
    ASSERT_TRUE(run_.WaitLogged("the peer does not read, connection closed", milliseconds(15000)))
        << run_.HallLog();
    std::smatch idle;
    const std::string log = run_.HallLog();
    ASSERT_TRUE(std::regex_search(log, idle, std::regex("and none taken for ([0-9]+) ms"))) << log;
    EXPECT_GE(std::stol(idle[1]), 2000);
    EXPECT_EQ(registered_b_, b_->Registrations()) << "the link to B was never cut";

    a_->SetServerReading(true);
    EXPECT_TRUE(WaitFor([&]() { return a_->Registrations() > registered_; }, milliseconds(10000)))
        << run_.HallLog();
    // Linked again, A carries its players' pushes.
    PostAndWait(*poster_, "back");
    bool back = false;
    pt_club::CProtoNotifyAddChatMessage notice;
    while (!back && members_[0]->ReceiveMessage(kChat, &notice, milliseconds(5000)))
        back = notice.info().text() == "back";
    EXPECT_TRUE(back);
}

}  // namespace
