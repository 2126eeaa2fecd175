// The task lottery's draws: a deck of 10000 numbers per cycle, prizes by
// band, the forced draw, and a generator of its own.
#include "Lottery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace {

// Prizes 1..4 with bands 5000, 3000, 0 and 1500: 500 numbers draw nothing.
void AddPrizes(Lottery& lottery) {
    lottery.AddPrize(1, 0, 5000, 40, "nothing");
    lottery.AddPrize(2, 5, 3000, 30, "five");
    lottery.AddPrize(3, 50, 0, 20, "never");
    lottery.AddPrize(4, 100, 1500, 10, "hundred");
}

TEST(Lottery, BandsFollowIdsAndAZeroWidthHasNone) {
    Lottery lottery(1);
    AddPrizes(lottery);
    std::map<int, int> win_max;
    for (const auto& p : lottery.Prizes()) win_max[p.first] = p.second.WinMax;
    EXPECT_EQ((std::map<int, int>{{1, 5000}, {2, 8000}, {3, 8000}, {4, 9500}}), win_max);
}

// Every cycle holds each number once, so a whole cycle gives each prize its
// band exactly, and the numbers above the bands draw nothing.
TEST(Lottery, AWholeCycleGivesEachPrizeItsBand) {
    Lottery lottery(12345);
    AddPrizes(lottery);
    for (int cycle = 0; cycle < 2; ++cycle) {
        std::map<int, int> count;
        std::set<int> numbers;
        for (int i = 0; i < Lottery::kDeckSize; ++i) {
            const LotteryCfg* prize = lottery.GetLotteryReward();
            ++count[prize != nullptr ? prize->ID : 0];
        }
        EXPECT_EQ((std::map<int, int>{{0, 500}, {1, 5000}, {2, 3000}, {4, 1500}}), count)
            << "cycle " << cycle;
        for (int i = 0; i < Lottery::kDeckSize; ++i) numbers.insert(lottery.GetLotteryNumber());
        EXPECT_EQ(static_cast<std::size_t>(Lottery::kDeckSize), numbers.size());
        EXPECT_EQ(0, *numbers.begin());
        EXPECT_EQ(Lottery::kDeckSize - 1, *numbers.rbegin());
    }
}

// Part of a cycle: no prize comes up far beyond its band's share.
TEST(Lottery, APartOfACycleStaysNearEachBand) {
    Lottery lottery(20261216);
    AddPrizes(lottery);
    const int draws = 3000;
    std::map<int, int> count;
    for (int i = 0; i < draws; ++i) {
        const LotteryCfg* prize = lottery.GetLotteryReward();
        ++count[prize != nullptr ? prize->ID : 0];
    }
    const std::map<int, int> band = {{0, 500}, {1, 5000}, {2, 3000}, {3, 0}, {4, 1500}};
    for (const auto& b : band) {
        const double p = b.second / 10000.0;
        const double expected = draws * p;
        const double bound = 6.0 * std::sqrt(draws * p * (1.0 - p)) + 1.0;
        EXPECT_LE(std::abs(count[b.first] - expected), bound) << "prize " << b.first;
    }
    EXPECT_EQ(0, count[3]);
}

// The forced draw never gives the lowest-id prize: its band goes to the next
// prize with a band.
TEST(Lottery, TheForcedDrawNeverGivesTheLowestPrize) {
    Lottery lottery(99);
    AddPrizes(lottery);
    std::map<int, int> count;
    for (int i = 0; i < Lottery::kDeckSize; ++i) {
        const LotteryCfg* prize = lottery.GetLotteryRewardMustWin();
        ++count[prize != nullptr ? prize->ID : 0];
    }
    EXPECT_EQ((std::map<int, int>{{0, 500}, {2, 8000}, {4, 1500}}), count);

    Lottery single(7);
    single.AddPrize(1, 0, 10000, 100, "only");
    for (int i = 0; i < 100; ++i) EXPECT_EQ(nullptr, single.GetLotteryRewardMustWin());
}

TEST(Lottery, NoPrizesDrawNothing) {
    Lottery lottery(3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(nullptr, lottery.GetLotteryReward());
    lottery.AddPrize(1, 1, 10000, 1, "all");
    lottery.ClearPrizes();
    EXPECT_TRUE(lottery.Prizes().empty());
    EXPECT_EQ(nullptr, lottery.GetLotteryReward());
}

// The shuffle uses the lottery's own generator: the same seed deals the same
// deck, and the process-wide rand() sequence is not disturbed.
TEST(Lottery, ItsGeneratorIsItsOwn) {
    std::srand(42);
    const int first = std::rand();
    const int second = std::rand();

    std::srand(42);
    EXPECT_EQ(first, std::rand());
    Lottery a(555);
    Lottery b(555);
    Lottery seeded;  // from the entropy source
    bool same = true;
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const int n = a.GetLotteryNumber();
        same = same && n == b.GetLotteryNumber();
        differs = differs || n != seeded.GetLotteryNumber();
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(differs);
    EXPECT_EQ(second, std::rand());
}

}  // namespace
