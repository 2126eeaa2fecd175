#pragma once
// The task lottery: a deck of the draw numbers 0 to 9999, shuffled once per
// 10000 draws and shared by every player, and the prizes whose bands of
// numbers a draw lands in. Every cycle of 10000 draws holds each number
// once, so over a cycle each prize comes up exactly its band's width.
//
// The deck is shuffled by a generator of its own, seeded from the system's
// entropy source unless a test fixes the seed; no other user of random
// numbers is touched.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

// One prize (a row of lottery_info).
struct LotteryCfg {
    int32_t ID = 0;
    int32_t Reward = 0;
    // Upper end (exclusive) of the prize's band: the running total of the
    // widths of the prizes read so far, this one included.
    int32_t WinMax = 0;
    int32_t ActualProbability = 0;     // width of the band, out of 10000
    int32_t PublicityProbability = 0;  // shown to players only
    std::string Name;
};

class Lottery {
public:
    static constexpr int32_t kDeckSize = 10000;

    // Seeded from std::random_device.
    Lottery();
    // With a fixed seed, for tests.
    explicit Lottery(uint64_t seed);

    // Adds a prize after those added before; its band follows theirs. A
    // repeated id replaces the earlier prize, whose width still counts.
    void AddPrize(int32_t id, int32_t reward, int32_t actual_probability, int32_t publicity_probability,
                  const std::string& name);
    void ClearPrizes();
    // By ascending id.
    const std::map<int32_t, LotteryCfg>& Prizes() const { return prizes_; }

    // The next number of the deck, refilled and shuffled when empty.
    int32_t GetLotteryNumber();
    // The first prize in id order whose band holds the next number; none
    // (null) when the number lies above every band.
    const LotteryCfg* GetLotteryReward();
    // The same, never the lowest-id prize: a number in its band gives the
    // next prize that has a band.
    const LotteryCfg* GetLotteryRewardMustWin();

private:
    void SetLotteryNumber();
    const LotteryCfg* Find(int32_t number, bool skip_lowest) const;

    std::mt19937_64 rng_;
    std::vector<int32_t> deck_;
    std::map<int32_t, LotteryCfg> prizes_;
    int64_t total_ = 0;
};
