// A player's statistics over the last days (1146): the daily hold'em rows,
// the big-pineapple results and the hundred-table desks of the asked-for
// player, with the requester's VIP privilege and the target's hide switch.
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "RecordSupport.h"
#include "StoredRecords.h"

void RegisterStatisticsCommands(CommandRegistry& r) {
    r.AddReadOnly(proto::ReqPlayerStat, &HallEngine::OnReqPlayerStat, kFromClients);  // 1146
}

namespace {

typedef DataLayer::Found Found;

// The ordinary rooms of the hundred-player table.
const int kHundredRoomType = 0;

// part in percent of whole, rounded half away from zero; 0 without a whole.
int32_t Rate(int64_t part, int64_t whole) {
    if (whole == 0) return 0;
    const double rate = std::round(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    return ClampInt32(static_cast<int64_t>(rate));
}

// A decimal figure: floored to tenths and written without exponent and
// without a trailing ".0" (12.5, 40, 0). The nudge keeps a tenth stored a
// little too small (2.3 as 2.2999...) whole.
std::string FigureText(double value) {
    const double tenths = std::floor(value * 10.0 + 1e-6);
    if (!(std::fabs(tenths) < 9.0e18)) return "0";
    const int64_t t = static_cast<int64_t>(tenths);
    if (t == 0) return "0";
    const uint64_t magnitude = t < 0 ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    std::string text = (t < 0 ? "-" : "") + std::to_string(magnitude / 10);
    if (magnitude % 10 != 0) text += "." + std::to_string(magnitude % 10);
    return text;
}

// The big-pineapple results, logged when there are any.
Found GetPlayerstatBigpinea(int tag_mid, int day, DataLayer::GameSums* sums) {
    const Found found = DataLayer::getInstance()->QueryBigpineaSums(tag_mid, day, sums);
    if (found == Found::kRow) {
        LOG(INFO) << "(INFO) GetPlayerstatBigpinea|game_count:" << sums->game_count
                  << " total_score:" << sums->total_score.str(1) << " room_count:" << sums->room_count;
    }
    return found;
}

void FillDetail(const DataLayer::RecordSums& rec, proto::CProtoRspPlayerStat_CProtoItem* item) {
    const int64_t games = rec.game_count;
    auto per_hand = [games](double value) {
        return games > 0 ? FigureText(value / games) : std::string("0");
    };
    item->set_win_count(ClampInt32(rec.win_count));
    item->set_aver_carry(per_hand(rec.bubi.GetValue()));
    fund_type aver_win;
    if (games > 0) {
        // The magnitude is cut, then the sign put back: -50.0 over 3 is -16.6.
        aver_win = fund_type::Truncated(std::fabs(rec.total_score.GetValue()) / games);
        if (!(rec.total_score.GetValue() > decimal_double::EPSILON)) aver_win = -aver_win;
    }
    item->set_aver_win(aver_win.str(1));
    item->set_total_score(rec.total_score.str(1));
    item->set_preflop_active_rate(per_hand(rec.preflop_active_count * 100.0));
    item->set_flop_active_rate(per_hand(rec.flop_active_count * 100.0));
    item->set_turn_active_rate(per_hand(rec.turn_active_count * 100.0));
    item->set_river_active_rate(per_hand(rec.river_active_count * 100.0));
    item->set_fuwu_cost(rec.fuwu_cost.str(1));
}

}  // namespace

void HallEngine::OnReqPlayerStat(int mid, proto::CProtoReqPlayerStat* msg) {
    const int tag_mid = msg->mid();
    DataLayer* data = DataLayer::getInstance();
    DataLayer::RecordSums rec;
    DataLayer::GameSums bigpinea;
    decimal_double hundred_score;
    int hundred_games = 0;
    int hundred_desks = 0;
    bool failed = false;
    // No day at all (0 or less) selects nothing.
    const int day = WindowDays(msg->limit_day());
    if (day >= 0) {
        failed = data->QueryRecordSums(tag_mid, day, &rec) == Found::kFailed ||
                 GetPlayerstatBigpinea(tag_mid, day, &bigpinea) == Found::kFailed ||
                 StoredRecords::ReadHundredDesks(tag_mid, day, hundred_score, hundred_games, hundred_desks,
                                                 kHundredRoomType, nullptr) == Found::kFailed;
    }
    int vip_level = 0;
    bool hide = false;
    failed = failed || data->QueryVipLevel(mid, &vip_level) == Found::kFailed ||
             data->QueryHideFlag(tag_mid, &hide) == Found::kFailed;
    if (failed) {
        // Figures of a failed read would be shown as the player's own.
        SendErrorToClient(mid, proto::ERROR_PHP_DB_ERROR, "ReqPlayerStat");
        return;
    }

    // A VIP level without settings gives no privilege.
    const std::optional<vip_cfg> vip = ConfigMgr::getInstance()->GetVipCfg(vip_level);
    const bool has_privilege = vip && vip->perm == 1;

    const int64_t games = rec.game_count;
    proto::CProtoRspPlayerStat rsp;
    rsp.set_room_count(ClampInt32(rec.room_count + bigpinea.room_count + hundred_desks));
    rsp.set_total_score(((rec.total_score + bigpinea.total_score) + hundred_score).str(1));
    rsp.set_game_count(ClampInt32(games + bigpinea.game_count + hundred_games));
    rsp.set_bet_rate(Rate(rec.bet_count, games));
    rsp.set_preflop_rate(Rate(rec.preflop_count, games));
    rsp.set_all_rate(Rate(rec.allin_win_count, rec.allin_count));
    rsp.set_allin_count(ClampInt32(rec.allin_count));
    rsp.set_bet_win_rate(Rate(rec.bet_win_count, rec.bet_count));
    rsp.set_three_bet_rate(Rate(rec.three_bet_count, games));
    rsp.set_extreme_rate(rec.raise_count > rec.call_count ? 100 : Rate(rec.raise_count, rec.call_count));
    rsp.set_showcard_rate(Rate(rec.show_card_count, games));
    rsp.set_showcard_win_rate(Rate(rec.show_win_count, rec.show_card_count));
    rsp.set_hide(hide);
    rsp.set_has_privilege(has_privilege);
    rsp.set_perm_cost(vip ? vip->perm_cost : 0);
    // The detail goes whatever the privilege: the client shows it by
    // has_privilege and the cost paid through 1152. A player who hides his
    // figures shows them only to himself.
    if (tag_mid == mid || !hide) FillDetail(rec, rsp.mutable_item());
    SendToClient(proto::RspPlayerStat, mid, &rsp);
}
