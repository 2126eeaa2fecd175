#pragma once
// The running hall with stored records: the play types 23 (hold'em) and 25
// (big pineapple) keep their hands and rooms in the play-log database, 26
// (the hundred-player table) in a database of its own, and thirteen-card
// and Korean flower-card hands lie in the log database. Rows go in as the
// game servers write them, protobuf blobs as hex literals.
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "game_client.pb.h"
#include "hall_process.h"
#include "scratch_db.h"

namespace recordtest {

using halltest::HallRun;
using standin::GatewayClient;
using std::chrono::milliseconds;

// A byte string as an SQL literal.
inline std::string Blob(const std::string& bytes) {
    std::string hex = "X'";
    char byte[3];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex + "'";
}

// A message stored as the game servers store it.
inline std::string Blob(const google::protobuf::Message& msg) { return Blob(msg.SerializePartialAsString()); }

// Bytes that no stored message parses from: a field whose length runs past
// the end.
inline std::string Damaged() { return Blob(std::string("\x0a\x7f\x01", 3)); }

// The same message, field for field; both shown when they differ.
inline ::testing::AssertionResult Same(const google::protobuf::Message& expected,
                                       const google::protobuf::Message& actual) {
    if (expected.SerializePartialAsString() == actual.SerializePartialAsString())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\nexpected: " << expected.ShortDebugString() << "\n  actual: " << actual.ShortDebugString();
}

// A player's cards in a hand, as game servers put them in a brief.
inline proto::CSubHistoryRoundPK Pk(int rank, const std::string& card = "As") {
    proto::CSubHistoryRoundPK pk;
    pk.set_m_irank(rank);
    proto::CSubHistoryRoundPK::CProtoCard* hold = pk.add_m_holdcard();
    hold->set_m_card(card);
    hold->set_m_used(true);
    proto::CSubHistoryRoundPK::CProtoCard* center = pk.add_m_centercard();
    center->set_m_card("Td");
    center->set_m_used(false);
    pk.set_m_iscore("4.5");
    return pk;
}

// A player's big-pineapple roads in a hand.
inline proto::CSubHistoryRoundRoadInfo Road(const std::string& bet) {
    proto::CSubHistoryRoundRoadInfo road;
    road.set_m_ibet(bet);
    road.set_m_iscore("-3.0");
    road.add_m_discardcards("2c");
    proto::CSubHistoryRoundRoadInfo::CProtoRoadInfo* row = road.add_m_iroadinfo();
    row->set_m_roadid(1);
    row->add_m_cards("Qh");
    return road;
}

// A hand's brief without players.
inline proto::CProtoGameBreif MakeBrief(const std::string& room = "room", const std::string& pot = "30.5") {
    proto::CProtoGameBreif brief;
    brief.set_create_name("host");
    brief.set_pot(pot);
    brief.set_club_name("club");
    brief.set_player_count(3);
    brief.set_max_player(6);
    brief.set_room_name(room);
    brief.set_small_blind("1");
    brief.set_base_score("5");
    return brief;
}

inline proto::CProtoGameBreif::CProtoItem* AddPlayer(proto::CProtoGameBreif* brief, int mid,
                                                     const std::string& score) {
    proto::CProtoGameBreif::CProtoItem* item = brief->add_items();
    item->set_mid(mid);
    item->set_score(score);
    item->set_bubi("100");
    return item;
}

// A deal of a hundred-player table as its game server stores it.
inline proto::CSubHistoryRoundHundred HundredDeal(int mid, const std::string& id,
                                                  const std::string& room = "hundred") {
    proto::CSubHistoryRoundHundred deal;
    deal.set_m_imid(mid);
    deal.set_m_itime(1700000000);
    deal.set_m_iroommame(room);
    proto::CSubHistoryRoundHundred::CsubItem* post = deal.add_m_ipostinfo();
    post->set_m_irank(2);
    post->add_m_icards("As");
    post->add_m_icards("Kd");
    post->set_m_iallbet("50.0");
    post->set_m_ipost(1);
    post->set_m_iplayerbet("10.0");
    deal.set_m_id(id);
    deal.set_m_winbet("20.0");
    return deal;
}

class RecordHall : public ::testing::Test {
protected:
    RecordHall() {
        hundred_db = extra_.Create("plog26");
        if (hundred_db.empty() || !testenv::LoadSqlFile("03_play_log.sql", hundred_db))
            throw std::runtime_error("the hundred-player database: " + extra_.LastError());
    }

    // Starts the hall on the rows written so far (they are read per request,
    // so rows may follow).
    void StartHall() {
        run_.WriteConfig({{"play_types/25", run_.dbs.play_log}, {"play_types/26", hundred_db}});
        run_.StartHall();
        ASSERT_TRUE(run_.WaitRegistered()) << run_.HallLog();
    }

    // Runs statements as the game servers would; the test fails when one does.
    void Exec(const std::string& sql) {
        ASSERT_GE(run_.dbs.Exec(sql), 0) << sql << "\n" << run_.dbs.LastError();
    }
    // One cell of a statement's first row.
    std::string Cell(const std::string& sql) { return run_.dbs.Cell(sql); }
    // Unix seconds of a MariaDB time expression.
    int32_t UnixTime(const std::string& expr) {
        return std::stoi(Cell("SELECT UNIX_TIMESTAMP(" + expr + ")"));
    }

    std::unique_ptr<GatewayClient> Player(int mid) { return run_.Player(mid); }

    // Waits until every frame the hall sent the player before now has come:
    // the answer to a share-code request follows them.
    void Sync(GatewayClient& player) {
        proto::CProtoReqShareBtn ping;
        ping.set_m_videoid("sync");
        ASSERT_TRUE(player.SendToHall(proto::ReqShareBtn, &ping));
        ASSERT_TRUE(player.Expect(proto::RspShareBtn, milliseconds(5000)));
    }

    // Whether a frame of the command is queued (after Sync: whether the hall
    // sent one).
    bool Queued(GatewayClient& player, int cmd) {
        GatewayClient::Frame frame;
        return player.Receive(cmd, &frame, milliseconds(0));
    }

    // Declared before the run: its database outlives the hall.
    testenv::ScratchDatabases extra_;
    std::string hundred_db;
    HallRun run_;
};

}  // namespace recordtest
