/*
 * Draws prizes by taking numbers from a shuffled deck and looking each one up against running
 * totals of the prize widths. AddPrize builds those totals, so prizes must be added by ascending
 * id for the map walk in Find to meet rising limits. Both reward methods take from the one deck,
 * and a number is spent even when it wins nothing.
 */
#include "Lottery.h"

#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

uint64_t EntropySeed() {
    std::random_device device;
    // Two draws: random_device gives 32 bits at a time.
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

}  // namespace

Lottery::Lottery() : Lottery(EntropySeed()) {}

Lottery::Lottery(uint64_t seed) : rng_(seed) {}

void Lottery::AddPrize(int32_t id, int32_t reward, int32_t actual_probability, int32_t publicity_probability,
                       const std::string& name) {
    if (actual_probability > 0) total_ += actual_probability;
    LotteryCfg& prize = prizes_[id];
    prize.ID = id;
    prize.Reward = reward;
    // Bands beyond the deck are never reached; the cap keeps the total in range.
    prize.WinMax = static_cast<int32_t>(std::min<int64_t>(total_, std::numeric_limits<int32_t>::max()));
    prize.ActualProbability = actual_probability;
    prize.PublicityProbability = publicity_probability;
    prize.Name = name;
}

// The deck stays as it is, so prizes added afterwards go on with the numbers left in the current
// cycle.
void Lottery::ClearPrizes() {
    prizes_.clear();
    total_ = 0;
}

void Lottery::SetLotteryNumber() {
    deck_.resize(kDeckSize);
    std::iota(deck_.begin(), deck_.end(), 0);
    std::shuffle(deck_.begin(), deck_.end(), rng_);
}

int32_t Lottery::GetLotteryNumber() {
    if (deck_.empty()) SetLotteryNumber();
    const int32_t number = deck_.back();
    deck_.pop_back();
    return number;
}

const LotteryCfg* Lottery::Find(int32_t number, bool skip_lowest) const {
    auto it = prizes_.begin();
    if (skip_lowest && it != prizes_.end()) ++it;
    for (; it != prizes_.end(); ++it) {
        // Testing the upper end is enough, as lower bands were passed already: widths 100, 0 and
        // 300 give limits 100, 100 and 400, so 250 finds the third prize. The width test matters
        // when the first is skipped: 50 would otherwise stop at the empty second.
        if (number < it->second.WinMax && it->second.ActualProbability > 0) return &it->second;
    }
    return nullptr;
}

namespace {

void LogPrize(const char* op, int32_t number, const LotteryCfg& prize) {
    LOG(INFO) << "(INFO) " << op << "|ret:" << number << " id:" << prize.ID << " winMax:" << prize.WinMax
              << " ActualProbability:" << prize.ActualProbability << " Reward:" << prize.Reward
              << " PublicityProbability:" << prize.PublicityProbability;
}

}  // namespace

// The result points into prizes_, so it must not be used after ClearPrizes.
const LotteryCfg* Lottery::GetLotteryReward() {
    const int32_t number = GetLotteryNumber();
    const LotteryCfg* prize = Find(number, false);
    if (prize != nullptr) LogPrize("GetLotteryReward", number, *prize);
    return prize;
}

const LotteryCfg* Lottery::GetLotteryRewardMustWin() {
    const int32_t number = GetLotteryNumber();
    const LotteryCfg* prize = Find(number, true);
    if (prize != nullptr) LogPrize("GetLotteryRewardMustWin", number, *prize);
    return prize;
}
