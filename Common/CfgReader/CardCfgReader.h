#pragma once
// Room-card prices by number of games (elements card_cost and card_cost_dn).
#include <cstdint>
#include <map>
#include <vector>

#include "brenlox2/singleton.h"

class Configure;

// card_cost: the price when every player pays, and when the creator pays by
// player count (entries 2 to 6; 0 and 1 stay 0).
struct CardCostItem {
    int32_t game_max_ = 0;
    int32_t aa_pay_ = 0;
    std::vector<int32_t> creater_pays_ = std::vector<int32_t>(7, 0);
};

// card_cost_dn: the price when the creator pays, and when every player pays by
// player count (entries 1 to 7; 0 stays 0).
struct CardCostItemDN {
    int32_t game_max_ = 0;
    int32_t creater_pay_ = 0;
    std::vector<int32_t> aa_pays_ = std::vector<int32_t>(8, 0);
};

class CardCfgReader : public Singleton<CardCfgReader> {
public:
    typedef std::map<int32_t, CardCostItem> CardCost;
    typedef std::map<int32_t, CardCostItemDN> CardCostDN;

    CardCfgReader() = default;

    // Reads card_cost, then card_cost_dn. Throws std::invalid_argument
    // "ASSERT(card_cost == nullptr)" when card_cost is missing (nothing
    // changes); card_cost, or a present card_cost_dn, without entries ends the
    // process.
    void LoadCfg(Configure& cfg);
    // card_cost_dn; a file without it leaves the table as it was.
    void LoadCfgDN(Configure& cfg);

    // The price of a room of game_max games; 0 when there is none.
    int32_t GetCardCost(int32_t game_max, bool cost_aa, int32_t player_count, int32_t game_id) const;
    const CardCost& GetCardCfg() const { return card_cost_; }
    const CardCostDN& GetCardCfgDN() const { return card_cost_dn_; }

private:
    CardCost card_cost_;
    CardCostDN card_cost_dn_;
};
