// The running hall while one request waits on the database: another
// player's read-only request is answered meanwhile, a player's own requests
// keep their order, every other request waits its turn and is answered, a
// flood read meanwhile is left in the gateway, a stop and every change of the
// gateway links wait for the waiting request to finish. And while queued
// requests that never wait run, another player's read is answered between two
// of them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"
#include "standin_gateway.h"

namespace {

using halltest::HallRun;
using halltest::WaitFor;
using standin::GatewayClient;
using standin::StandinGateway;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SetSign(GatewayClient& player, const std::string& sign) {
    proto::CProtoReqPersonalInfoSetting req;
    req.set_head_img("1");
    req.set_sex(1);
    req.set_personal_sign(sign);
    EXPECT_TRUE(player.SendToHall(proto::ReqPersonalInfoSetting, &req));
}

class HallWaits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(3, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES"
                                   "(100,'held',0),(200,'reader',3),(300,'writer',0)"))
            << run_.dbs.LastError();
        // A statement may run 3 s without passing a limit.
        halltest::ConfigValues values = {{"DB/read_timeout_s", "6"},
                                         {"DB/statement_timeout_ms", "5000"},
                                         {"links/queued_requests", "20"},
                                         {"links/down_logout_s", "1"}};
        for (const auto& o : Overrides()) values[o.first] = o.second;
        run_.WriteConfig(values);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        for (int mid : {100, 200, 300}) {
            players_.push_back(run_.Player(mid));
            ASSERT_TRUE(HallRun::LoginDone(*players_.back(), mid)) << mid;
        }
        // Player 100's sign "held" takes 3 s to write: longer than a stop waits.
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` BEFORE UPDATE ON `user` FOR EACH ROW "
                                   "SET @held = IF(NEW.`personal_sign` = 'held', SLEEP(3), 0)"))
            << run_.dbs.LastError();
    }

    virtual halltest::ConfigValues Overrides() const { return {}; }

    // Player 100's sign "brief" takes 0.5 s to write.
    void BriefWrites() {
        ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `brief` BEFORE UPDATE ON `user` FOR EACH ROW "
                                   "SET @brief = IF(NEW.`personal_sign` = 'brief', SLEEP(0.5), 0)"))
            << run_.dbs.LastError();
    }

    // Held's brief write, and 150 ms into it reader's remark count on the
    // locked `user_mark`; *start when the write was sent.
    void ReadBesideABriefWrite(GatewayClient& held, GatewayClient& reader, Clock::time_point* start) {
        BriefWrites();
        ASSERT_EQ(0, run_.GameExec("LOCK TABLES `user_mark` WRITE")) << run_.dbs.LastError();
        *start = Clock::now();
        SetSign(held, "brief");
        std::this_thread::sleep_for(milliseconds(150));
        proto::CProtoReqRemarkNum count;
        ASSERT_TRUE(reader.SendToHall(proto::ReqRemarkNum, &count));
    }

    static void AskUserData(GatewayClient& player) {
        proto::CProtoReqUserData req;
        req.set_m_id(player.mid());
        EXPECT_TRUE(player.SendToHall(proto::ReqUserData, &req));
    }
    // The commands of the next n replies among those, pushes passed over.
    static std::vector<int> Replies(GatewayClient& player, std::size_t n, const std::vector<int>& cmds) {
        std::vector<int> seen;
        const Clock::time_point start = Clock::now();
        while (seen.size() < n && MsSince(start) < 10000) {
            GatewayClient::Frame frame;
            if (!player.Receive(&frame, milliseconds(500))) continue;
            for (int cmd : cmds) {
                if (frame.cmd == cmd) seen.push_back(cmd);
            }
        }
        return seen;
    }

    HallRun run_;
    std::vector<std::unique_ptr<GatewayClient>> players_;
};

TEST_F(HallWaits, AReadOnlyRequestIsAnsweredWhileAnotherWaitsAndNothingPassesItsOwnPlayer) {
    GatewayClient& held = *players_[0];
    GatewayClient& reader = *players_[1];
    GatewayClient& writer = *players_[2];

    const Clock::time_point start = Clock::now();
    SetSign(held, "held");
    // Behind it: the same player's read, and another player's write.
    AskUserData(held);
    std::this_thread::sleep_for(milliseconds(200));
    SetSign(writer, "written");

    // Another player's reads are answered while the write waits.
    std::vector<double> read_ms;
    for (int i = 0; i < 5; ++i) {
        AskUserData(reader);
        proto::CProtoRspUserData rsp;
        ASSERT_TRUE(reader.ReceiveMessage(proto::RspUserData, &rsp, milliseconds(5000))) << i;
        EXPECT_EQ(0, rsp.error_code());
        EXPECT_EQ(3, rsp.m_user_type());
        read_ms.push_back(MsSince(start));
    }
    EXPECT_LT(read_ms.back(), 2500.0) << "the reads waited for the write";

    // The held player's read comes after his write, not before it.
    EXPECT_EQ((std::vector<int>{proto::RspPersonalInfoSetting, proto::RspUserData}),
              Replies(held, 2, {proto::RspPersonalInfoSetting, proto::RspUserData}));
    const double held_ms = MsSince(start);
    EXPECT_GE(held_ms, 2900.0);

    // The other write waited its turn, and was made.
    proto::CProtoRspPersonalInfoSetting written;
    ASSERT_TRUE(writer.ReceiveMessage(proto::RspPersonalInfoSetting, &written, milliseconds(5000)));
    EXPECT_EQ(0, written.err());
    EXPECT_EQ("held", run_.GameCell("SELECT `personal_sign` FROM `user` WHERE `Id` = 100"));
    EXPECT_EQ("written", run_.GameCell("SELECT `personal_sign` FROM `user` WHERE `Id` = 300"));
    std::cout << "[ measured ] 5 reads answered by " << read_ms.back() << " ms, the held write at " << held_ms
              << " ms\n";
}

// 200 writes sent while a write waits, with room for 20 queued requests: the
// hall stops reading the gateway at 20 and reads on once they are down to 5;
// every write is answered, in order.
TEST_F(HallWaits, AFloodReadWhileARequestWaitsIsLeftInTheGateway) {
    GatewayClient& held = *players_[0];
    GatewayClient& writer = *players_[2];
    SetSign(held, "held");
    std::this_thread::sleep_for(milliseconds(200));
    for (int i = 0; i < 200; ++i) SetSign(writer, "w" + std::to_string(i));

    proto::CProtoRspPersonalInfoSetting rsp;
    ASSERT_TRUE(held.ReceiveMessage(proto::RspPersonalInfoSetting, &rsp, milliseconds(6000)));
    EXPECT_EQ(0, rsp.err());
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(writer.ReceiveMessage(proto::RspPersonalInfoSetting, &rsp, milliseconds(5000)));
        EXPECT_EQ(0, rsp.err());
        EXPECT_EQ("w" + std::to_string(i), rsp.personal_sign());
    }
    EXPECT_EQ("w199", run_.GameCell("SELECT `personal_sign` FROM `user` WHERE `Id` = 300"));
    EXPECT_TRUE(
        run_.HallLogged("requests queued to run: the gateways are not read until a quarter of them is left"));
    EXPECT_TRUE(run_.HallLogged("requests queued to run: the gateways are read again"));
}

// A stop asked for while a write waits leaves the hall after that write was
// answered, and before the requests queued behind it.
TEST_F(HallWaits, AStopWaitsForTheRequestThatWaitsOnly) {
    GatewayClient& held = *players_[0];
    GatewayClient& writer = *players_[2];
    // Each of 300's signs "queued..." takes 100 ms to write: 40 take 4 s.
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `queue` BEFORE UPDATE ON `user` FOR EACH ROW "
                               "SET @queued = IF(NEW.`personal_sign` LIKE 'queued%', SLEEP(0.1), 0)"))
        << run_.dbs.LastError();
    SetSign(held, "held");
    std::this_thread::sleep_for(milliseconds(200));
    for (int i = 0; i < 40; ++i) SetSign(writer, "queued" + std::to_string(i));
    run_.hall.Signal(SIGTERM);
    // The signal is handled once the waiting request is done, not beside it.
    std::this_thread::sleep_for(milliseconds(2000));
    EXPECT_FALSE(run_.HallLogged("Signal 15 handled")) << "handled while the write waited";
    EXPECT_TRUE(halltest::FileExists(run_.PidFile()));
    proto::CProtoRspPersonalInfoSetting rsp;
    ASSERT_TRUE(held.ReceiveMessage(proto::RspPersonalInfoSetting, &rsp, milliseconds(6000)));
    EXPECT_EQ(0, rsp.err());
    const Clock::time_point answered = Clock::now();
    int status = -1;
    ASSERT_TRUE(run_.hall.Wait(milliseconds(5000), &status));
    EXPECT_EQ(0, status);
    EXPECT_LT(MsSince(answered), 1500.0) << "the exit waited for the queued requests";
    EXPECT_EQ("held", run_.GameCell("SELECT `personal_sign` FROM `user` WHERE `Id` = 100"));
}

// A read-only request that cannot finish beside a waiting one (its table is
// locked) holds that one up by no more than the standby's statement limit: it
// is cut short, runs again in its turn after it, and is answered then.
TEST_F(HallWaits, AReadTooSlowBesideAWaitingRequestRunsAgainInItsTurn) {
    GatewayClient& held = *players_[0];
    GatewayClient& reader = *players_[1];
    Clock::time_point start;
    ASSERT_NO_FATAL_FAILURE(ReadBesideABriefWrite(held, reader, &start));

    proto::CProtoRspPersonalInfoSetting written;
    ASSERT_TRUE(held.ReceiveMessage(proto::RspPersonalInfoSetting, &written, milliseconds(5000)));
    const double written_ms = MsSince(start);
    EXPECT_LT(written_ms, 900.0) << "the write waited for the locked read";
    // The read, again in its turn, waits for the lock like any request.
    std::this_thread::sleep_for(milliseconds(1500) - (Clock::now() - start));
    ASSERT_EQ(0, run_.GameExec("UNLOCK TABLES")) << run_.dbs.LastError();
    proto::CProtoRspRemarkNum counted;
    ASSERT_TRUE(reader.ReceiveMessage(proto::RspRemarkNum, &counted, milliseconds(5000)));
    EXPECT_EQ(0, counted.err());
    EXPECT_GE(MsSince(start), 1400.0);
    EXPECT_TRUE(
        run_.HallLogged("cmd:1360,mid:200 cut beside a waiting request (a statement ran past "
                        "DB/standby_statement_timeout_ms:=100), runs again in its turn"));
    EXPECT_FALSE(reader.Expect(proto::RspRemarkNum, milliseconds(300))) << "answered twice";
    std::cout << "[ measured ] the write answered at " << written_ms << " ms\n";
}

// With a standby limit longer than the read, a read-only request whose
// statement outlasts the waiting write's wait does not hold it up: the write
// takes the loop back at once and is answered at the end of its own wait,
// and the remark count goes on once its statement answers (the table
// unlocked), answered once and whole, without being cut.
class HallWaitsLongStandbyLimit : public HallWaits {
protected:
    halltest::ConfigValues Overrides() const override {
        return {{"DB/standby_statement_timeout_ms", "2000"}};
    }
};

TEST_F(HallWaitsLongStandbyLimit, AReadWhoseStatementOutlastsTheWaitGoesOnWithoutHoldingItUp) {
    GatewayClient& held = *players_[0];
    GatewayClient& reader = *players_[1];
    Clock::time_point start;
    ASSERT_NO_FATAL_FAILURE(ReadBesideABriefWrite(held, reader, &start));
    proto::CProtoRspPersonalInfoSetting written;
    ASSERT_TRUE(held.ReceiveMessage(proto::RspPersonalInfoSetting, &written, milliseconds(5000)));
    const double written_ms = MsSince(start);
    // The write's own wait is 500 ms; the lock goes at 900 ms.
    EXPECT_LT(written_ms, 850.0) << "the write waited for the locked read";
    std::this_thread::sleep_for(milliseconds(900) - (Clock::now() - start));
    ASSERT_EQ(0, run_.GameExec("UNLOCK TABLES")) << run_.dbs.LastError();

    proto::CProtoRspRemarkNum counted;
    ASSERT_TRUE(reader.ReceiveMessage(proto::RspRemarkNum, &counted, milliseconds(5000)));
    EXPECT_EQ(0, counted.err());
    EXPECT_GE(MsSince(start), 880.0) << "answered before its statement could be";
    EXPECT_FALSE(run_.HallLogged("cmd:1360,mid:200 cut beside")) << run_.HallLog();
    EXPECT_FALSE(reader.Expect(proto::RspRemarkNum, milliseconds(300))) << "answered twice";
    std::cout << "[ measured ] the write answered at " << written_ms << " ms\n";
}

// While a request waits on the database, the gateway links change in every
// way the hall's loop reacts to: a gateway joins the list, one leaves it and
// stops, one that stopped before is due to be linked again. Only the frames
// keep being read (another player's read is answered); the rest waits until
// the waiting request is done, and then happens. (A debug build of the hall
// ends itself if any of it ran beside the wait.)
TEST_F(HallWaits, GatewayChangesDuringAWaitAreTakenUpOnceItIsDone) {
    auto gateway = [&](int id) {
        standin::GatewayOptions options;
        options.id = id;
        options.redis.host_ = "127.0.0.1";
        options.redis.port_ = run_.redis_port;
        options.refresh_ms = 200;
        auto g = std::make_unique<StandinGateway>(options);
        std::string why;
        EXPECT_TRUE(g->Start(&why)) << why;
        return g;
    };
    // Whether the hall is registered there (the logger registers too).
    auto linked = [](const StandinGateway& g) {
        for (const StandinGateway::Server& server : g.Servers()) {
            if (server.type == 3) return true;
        }
        return false;
    };
    std::unique_ptr<StandinGateway> leaving = gateway(21);
    std::unique_ptr<StandinGateway> crashed = gateway(22);
    ASSERT_TRUE(WaitFor([&] { return linked(*leaving) && linked(*crashed); }, milliseconds(10000)))
        << run_.HallLog();
    const std::string crashed_link = "127.0.0.1:" + std::to_string(crashed->server_port());
    const std::string leaving_link = "127.0.0.1:" + std::to_string(leaving->server_port());
    // Gone without leaving the list: the hall tries again a second later,
    // within the wait below.
    crashed->Stop(false);
    ASSERT_TRUE(run_.WaitLogged("OnClose|" + crashed_link)) << run_.HallLog();

    GatewayClient& held = *players_[0];
    GatewayClient& reader = *players_[1];
    const Clock::time_point start = Clock::now();
    SetSign(held, "held");
    std::this_thread::sleep_for(milliseconds(300));
    std::unique_ptr<StandinGateway> joining = gateway(23);
    leaving->Stop(true);
    AskUserData(reader);
    proto::CProtoRspUserData data;
    ASSERT_TRUE(reader.ReceiveMessage(proto::RspUserData, &data, milliseconds(2000)));
    EXPECT_LT(MsSince(start), 1500.0) << "the read waited for the write";

    std::this_thread::sleep_for(milliseconds(2500) - (Clock::now() - start));
    EXPECT_FALSE(linked(*joining)) << "linked while the write waited";
    EXPECT_FALSE(run_.HallLogged("gateway " + leaving_link + " left the list")) << "dropped while it waited";
    EXPECT_FALSE(run_.HallLogged("OnConnect|" + crashed_link + " failed")) << "linked again while it waited";

    proto::CProtoRspPersonalInfoSetting written;
    ASSERT_TRUE(held.ReceiveMessage(proto::RspPersonalInfoSetting, &written, milliseconds(6000)));
    EXPECT_GE(MsSince(start), 2900.0);
    EXPECT_TRUE(WaitFor([&] { return linked(*joining); }, milliseconds(5000))) << run_.HallLog();
    EXPECT_TRUE(run_.WaitLogged("gateway " + leaving_link +
                                " left the list and its link is down, it is not reconnected"));
    EXPECT_TRUE(run_.WaitLogged("OnConnect|" + crashed_link + " failed"));
    EXPECT_TRUE(run_.WaitLogged("LogoutPlayersOfLink|gateway " + crashed_link + " down for 1 s"));
    EXPECT_TRUE(run_.hall.Running());
}

// Between queued turns: one player's writes, each refused before any
// statement, so that they never wait, and another player's reads.
class HallTurns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(3, run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES"
                                   "(100,'held',0),(200,'reader',3),(300,'writer',0)"))
            << run_.dbs.LastError();
        // Room for every write queued at once.
        run_.WriteConfig({{"links/queued_requests", "20000"}});
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        reader_ = run_.Player(200);
        writer_ = run_.Player(300);
        ASSERT_TRUE(HallRun::LoginDone(*reader_, 200));
        ASSERT_TRUE(HallRun::LoginDone(*writer_, 300));
        // A remark longer than its column: refused without a statement.
        edit_.set_dst_mid(200);
        edit_.set_remarks(std::string(600, 'r'));
        edit_.set_play_mark("");
        ask_.set_m_id(200);
    }

    HallRun run_;
    std::unique_ptr<GatewayClient> reader_;
    std::unique_ptr<GatewayClient> writer_;
    proto::CProtoReqEditRemark edit_;
    proto::CProtoReqUserData ask_;
};

// Turns that never wait give no wait to answer a read in: another player's
// read that comes while a chain of them runs is answered between two of
// them, not after the last. The chain is queued while a third player's write
// waits on the database, so that it then runs in one go.
TEST_F(HallTurns, AReadIsAnsweredBetweenTwoQueuedTurnsNotAfterTheLast) {
    std::unique_ptr<GatewayClient> held = run_.Player(100);
    ASSERT_TRUE(HallRun::LoginDone(*held, 100));
    ASSERT_EQ(0, run_.GameExec("CREATE TRIGGER `hold` BEFORE UPDATE ON `user` FOR EACH ROW "
                               "SET @held = IF(NEW.`personal_sign` = 'held', SLEEP(3), 0)"))
        << run_.dbs.LastError();
    SetSign(*held, "held");
    std::this_thread::sleep_for(milliseconds(200));
    const int kWrites = 4000;
    for (int i = 0; i < kWrites; ++i) ASSERT_TRUE(writer_->SendToHall(proto::ReqEditRemark, &edit_)) << i;
    // Sends them all (no answer comes while the write waits, unless a busy
    // machine held this thread up until it was done).
    int answered = writer_->Expect(proto::RspEditRemark, milliseconds(300)) ? 1 : 0;

    proto::CProtoRspPersonalInfoSetting signed_;
    ASSERT_TRUE(held->ReceiveMessage(proto::RspPersonalInfoSetting, &signed_, milliseconds(10000)));
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(reader_->SendToHall(proto::ReqUserData, &ask_));
    proto::CProtoRspUserData data;
    ASSERT_TRUE(reader_->ReceiveMessage(proto::RspUserData, &data, milliseconds(10000)));
    EXPECT_EQ(0, data.error_code());
    const double read_ms = MsSince(start);

    while (answered < kWrites && writer_->Expect(proto::RspEditRemark, milliseconds(10000))) ++answered;
    const double last_ms = MsSince(start);
    EXPECT_EQ(kWrites, answered);
    EXPECT_LT(read_ms, last_ms / 4) << "the read waited for the queued writes";
    std::cout << "[ measured ] from the end of the waiting write: the read answered at " << read_ms
              << " ms, the last queued write at " << last_ms << " ms\n";
}

// And the other way round: a flood of reads leaves the writes among them
// their share of the loop, rather than running between two of them until
// the flood is over.
TEST_F(HallTurns, WritesAmongAFloodOfReadsAreAnsweredAsTheyComeNotAfterTheLastRead) {
    const int kWrites = 300;
    const int kReadsPerWrite = 20;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
        for (int j = 0; j < kReadsPerWrite; ++j) ASSERT_TRUE(reader_->SendToHall(proto::ReqUserData, &ask_));
        ASSERT_TRUE(writer_->SendToHall(proto::ReqEditRemark, &edit_));
        // Out now, in this order, rather than at the next wait for an answer.
        reader_->Poll();
        writer_->Poll();
    }
    const double sent_ms = MsSince(start);

    // Each player's answers taken on a thread of his own, as they come.
    std::vector<double> write_ms;
    double last_read_ms = 0;
    int reads = 0;
    std::thread reading([&]() {
        while (reads < kWrites * kReadsPerWrite && reader_->Expect(proto::RspUserData, milliseconds(10000))) {
            ++reads;
            last_read_ms = MsSince(start);
        }
    });
    while (static_cast<int>(write_ms.size()) < kWrites &&
           writer_->Expect(proto::RspEditRemark, milliseconds(10000)))
        write_ms.push_back(MsSince(start));
    reading.join();
    ASSERT_EQ(kWrites * kReadsPerWrite, reads);
    ASSERT_EQ(kWrites, static_cast<int>(write_ms.size()));
    const double median_write_ms = write_ms[write_ms.size() / 2];
    EXPECT_LT(median_write_ms, last_read_ms * 9 / 10) << "the writes waited for the reads";
    std::cout << "[ measured ] sent by " << sent_ms << " ms, half the writes answered by " << median_write_ms
              << " ms, the last read at " << last_read_ms << " ms\n";
}

}  // namespace
