// Replies cut to a frame: whole items dropped from the end of a range, as
// few as will do, and the cut reply within the limit.
#include <gtest/gtest.h>

#include <string>

#include "HallMessage.h"
#include "ReplyBudget.h"
#include "game_client.pb.h"

namespace {

// n items of a one-letter label and one value: 7 bytes each in the list.
proto::CProtoRspStatData Board(int n) {
    proto::CProtoRspStatData board;
    for (int i = 0; i < n; ++i) {
        auto* item = board.add_stat_data();
        item->set_desc(std::string(1, static_cast<char>('a' + i % 26)));
        item->add_value(1);
    }
    return board;
}

TEST(ReplyBudget, DropsWholeItemsFromTheEndOfTheRange) {
    struct Case {
        const char* what;
        int items;
        int from;
        int to;
        std::size_t limit;
        int dropped;
    } cases[] = {
        {"fits", 10, 0, 10, 70, 0},
        {"one byte over", 10, 0, 10, 69, 1},
        {"exactly one item less", 10, 0, 10, 63, 1},
        {"several", 10, 0, 10, 40, 5},
        {"inside a range", 10, 3, 6, 56, 2},
        {"range used up", 10, 3, 6, 30, 3},
        {"nothing fits", 10, 0, 10, 0, 10},
        {"empty range", 10, 4, 4, 30, 0},
    };
    for (const Case& c : cases) {
        proto::CProtoRspStatData board = Board(c.items);
        ASSERT_EQ(70u, Board(10).ByteSizeLong());
        const int dropped = ReplyBudget::DropToFit(board, board.mutable_stat_data(), c.from, c.to, c.limit);
        EXPECT_EQ(c.dropped, dropped) << c.what;
        EXPECT_EQ(c.items - c.dropped, board.stat_data_size()) << c.what;
        // The items left are the first of the range and all outside it.
        proto::CProtoRspStatData expected = Board(c.items);
        expected.mutable_stat_data()->DeleteSubrange(c.to - c.dropped, c.dropped);
        EXPECT_EQ(expected.SerializeAsString(), board.SerializeAsString()) << c.what;
        if (dropped < c.to - c.from) EXPECT_LE(board.ByteSizeLong(), c.limit) << c.what;
    }
}

TEST(ReplyBudget, ClientBodyLimitLeavesRoomForAnyHead) {
    const std::size_t limit = ReplyBudget::ClientBodyLimit();
    const std::size_t frame_room = HallMessage::kMaxHeadAndBody;
    for (int mid : {0, 1, 2147483647, -1, -2147483647 - 1}) {
        const common::head head = HallMessage::ClientHead(common::emEpType_Hall, -1, mid);
        EXPECT_LE(limit + head.ByteSizeLong(), frame_room) << mid;
    }
    EXPECT_GT(limit, 16000u);
}

}  // namespace
