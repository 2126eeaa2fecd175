// A player's rooms and the score-board applications at them, through the
// running hall: the room records the game servers keep in Redis, the
// applications stored with a room's log row, and a decision relayed to the
// game servers with the actor the gateway named.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_client.pb.h"
#include "hall_process.h"

namespace {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// Sets every required field left unset to its default, nested ones too: a
// record must parse whole.
void FillRequired(google::protobuf::Message* msg) {
    using google::protobuf::FieldDescriptor;
    // Works through reflection, so one function serves every message type used here. Presence is
    // tested before a scalar is written, which keeps the values a test has set.
    const google::protobuf::Descriptor* d = msg->GetDescriptor();
    const google::protobuf::Reflection* r = msg->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->is_repeated()) {
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
                // Elements already there are completed but none is added, because an empty
                // repeated field does not stop a message from parsing.
                for (int j = 0; j < r->FieldSize(*msg, f); ++j)
                    FillRequired(r->MutableRepeatedMessage(msg, f, j));
            }
            continue;
        }
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            // MutableMessage creates the field when it is absent, so an unset optional message is
            // skipped: touching it would change the serialized bytes. A required one is created
            // and then filled in turn.
            if (f->is_required() || r->HasField(*msg, f)) FillRequired(r->MutableMessage(msg, f));
            continue;
        }
        if (!f->is_required() || r->HasField(*msg, f)) continue;
        switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                r->SetInt32(msg, f, 0);
                break;
            case FieldDescriptor::CPPTYPE_INT64:
                r->SetInt64(msg, f, 0);
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                r->SetUInt32(msg, f, 0);
                break;
            case FieldDescriptor::CPPTYPE_UINT64:
                r->SetUInt64(msg, f, 0);
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                r->SetDouble(msg, f, 0);
                break;
            case FieldDescriptor::CPPTYPE_FLOAT:
                r->SetFloat(msg, f, 0);
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                r->SetBool(msg, f, false);
                break;
            case FieldDescriptor::CPPTYPE_ENUM:
                // Zero need not be a value of a proto2 enum, so the field's own default is used.
                r->SetEnum(msg, f, f->default_value_enum());
                break;
            case FieldDescriptor::CPPTYPE_STRING:
                // Writing a value marks the field as present even when it equals the default, and
                // presence is what the required check looks at.
                r->SetString(msg, f, "");
                break;
            default:
                break;
        }
    }
}

// A room record as a game server writes it.
proto::CProtoRoomInfo Room(int room_id, const std::vector<int>& mids, int applicants, bool new_apply) {
    proto::CProtoRoomInfo room;
    room.set_room_id(room_id);
    for (int m : mids) room.add_mids(m);
    // A true flag creates the list even with no applicants. With neither, this block leaves the
    // list untouched.
    if (applicants > 0 || new_apply) {
        proto::CProtoRspApplyScoreBoardList* list = room.mutable_apply_list();
        // Applicant ids count up from 900, so two applicants are 900 and 901.
        for (int i = 0; i < applicants; ++i) list->add_item()->set_m_uid(900 + i);
        list->set_m_new_apply(new_apply);
    }
    // Runs last, because it can only complete the nested messages and list items that exist by
    // then.
    FillRequired(&room);
    return room;
}

