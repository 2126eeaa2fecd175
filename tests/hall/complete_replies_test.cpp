// Replies on refusal and failure paths parse on a client that checks required
// fields: each reply read with ParseFromString, as a client built from the
// schemas reads it, through the running hall.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "club.pb.h"
#include "dezhou.pb.h"
#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// The value of an int32 field named field of msg.
int IntField(const google::protobuf::Message& msg, const std::string& field) {
    // A type without the named field gives 0, so a case that expects a nonzero code also proves
    // that the reply type has the field.
    const google::protobuf::FieldDescriptor* f = msg.GetDescriptor()->FindFieldByName(field);
    // Reflection checks the type: GetInt32 on a field that is not a singular int32 ends the
    // process instead of failing the test. A field that was not set reads as its default.
    return f == nullptr ? 0 : msg.GetReflection()->GetInt32(msg, f);
}

// Each test gets its own databases and its own running hall, so what one test writes or renames
// does not reach another. The ids the requests name as missing (424242, 9999, 9998, "nowhere")
// rely on SetUp not inserting them.
class HallCompleteReplies : public ::testing::Test {
protected:
    // An ASSERT that fails here makes gtest skip the test body, so no request goes out against
    // half-filled tables.
    void SetUp() override {
        // 5 created room D1; 7 has a user row and no remarks.
        ASSERT_GE(run_.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(5,'five'),(7,'seven')"), 1)
            << run_.dbs.LastError();
        // The room belongs to 5 so that a request from 7 is refused for lack of permission rather
        // than for a missing room. The table is in the play log database, hence the qualified
        // name.
        ASSERT_EQ(1, run_.GameExec("INSERT INTO `" + run_.dbs.play_log +
                                   "`.`room_log`(`desk_guid`,`creater_mid`,`status`,`apply_data`) "
                                   "VALUES('D1',5,1,'')"))
            << run_.dbs.LastError();
        // The rows are in place before the hall starts, and players connect after it has
        // registered; a request sent earlier could go unanswered for a reason that has nothing to
        // do with the replies.
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    HallRun run_;
};

// The cases share one hall and one set of tables and run in the order written. The "no such
// remark" case has to come before "a remark changed", whose inserted row stays in the table.
TEST_F(HallCompleteReplies, RefusalsAndFailuresParseWhole) {
    // The clients are owned here and the cases hold plain pointers to them, so both must live
    // until the loop ends.
    std::unique_ptr<GatewayClient> seven = run_.Player(7);
    // A player without a user row.
    std::unique_ptr<GatewayClient> nobody = run_.Player(9998);

    // The requests are filled once as locals because the cases keep their addresses.
    proto::CProtoReqUserData user_data;
    user_data.set_m_id(7);
    auto board = [](const std::string& desk, int game) {
        proto::CProtoReqMyRoomApplyBoardFromDB req;
        req.set_m_id(desk);
        req.set_m_gameid(game);
        return req;
    };
    proto::CProtoReqReplaySSS sss;
    sss.set_m_videoid("424242");
    proto_dezhou::CProtoReqReplayDZ dz;
    dz.set_m_videoid(424242);
    dz.set_m_gameid(23);
    proto_dezhou::CProtoReqTextGuideDZ guide;
    guide.set_m_videoid(424242);
    guide.set_m_gameid(23);
    // The new texts "r" and "p" differ from the "old" pair inserted later, so the same request
    // fails without a row and changes one once it exists.
    proto::CProtoReqEditRemark remark;
    remark.set_dst_mid(5);
    remark.set_remarks("r");
    remark.set_play_mark("p");
    pt_club::CProtoReqMemberInfo member;
    member.set_mid(9999);
    pt_club::CProtoReqDismissClub dismiss;
    dismiss.set_club_id(424242);
    pt_club::CProtoReqLeagueClubInfo league_clubs;
    league_clubs.set_leagure_id(424242);
    pt_club::CProtoReqLeaguePermission permission;
    permission.set_league_id(424242);
    permission.set_league_create(1);
    pt_club::CProtoReqDismissLeague dismiss_league;
    dismiss_league.set_leagure_id(424242);
    pt_club::CProtoReqTransferGold transfer;
    transfer.set_dst_mid(5);
    transfer.set_change(1);
    transfer.set_club_id(424242);
    pt_club::CProtoReqStatData stat;
    stat.set_club_id(424242);

    // Renaming the table away makes the read itself fail, which is another path than a player
    // without a row. It has to come back at once, as later cases read users too.
    const std::string rename_user = "RENAME TABLE `user` TO `user_gone`";
    const std::string restore_user = "RENAME TABLE `user_gone` TO `user`";

    struct Case {
        const char* what;
        GatewayClient* player;
        int cmd;
        const google::protobuf::Message* req;
        int reply_cmd;
        const google::protobuf::Message* reply_type;
        // With an empty name the case checks that the reply arrives and parses, and err is not
        // looked at.
        const char* err_field;  // "" for a reply without one
        int err;
        std::string before;  // statements around the request
        std::string after;
    };
    // These two are named variables because a case stores a pointer; the address of a temporary
    // from board() would dangle by the time the loop runs.
    const proto::CProtoReqMyRoomApplyBoardFromDB others_room = board("D1", 23);
    const proto::CProtoReqMyRoomApplyBoardFromDB no_room = board("nowhere", 23);
    const Case cases[] = {
        {"1145 the user type not read", seven.get(), proto::ReqUserData, &user_data, proto::RspUserData,
         &proto::CProtoRspUserData::default_instance(), "error_code", proto::ERROR_PHP_DB_ERROR, rename_user,
         restore_user},
        {"1384 another's room", seven.get(), proto::ReqMyRoomApplyBoardFromDB, &others_room,
         proto::RspMyRoomApplyBoardFromDB, &proto::CProtoRspMyRoomApplyBoardFromDB::default_instance(), "err",
         proto::EROOR_NO_PERMISSION, "", ""},
        {"1384 no such room", seven.get(), proto::ReqMyRoomApplyBoardFromDB, &no_room,
         proto::RspMyRoomApplyBoardFromDB, &proto::CProtoRspMyRoomApplyBoardFromDB::default_instance(), "err",
         proto::ERROR_PHP_DB_ERROR, "", ""},
        {"1151 unknown desk", seven.get(), proto::ReqReplaySSS, &sss, proto::RspReplaySSS,
         &proto::CProtoRspReplaySSS::default_instance(), "", 0, "", ""},
        {"1171 unknown hand", seven.get(), proto_dezhou::ReqReplayDZ, &dz, proto_dezhou::RspReplayDZ,
         &proto_dezhou::CProtoRspReplayDZ::default_instance(), "err", proto::ERROR_VIDEOID_NOT_EXIST, "", ""},
        {"1173 unknown hand", seven.get(), proto_dezhou::ReqTextGuideDZ, &guide, proto_dezhou::RspTextGuideDZ,
         &proto_dezhou::CProtoRspTextGuideDZ::default_instance(), "err", proto::ERROR_VIDEOID_NOT_EXIST, "",
         ""},
        {"1365 no such remark", seven.get(), proto::ReqEditRemark, &remark, proto::RspEditRemark,
         &proto::CProtoRspEditRemark::default_instance(), "err", proto::ERROR_PHP_DB_ERROR, "", ""},
        {"1365 a remark changed", seven.get(), proto::ReqEditRemark, &remark, proto::RspEditRemark,
         &proto::CProtoRspEditRemark::default_instance(), "err", 0,
         "INSERT INTO `user_mark`(`src_mid`,`dst_mid`,`remark`,`playmark`) VALUES(7,5,'old','old')", ""},
        {"1376 no user row", nobody.get(), proto::ReqGetPersonalNikeSettingCost,
         &proto::CProtoReqGetPersonalNikeSettingCost::default_instance(),
         proto::RspGetPersonalNikeSettingCost,
         &proto::CProtoRspGetPersonalNikeSettingCost::default_instance(), "err", proto::ERROR_PHP_DB_ERROR,
         "", ""},
        {"club member info of no player", seven.get(), pt_club::ReqMemberInfo, &member,
         pt_club::RspMemberInfo, &pt_club::CProtoRspMemberInfo::default_instance(), "err",
         proto::ERROR_SERVER_ERROR, "", ""},
        {"dismissal of no club", seven.get(), pt_club::ReqDismissClub, &dismiss, pt_club::RspDismissClub,
         &pt_club::CProtoRspDismissClub::default_instance(), "err", proto::ERROR_CLUB_NOT_EXSIT, "", ""},
        {"clubs of no league", seven.get(), pt_club::ReqLeagueClubInfo, &league_clubs,
         pt_club::RspLeagueClubInfo, &pt_club::CProtoRspLeagueClubInfo::default_instance(), "err",
         proto::ERROR_CLUB_LEAGUE_NOT_EXSIT, "", ""},
        {"permission of no league", seven.get(), pt_club::ReqLeaguePermission, &permission,
         pt_club::RspLeaguePermission, &pt_club::CProtoRspLeaguePermission::default_instance(), "err",
         proto::ERROR_CLUB_LEAGUE_NOT_EXSIT, "", ""},
        {"dismissal of no league", seven.get(), pt_club::ReqDismissLeague, &dismiss_league,
         pt_club::RspDismissLeague, &pt_club::CProtoRspDismissLeague::default_instance(), "err",
         proto::ERROR_CLUB_LEAGUE_NOT_EXSIT, "", ""},
        {"fund move in no club", seven.get(), pt_club::ReqTransferGold, &transfer, pt_club::RspTransferGold,
         &pt_club::CProtoRspTransferGold::default_instance(), "err", proto::ERROR_CLUB_NOT_EXSIT, "", ""},
        {"statistics of no club", seven.get(), pt_club::ReqStatData, &stat, pt_club::RspStatData,
         &pt_club::CProtoRspStatData::default_instance(), "err", proto::ERROR_CLUB_NOT_EXSIT, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero is accepted because a RENAME changes no rows, while the INSERT of another case
        // gives 1.
        if (!c.before.empty()) ASSERT_GE(run_.GameExec(c.before), 0) << run_.dbs.LastError();
        ASSERT_TRUE(c.player->SendToHall(c.cmd, c.req));
        GatewayClient::Frame frame;
        // The result is kept and asserted after the clean-up statement. Asserting here would leave
        // the test on a timeout with the user table still renamed.
        const bool answered = c.player->Receive(c.reply_cmd, &frame, milliseconds(5000));
        if (!c.after.empty()) ASSERT_GE(run_.GameExec(c.after), 0) << run_.dbs.LastError();
        ASSERT_TRUE(answered);
        // New() on the default instance makes an empty message of the same concrete type, which
        // the caller owns.
        std::unique_ptr<google::protobuf::Message> reply(c.reply_type->New());
        // ParseFromString returns false when a required field is missing, even if the bytes are
        // well formed, and the printed text names the missing fields.
        EXPECT_TRUE(reply->ParseFromString(frame.body)) << reply->InitializationErrorString();
        if (*c.err_field != '\0') EXPECT_EQ(c.err, IntField(*reply, c.err_field));
    }
}

}  // namespace
