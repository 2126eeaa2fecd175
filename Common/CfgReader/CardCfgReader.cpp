/*
 * Builds two price tables from the configuration, keyed by a room's number of games, and answers
 * price queries from them. LoadCfg fills a local map, puts it in use only when it is complete, and
 * then hands over to LoadCfgDN for the second, optional table. GetCardCost picks the table by game
 * id, the row by number of games and the column by who pays and how many play; a combination
 * without a price costs 0.
 */
#include "CfgReader/CardCfgReader.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "CfgReader/CfgRead.h"
#include "brenlox2/configure.h"
#include "helper.h"

namespace {

// A price attribute that the file does not give counts 0, with an error line.
int32_t Price(const TiXmlElement* entry, const char* element, int index, const char* attribute,
              const char* function, bool optional = false) {
    int32_t value = 0;
    // EntryInt returns false only for an absent attribute, so a price that is present but has no
    // digits becomes 0 without a log line.
    if (!cfgread::EntryInt(entry, attribute, value) && !optional)
        LOG(ERROR) << "(ERROR) " << function << "|" << element << "[" << index << "] without " << attribute;
    return value;
}

std::string ListText(const std::vector<int32_t>& values) {
    std::ostringstream out;
    out << std::vector<int>(values.begin(), values.end());
    return out.str();
}

bool UsesDNTable(int32_t game_id) {
    // These games are charged from card_cost_dn, which is laid out the other way round: the
    // creator's price is flat and the shared price depends on the player count.
    return game_id == 8 || game_id == 9 || game_id == 10 || game_id == 21 || game_id == 22 || game_id == 23;
}

}  // namespace

void CardCfgReader::LoadCfg(Configure& cfg) {
    const TiXmlElement* card_cost = cfg.GetElement("card_cost");
    if (card_cost == nullptr) throw std::invalid_argument("ASSERT(card_cost == nullptr)");

    CardCost table;
    cfgread::ForEachEntry(card_cost, [&](const TiXmlElement* entry, int index) {
        CardCostItem item;
        item.game_max_ = Price(entry, "card_cost", index, "game_max", "LoadCfg");
        item.aa_pay_ = Price(entry, "card_cost", index, "aa_pay", "LoadCfg");
        item.creater_pays_[2] = Price(entry, "card_cost", index, "creater_pay_2", "LoadCfg");
        item.creater_pays_[3] = Price(entry, "card_cost", index, "creater_pay_3", "LoadCfg");
        item.creater_pays_[4] = Price(entry, "card_cost", index, "creater_pay_4", "LoadCfg");
        // The last two prices may be left out without an error line; such a room then costs its
        // creator 0 with five or six players.
        item.creater_pays_[5] = Price(entry, "card_cost", index, "creater_pay_5", "LoadCfg", true);
        item.creater_pays_[6] = Price(entry, "card_cost", index, "creater_pay_6", "LoadCfg", true);
        LOG(ERROR) << "(ERROR) LoadCfg|game_max:" << item.game_max_ << ",aa_pay_:" << item.aa_pay_
                   << "data.creater_pays_:" << ListText(item.creater_pays_);
        // A later entry with the same game_max replaces the earlier one, and an entry without
        // game_max ends up under key 0.
        table[item.game_max_] = item;
    });
    // LOG(FATAL) ends the process, so an empty table does not reach the member below.
    if (table.empty()) LOG(FATAL) << "Check failed: card_cost_.empty() == false ";
    card_cost_ = std::move(table);

    LoadCfgDN(cfg);
}

void CardCfgReader::LoadCfgDN(Configure& cfg) {
    const TiXmlElement* card_cost_dn = cfg.GetElement("card_cost_dn");
    if (card_cost_dn == nullptr) return;

    CardCostDN table;
    cfgread::ForEachEntry(card_cost_dn, [&](const TiXmlElement* entry, int index) {
        CardCostItemDN item;
        item.game_max_ = Price(entry, "card_cost_dn", index, "game_max", "LoadCfgDN");
        item.creater_pay_ = Price(entry, "card_cost_dn", index, "creat_pay", "LoadCfgDN");
        // Reads aa_pay_1 to aa_pay_7 into the slots of the same number. The loop bound, the eight
        // slots of aa_pays_ and the range test in GetCardCost have to change together.
        for (int count = 1; count <= 7; ++count) {
            std::string attribute = "aa_pay_" + std::to_string(count);
            item.aa_pays_[count] = Price(entry, "card_cost_dn", index, attribute.c_str(), "LoadCfgDN");
        }
        LOG(ERROR) << "(ERROR) LoadCfgDN|game_max_dn:" << item.game_max_
                   << ",creat_pay_dn:" << item.creater_pay_ << "data.aa_pays_dn:" << ListText(item.aa_pays_);
        table[item.game_max_] = item;
    });
    if (table.empty()) LOG(FATAL) << "Check failed: card_cost_dn_.empty() == false ";
    card_cost_dn_ = std::move(table);
}

int32_t CardCfgReader::GetCardCost(int32_t game_max, bool cost_aa, int32_t player_count,
                                   int32_t game_id) const {
    // Game 8 charges an empty room as if one player were in it, so a shared price comes from
    // aa_pays_[1]. The other games of that table get 0 for a count of 0.
    if (game_id == 8 && player_count == 0) player_count = 1;
    if (UsesDNTable(game_id)) {
        auto it = card_cost_dn_.find(game_max);
        if (it == card_cost_dn_.end()) return 0;
        if (!cost_aa) return it->second.creater_pay_;
        return player_count >= 1 && player_count <= 7 ? it->second.aa_pays_[player_count] : 0;
    }
    auto it = card_cost_.find(game_max);
    if (it == card_cost_.end()) return 0;
    if (cost_aa) return it->second.aa_pay_;
    // The range test also guards the vector index: creater_pays_ has seven slots, of which 2 to 6
    // hold prices.
    return player_count >= 2 && player_count <= 6 ? it->second.creater_pays_[player_count] : 0;
}