// Seeds users and room records before the hall runs. Each test calls Start itself, so it can add
// rows of its own first, and then talks to the hall through gateway clients made by run_.
class HallMyRooms : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(
            run_.GameExec("INSERT INTO `user`(`Id`,`Nike`) VALUES(5,'five'),(7,'seven'),(15,'fifteen')"), 1)
            << run_.dbs.LastError();
        // Keys end with the club, the league, one more field and the opener.
        Put("CLUB_ROOMS:a|10|0|1|5", Room(1, {5, 7}, 2, true));
        Put("CLUB_ROOMS:b|10|0|1|15", Room(2, {7, 7}, 1, false));
        // Opened by 5, who does not sit in it: it counts among 5's applications but not among 5's
        // rooms.
        Put("CLUB_ROOMS:c|11|0|1|5", Room(3, {8}, 0, false));
        // A value that does not parse, under a key that names 5 as the opener. The room list has
        // to skip it, while the applications answer keeps an entry for it.
        ASSERT_EQ(0, run_.redis_client.set_asyn("CLUB_ROOMS:d|11|0|1|5", "not a record"));
        // Player 7 both opened this room and sits in it, so only the key's prefix keeps it out of
        // 7's answers.
        Put("OTHER_ROOMS|10|0|1|7", Room(4, {7}, 1, true));
        // Many other rooms, so that the walk takes more than one batch.
        for (int i = 0; i < 450; ++i)
            Put("CLUB_ROOMS:x" + std::to_string(i) + "|12|0|1|3", Room(100 + i, {3}, 0, false));
    }

    void Put(const std::string& key, const proto::CProtoRoomInfo& room) {
        // A fatal assertion in a helper leaves only the helper. The test is marked as failed but
        // carries on.
        ASSERT_EQ(0, run_.redis_client.set_asyn(key, room.SerializeAsString()));
    }

    void Start() {
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // 1148: the room ids listed, sorted; {-1} when no 1149 came.
    std::vector<int> MyRooms(GatewayClient& player) {
        proto::CProtoReqMyRoomList req;
        EXPECT_TRUE(player.SendToHall(proto::ReqMyRoomList, &req));
        proto::CProtoRspMyRoomList rsp;
        // No room has the id -1, so a missing reply cannot pass for an empty list.
        if (!player.ReceiveMessage(proto::RspMyRoomList, &rsp)) return {-1};
        std::vector<int> ids;
        for (const auto& room : rsp.info()) ids.push_back(room.room_id());
        // SCAN promises no order, so the ids are sorted before they are compared. Duplicates stay,
        // as the tests count them.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    proto::CProtoRspMyRoomApplyBoard Applications(GatewayClient& player) {
        proto::CProtoReqMyRoomApplyBoard req;
        EXPECT_TRUE(player.SendToHall(proto::ReqMyRoomApplyBoard, &req));
        proto::CProtoRspMyRoomApplyBoard rsp;
        // When no reply comes the test fails here, and the caller still gets an empty message to
        // look at.
        EXPECT_TRUE(player.ReceiveMessage(proto::RspMyRoomApplyBoard, &rsp));
        return rsp;
    }
    // The applicants of each entry, sorted by count.
    static std::vector<int> Counts(const proto::CProtoRspMyRoomApplyBoard& rsp) {
        std::vector<int> counts;
        for (const auto& entry : rsp.info()) counts.push_back(entry.item_size());
        std::sort(counts.begin(), counts.end());
        return counts;
    }

    HallRun run_;
};

// A short name for the expected lists. They stand in parentheses inside the macros, because the
// commas within braces would otherwise split the macro arguments.
typedef std::vector<int> Ids;

