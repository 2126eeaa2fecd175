#pragma once
// What the club request tests share: a running hall with players and clubs,
// and one request answered by its reply.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "club.pb.h"
#include "common.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace clubtest {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Sends req and waits for the reply under rsp_cmd (false when none came).
inline bool Ask(GatewayClient& client, int cmd, const google::protobuf::Message& req, int rsp_cmd,
                google::protobuf::Message* rsp, milliseconds timeout = milliseconds(5000)) {
    EXPECT_TRUE(client.SendToHall(cmd, &req));
    return client.ReceiveMessage(rsp_cmd, rsp, timeout);
}

// A club room as a game server publishes it under a CLUB_ROOMS key.
inline std::string RoomValue(int room_id) {
    proto::CProtoRoomInfo room;
    room.set_room_id(room_id);
    proto::CProtoCommonOption* common = room.mutable_play_type()->mutable_m_comm();
    common->set_create_for_other(false);
    common->set_m_roundcount(8);
    common->set_m_aa(false);
    common->set_m_basescore("1");
    common->set_m_playercount(6);
    common->set_m_gameid(23);
    return room.SerializeAsString();
}

// Players 100 to 109 (names p100 ...; 103 holds the card right), with 1000
// diamonds each; club 1001 is the official club, 1002 "Friends" of 100 with
// 101 a vice president and 102 an ordinary member. Nobody joins the official
// club at login, so that the tests count memberships exactly.
class ClubHall : public ::testing::Test {
protected:
    void SetUp() override {
        std::string users;
        for (int mid = 100; mid <= 109; ++mid) {
            users += std::string(users.empty() ? "" : ",") + "(" + std::to_string(mid) + ",'p" +
                     std::to_string(mid) + "'," + (mid == 103 ? "2" : "0") + ",1000,'img" +
                     std::to_string(mid) + "')";
        }
        ASSERT_EQ(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`,`user_type`,`NumsCard2`,`HeadImageUrl`) VALUES" +
                          users),
            10)
            << run_.dbs.LastError();
        ASSERT_EQ(
            run_.GameExec("INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`club_type`,`level`) VALUES"
                          "(1001,'Velmar',999999,1,5),(1002,'Friends',100,0,1);"
                          "INSERT INTO `club_members`(`club_id`,`mid`,`position`,`agent_fund`) VALUES"
                          "(1002,100,2,15000.0),(1002,101,1,0),(1002,102,0,0)"),
            5)
            << run_.dbs.LastError();
    }

    // Starts the hall with the tests' settings changed by overrides.
    void Start(const halltest::ConfigValues& overrides = halltest::ConfigValues()) {
        halltest::ConfigValues values = {
            {"club_cfg/official_club_member_limit", "0"},
            {"club_cfg_item/0", "members_limit=\"5\" second_leader_num=\"1\" price=\"0\""},
            {"club_cfg_item/1", "members_limit=\"4\" second_leader_num=\"1\" price=\"100\""},
        };
        for (const auto& o : overrides) values[o.first] = o.second;
        run_.WriteConfig(values);
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
        ASSERT_TRUE(run_.WaitLoggerRegistered());
    }

    // Stops the hall as an operator does and starts it again on the same
    // databases; the players log in again when next asked for.
    void Restart() {
        run_.hall.Signal(SIGTERM);
        int status = -1;
        ASSERT_TRUE(run_.hall.Wait(milliseconds(8000), &status));
        EXPECT_EQ(0, status);
        players_.clear();
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // A logged-in player, kept for the test.
    GatewayClient& P(int mid) {
        std::unique_ptr<GatewayClient>& client = players_[mid];
        if (!client) client = run_.Player(mid);
        return *client;
    }

    std::string Cell(const std::string& sql) { return run_.GameCell(sql); }
    std::string Diamonds(int mid) {
        return Cell("SELECT `NumsCard2` FROM `user` WHERE `Id` = " + std::to_string(mid));
    }
    // The club's members as "mid:position,..." in id order.
    std::string Members(int club_id) {
        return Cell(
            "SELECT IFNULL(GROUP_CONCAT(CONCAT(`mid`,':',`position`) ORDER BY `mid`),'') FROM "
            "`club_members` WHERE `club_id` = " +
            std::to_string(club_id));
    }

    // Changes several tests make as one step, each expected to succeed.
    // The back end (web, a server link) joins mid to the club directly; done
    // when his row is there.
    void JoinFromBackEnd(GatewayClient& web, int club_id, int mid) {
        pt_club::CProtoReqAutoJoinClub req;
        req.set_club_id(club_id);
        req.set_mid(mid);
        req.set_anent_id(77);
        ASSERT_TRUE(run_.SendFrom(web, common::emEpType_GateWay, 0, pt_club::ReqAutoJoinClub,
                                  req.SerializeAsString()));
        EXPECT_EQ("1", run_.WaitGameCell("SELECT COUNT(*) FROM `club_members` WHERE `club_id` = " +
                                             std::to_string(club_id) + " AND `mid` = " + std::to_string(mid),
                                         "1"));
    }
    // mid creates a club named name; its answer in *rsp when given.
    void CreateClub(int mid, const std::string& name, pt_club::CProtoRspCreateClub* rsp = nullptr) {
        pt_club::CProtoReqCreateClub req;
        req.set_name(name);
        req.set_address("MYS");
        req.set_img("1");
        pt_club::CProtoRspCreateClub own;
        if (rsp == nullptr) rsp = &own;
        ASSERT_TRUE(Ask(P(mid), pt_club::ReqCreateClub, req, pt_club::RspCreateClub, rsp));
        EXPECT_EQ(0, rsp->err());
    }
    void DismissClub(int mid, int club_id) {
        pt_club::CProtoReqDismissClub req;
        req.set_club_id(club_id);
        pt_club::CProtoRspDismissClub rsp;
        ASSERT_TRUE(Ask(P(mid), pt_club::ReqDismissClub, req, pt_club::RspDismissClub, &rsp));
        EXPECT_EQ(0, rsp.err());
    }
    void ExitClub(int mid, int club_id) {
        pt_club::CProtoReqExitClub req;
        req.set_club_id(club_id);
        pt_club::CProtoRspExitClub rsp;
        ASSERT_TRUE(Ask(P(mid), pt_club::ReqExitClub, req, pt_club::RspExitClub, &rsp));
        EXPECT_EQ(0, rsp.err());
    }

    HallRun run_;
    std::map<int, std::unique_ptr<GatewayClient>> players_;
};

}  // namespace clubtest