// Membership comes from the mids in the record, not from the opener in the key. Player 7 is once
// in room 1 and twice in room 2, which gives 1, 2, 2.
TEST_F(HallMyRooms, RoomsAreThoseThePlayerSitsIn) {
    Start();
    std::unique_ptr<GatewayClient> seven = run_.Player(7);
    std::unique_ptr<GatewayClient> five = run_.Player(5);
    std::unique_ptr<GatewayClient> nine = run_.Player(9);
    // Listed twice in one record: listed twice. Another prefix: not a room.
    EXPECT_EQ((Ids{1, 2, 2}), MyRooms(*seven));
    EXPECT_EQ((Ids{1}), MyRooms(*five));
    // A player in no room still gets a reply, with nothing in it; a missing one would show as -1.
    EXPECT_EQ((Ids{}), MyRooms(*nine));
    EXPECT_TRUE(run_.WaitLogged("ReqMyRoomList_|probuf parse failed,key:CLUB_ROOMS:d|11|0|1|5"));
    // The whole record goes to the client.
    proto::CProtoReqMyRoomList req;
    ASSERT_TRUE(five->SendToHall(proto::ReqMyRoomList, &req));
    proto::CProtoRspMyRoomList rsp;
    ASSERT_TRUE(five->ReceiveMessage(proto::RspMyRoomList, &rsp));
    ASSERT_EQ(1, rsp.info_size());
    // Room is called with the same arguments as in SetUp, so the bytes match only if the hall
    // passes on every field of the record.
    EXPECT_EQ(Room(1, {5, 7}, 2, true).SerializeAsString(), rsp.info(0).SerializeAsString());

    // Walked with SCAN, never KEYS (which holds Redis and the hall).
    RedisReply stats;
    // Redis lists a command in these statistics only once it has been called, so a missing entry
    // shows that the command was not used.
    ASSERT_EQ(0, run_.redis_client.GetRedisClient()->Command({"INFO", "commandstats"}, stats));
    EXPECT_EQ(std::string::npos, stats.as_string().find("cmdstat_keys")) << stats.as_string();
    EXPECT_NE(std::string::npos, stats.as_string().find("cmdstat_scan")) << stats.as_string();
}

// Here the opener at the end of the key decides, whoever sits in the room. The answers are
// compared by the number of applicants in each entry.
TEST_F(HallMyRooms, ApplicationsAreThoseAtTheRoomsThePlayerOpened) {
    Start();
    std::unique_ptr<GatewayClient> five = run_.Player(5);
    std::unique_ptr<GatewayClient> fifteen = run_.Player(15);
    std::unique_ptr<GatewayClient> seven = run_.Player(7);

    // Rooms a, c and d (whose record does not parse: an empty entry).
    proto::CProtoRspMyRoomApplyBoard rsp = Applications(*five);
    EXPECT_EQ(0, rsp.err());
    // Room 1 brings two applicants, room 3 none, and the damaged record the other zero.
    EXPECT_EQ((Ids{0, 0, 2}), Counts(rsp));
    // One room with new applications, here room 1, is enough to set the flag for the whole answer.
    EXPECT_TRUE(rsp.m_new_apply());
    // 5's rooms are not 15's: the opener's field is matched whole.
    rsp = Applications(*fifteen);
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ((Ids{1}), Counts(rsp));
    EXPECT_FALSE(rsp.m_new_apply());
    rsp = Applications(*seven);
    EXPECT_EQ(0, rsp.err());
    // Player 7 sits in rooms 1 and 2 but opened neither, so the applications there are not shown.
    EXPECT_EQ(0, rsp.info_size());
    // The flag has to be sent even when false, so its presence is checked apart from its value.
    EXPECT_TRUE(rsp.has_m_new_apply());
    EXPECT_FALSE(rsp.m_new_apply());
}

TEST_F(HallMyRooms, ARedisFailureIsAnsweredAsOne) {
    Start();
    std::unique_ptr<GatewayClient> five = run_.Player(5);
    // Shows that the request works while Redis is up, so the failure below comes from stopping it.
    ASSERT_EQ((Ids{1}), MyRooms(*five));
    run_.redis.Kill();

    proto::CProtoReqMyRoomList req;
    ASSERT_TRUE(five->SendToHall(proto::ReqMyRoomList, &req));
    proto::CProtoNotifyErrorCode error;
    // The room list reports the failure through the general error notice. The applications reply
    // below carries the code in its own err field instead.
    ASSERT_TRUE(five->ReceiveMessage(proto::NotifyErrorCode, &error));
    EXPECT_EQ(proto::ERROR_SERVER_REDIS_ERROR, error.err());
    EXPECT_FALSE(five->Expect(proto::RspMyRoomList, milliseconds(500))) << "no empty list as if in no room";

    const proto::CProtoRspMyRoomApplyBoard rsp = Applications(*five);
    EXPECT_EQ(proto::ERROR_SERVER_REDIS_ERROR, rsp.err());
    EXPECT_EQ(0, rsp.info_size());
}

TEST_F(HallMyRooms, StoredApplicationsGoOnlyToTheRoomsCreator) {
    proto::CProtoRspApplyScoreBoardList stored;
    stored.add_item()->set_m_uid(901);
    stored.add_item()->set_m_uid(902);
    stored.set_m_new_apply(true);
    // Completed before it is stored, so that D1's data parses and its bytes can be compared with
    // the reply.
    FillRequired(&stored);
    // More applications than one frame holds.
    proto::CProtoRspApplyScoreBoardList crowd;
    // Each nickname takes at least 62 bytes with its tag and length, so 400 items come to more
    // than 24800 bytes.
    for (int i = 0; i < 400; ++i) {
        proto::CProtoPlayerStatInfo* item = crowd.add_item();
        item->set_m_uid(1000 + i);
        item->set_m_nickname(std::string(60, 'n'));
    }
    FillRequired(&crowd);
    // Builds the digits of an SQL X'..' literal, so that serialized bytes pass through the
    // statement whatever they contain. The loop variable is unsigned to keep the shifted index
    // within 0 to 15: byte 0x0A becomes 0A.
    auto hex = [](const std::string& bytes) {
        std::string out;
        const char* digits = "0123456789ABCDEF";
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    const std::string table = "`" + run_.dbs.play_log + "`.`room_log`";
    ASSERT_EQ(6, run_.GameExec("INSERT INTO " + table +
                               "(`desk_guid`,`creater_mid`,`status`,`apply_data`) VALUES('D1',5,1,X'" +
                               hex(stored.SerializeAsString()) +
                               "'),('D0',5,0,''),('D2',5,1,''),('D2',5,2,''),"
                               "('D3',5,1,X'0A05FF'),('D4',5,1,X'" +
                               hex(crowd.SerializeAsString()) + "')"))
        << run_.dbs.LastError();
    // Started only after the log rows are in place.
    Start();
    std::unique_ptr<GatewayClient> five = run_.Player(5);
    std::unique_ptr<GatewayClient> seven = run_.Player(7);

    struct Case {
        GatewayClient* player;
        std::string desk;
        int game;
        int err;
    } cases[] = {
        {five.get(), "D1", 23, 0},
        {seven.get(), "D1", 23, proto::EROOR_NO_PERMISSION},  // not the creator
        {five.get(), "D0", 23, proto::ERROR_PHP_DB_ERROR},    // status 0
        {five.get(), "D2", 23, proto::ERROR_PHP_DB_ERROR},    // two rows
        {five.get(), "nowhere", 23, proto::ERROR_PHP_DB_ERROR},
        {five.get(), "D1' OR '1'='1", 23, proto::ERROR_PHP_DB_ERROR},
        {five.get(), "D1", 99, proto::ERROR_PHP_DB_ERROR},  // a play type without a log database
        {five.get(), "D3", 23, proto::ERROR_PHP_DB_ERROR},  // stored damaged
    };
    for (const Case& c : cases) {
        // Several cases share a desk, so the trace also names the play type and the sender.
        SCOPED_TRACE(c.desk + "/" + std::to_string(c.game) + " from " + std::to_string(c.player->mid()));
        proto::CProtoReqMyRoomApplyBoardFromDB req;
        req.set_m_id(c.desk);
        req.set_m_gameid(c.game);
        ASSERT_TRUE(c.player->SendToHall(proto::ReqMyRoomApplyBoardFromDB, &req));
        proto::CProtoRspMyRoomApplyBoardFromDB rsp;
        ASSERT_TRUE(c.player->ReceiveMessage(proto::RspMyRoomApplyBoardFromDB, &rsp));
        EXPECT_EQ(c.err, rsp.err());
        if (c.err == 0) {
            EXPECT_EQ(stored.SerializeAsString(), rsp.info().SerializeAsString());
        } else {
            // A refused request still gets an info, but one without items, so no stored applicant
            // reaches the player.
            EXPECT_TRUE(rsp.has_info());
            EXPECT_EQ(0, rsp.info().item_size());
        }
    }

    // Too many for one frame: the leading ones go, the cut is logged.
    proto::CProtoReqMyRoomApplyBoardFromDB req;
    req.set_m_id("D4");
    req.set_m_gameid(23);
    ASSERT_TRUE(five->SendToHall(proto::ReqMyRoomApplyBoardFromDB, &req));
    proto::CProtoRspMyRoomApplyBoardFromDB rsp;
    ASSERT_TRUE(five->ReceiveMessage(proto::RspMyRoomApplyBoardFromDB, &rsp));
    EXPECT_EQ(0, rsp.err());
    // The bounds are loose on purpose: the exact number depends on the frame limit, and the test
    // only needs a real cut that still leaves a good part.
    EXPECT_GT(rsp.info().item_size(), 100);
    EXPECT_LT(rsp.info().item_size(), 400);
    // Ids were given out in order from 1000, so if 200 items were kept the last has to be 1199.
    // Another id would mean that the items kept are not the leading ones.
    EXPECT_EQ(1000 + rsp.info().item_size() - 1, rsp.info().item(rsp.info().item_size() - 1).m_uid());
    EXPECT_TRUE(run_.WaitLogged("OnReqMyRoomApplyBoardFromDB|reply cut to fit one frame,mid:5"));
}

// The hall answers the player and also passes the decision on to the game servers, so both
// messages are checked.
TEST_F(HallMyRooms, ADecisionIsRelayedWithTheSenderAsActor) {
    Start();
    // The link is up before the decision is sent, so that there is a game server to receive the
    // relay.
    std::unique_ptr<GatewayClient> game = run_.ServerLink(common::emEpType_GameServer, 11);
    std::unique_ptr<GatewayClient> five = run_.Player(5);
    proto::CProtoReqMyRoomAckBorard req;
    req.set_roomid(1);
    req.set_dst_mid(900);
    req.set_mid(15);      // claims another player
    req.set_src_mid(15);  // and again
    req.set_agree(1);
    ASSERT_TRUE(five->SendToHall(proto::ReqMyRoomAckBorard, &req));

    proto::CProtoRspMyRoomAckBorard rsp;
    ASSERT_TRUE(five->ReceiveMessage(proto::RspMyRoomAckBorard, &rsp));
    EXPECT_EQ(0, rsp.err());
    EXPECT_EQ(1, rsp.roomid());
    EXPECT_EQ(900, rsp.dst_mid());
    EXPECT_EQ(1, rsp.agree());

    GatewayClient::Frame frame;
    // Taken as a raw frame, because the address in its head is checked as well as its body.
    ASSERT_TRUE(game->Receive(proto::NotifyMyRoomAckBorard, &frame));
    proto::CProtoReqMyRoomAckBorard relayed;
    ASSERT_TRUE(relayed.ParseFromString(frame.body));
    // The body claimed 15. The relay has to name 5, the player whose connection sent the request.
    EXPECT_EQ(5, relayed.src_mid());
    EXPECT_EQ(1, relayed.roomid());
    EXPECT_EQ(900, relayed.dst_mid());
    EXPECT_EQ(1, relayed.agree());
    // Addressed to game servers as a type and marked as a broadcast.
    EXPECT_EQ(common::emEpType_GameServer, frame.head.dst().type());
    EXPECT_TRUE(frame.head.dst().is_broad());

    // From a game server it is not a player's decision: not taken.
    ASSERT_TRUE(run_.SendFrom(*game, common::emEpType_GameServer, 11, proto::ReqMyRoomAckBorard,
                              req.SerializeAsString()));
    // The body is the one that was accepted from the player, so only the kind of sender can make
    // the difference. Silence for a second counts as a refusal.
    EXPECT_FALSE(game->Expect(proto::NotifyMyRoomAckBorard, milliseconds(1000)));
}

}  // namespace
