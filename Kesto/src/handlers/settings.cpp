// A player's own social data: his remarks on other players, his head image,
// sex and signature, his nickname, and the nicknames and head images of
// other players.
#include <glog/logging.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Tracer.h"
#include "Wallet.h"
#include "brenlox2/log_throttle.h"
#include "helper.h"

// Answers clients' requests on a player's social data. A handler does its reads and writes through
// DataLayer for the requesting mid, reduces the outcome to one err code and sends one reply to the
// same player. Requests that write are registered with Add, the others with AddReadOnly. Texts
// bound for a column are measured before the write, and replies that may outgrow a frame are
// shortened. The nickname change alone answers through a callback, because its steps run in order
// across wallet calls: charge, rename, and the charge given back if the rename fails.
void RegisterSettingsCommands(CommandRegistry& r) {
    r.AddReadOnly(proto::ReqRemarkNum, &HallEngine::OnReqRemarkNum, kFromClients);                     // 1360
    r.Add(proto::ReqDeleteRemark, &HallEngine::OnReqDeleteRemark, kFromClients);                       // 1362
    r.Add(proto::ReqEditRemark, &HallEngine::OnReqEditRemark, kFromClients);                           // 1364
    r.AddReadOnly(proto::ReqRemarkList, &HallEngine::OnReqRemarkList, kFromClients);                   // 1366
    r.Add(proto::ReqPersonalInfoSetting, &HallEngine::OnReqPersonalInfoSetting, kFromClients);         // 1373
    r.AddReadOnly(proto::ReqGetPersonalNikeSettingCost, &HallEngine::OnReqGetPersonalNikeSettingCost,  // 1375
                  kFromClients);
    r.Add(proto::ReqPersonalNikeSetting, &HallEngine::OnReqPersonalNikeSetting, kFromClients);        // 1377
    r.AddReadOnly(proto::ReqMemberHeadImageUrl, &HallEngine::OnGetMemberHeadImageUrl, kFromClients);  // 1394
}

namespace {

// One code stands for a failed read or write, a text that does not fit and an edit or delete that
// changed nothing, so the client cannot tell these apart.
const int kFailed = proto::ERROR_PHP_DB_ERROR;

// Whether an outside text fits its column whole. A longer text, or one that
// is not UTF-8, is refused: MySQL would cut it or fail on it.
bool FitsColumn(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    // The limit counts characters, not bytes: ten characters of three bytes each count as 10, not
    // 30. The count is looked at only after Utf8Length has accepted the text.
    return Utf8Length(text, &chars) && chars <= max_chars;
}

// Whether a line about one player's request may be written now: a client
// that repeats a request must not fill the log.
bool MayLog(brenlox2::LogThrottle& throttle, std::string* tail) {
    int64_t suppressed = 0;
    // A refusal leaves the tail untouched, so callers use it only after true. With 3 lines held
    // back it reads " (3 more not logged)", with none it is empty. Each caller keeps its own
    // static throttle, shared by all players, so one kind of line does not use up another's
    // allowance.
    if (!throttle.Allow(&suppressed)) return false;
    *tail = suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : std::string();
    return true;
}

}  // namespace

// ---- remarks

void HallEngine::OnReqRemarkNum(int mid, proto::CProtoReqRemarkNum* /*msg*/) {
    DataLayer* dl = DataLayer::getInstance();
    int64_t count = 0;
    int level = 0;
    int err = proto::ERROR_OK;
    int max_num = 0;
    // The level is read only once the count is known. The count needs kRow, while for the level
    // only kFailed is an error: without a row, the lookup below goes on with whatever level holds,
    // which starts at 0.
    if (dl->CountRemarks(mid, &count) != DataLayer::Found::kRow ||
        // NOLINTNEXTLINE(bugprone-branch-clone): a failed read and an unknown level fail alike
        dl->QueryVipLevel(mid, &level) == DataLayer::Found::kFailed) {
        err = kFailed;
    } else if (std::optional<vip_cfg> vip = ConfigMgr::getInstance()->GetVipCfg(level)) {
        // Reported only: nothing refuses a remark beyond it.
        max_num = vip->remark_limit;
    } else {
        err = kFailed;
    }
    proto::CProtoRspRemarkNum rsp;
    rsp.set_err(err);
    // When only the level or its configuration fails, the count already read still goes out,
    // beside the error and a max_num of 0.
    rsp.set_cur_num(static_cast<int32_t>(count));
    rsp.set_max_num(max_num);
    SendToClient(proto::RspRemarkNum, mid, &rsp);
}

void HallEngine::OnReqDeleteRemark(int mid, proto::CProtoReqDeleteRemark* msg) {
    proto::CProtoRspDeleteRemark rsp;
    // A result of 0 is answered as a failure, just like a negative one.
    rsp.set_err(DataLayer::getInstance()->DeleteRemark(mid, msg->dst_mid()) >= 1 ? proto::ERROR_OK : kFailed);
    SendToClient(proto::RspDeleteRemark, mid, &rsp);
}

void HallEngine::OnReqEditRemark(int mid, proto::CProtoReqEditRemark* msg) {
    // Failure is the default. Both texts are measured before the one update, so a second text that
    // is too long also keeps the first from being written.
    int err = kFailed;
    // Only an existing remark is edited, and only a change counts.
    if (FitsColumn(msg->remarks(), DataLayer::kRemarkChars) &&
        FitsColumn(msg->play_mark(), DataLayer::kRemarkChars) &&
        DataLayer::getInstance()->UpdateRemark(mid, msg->dst_mid(), msg->remarks(), msg->play_mark()) >= 1) {
        err = proto::ERROR_OK;
    }
    proto::CProtoRspEditRemark rsp;
    rsp.set_err(err);
    // Both texts go out empty whatever the outcome. The reply echoes nothing, so it needs no frame
    // check.
    rsp.set_remarks("");
    rsp.set_play_mark("");
    SendToClient(proto::RspEditRemark, mid, &rsp);
}

void HallEngine::OnReqRemarkList(int mid, proto::CProtoReqRemarkList* /*msg*/) {
    proto::CProtoRspRemarkList rsp;
    std::vector<DataLayer::RemarkRow> rows;
    if (!DataLayer::getInstance()->QueryRemarks(mid, &rows)) {
        rsp.set_err(kFailed);
        SendToClient(proto::RspRemarkList, mid, &rsp);
        return;
    }
    rsp.set_err(proto::ERROR_OK);
    // The reply may hold fewer items than there are rows. The callback fills one item from the row
    // of the same index.
    Replies::AddRowsThatFit(rsp, rsp.mutable_item(), rows.size(), "OnReqRemarkList", mid,
                            [&](proto::CProtoRspRemarkList_CProtoItem* item, std::size_t i) {
                                item->set_nick(rows[i].nick);
                                item->set_remark(rows[i].remark);
                                item->set_play_mark(rows[i].play_mark);
                                item->set_head_img(rows[i].head_img);
                                item->set_mid(rows[i].dst_mid);
                            });
    SendToClient(proto::RspRemarkList, mid, &rsp);
}

// ---- personal settings and the nickname

void HallEngine::OnReqPersonalInfoSetting(int mid, proto::CProtoReqPersonalInfoSetting* msg) {
    int err = proto::ERROR_OK;
    // A text that does not fit stops the write of all three values. Unlike the remark edit, a
    // result of 0 is a success here: saving settings that are already stored is no error.
    if (!FitsColumn(msg->head_img(), DataLayer::kHeadImageChars) ||
        !FitsColumn(msg->personal_sign(), DataLayer::kSignChars) ||
        DataLayer::getInstance()->UpdatePersonalInfo(mid, msg->head_img(), msg->sex(), msg->personal_sign()) <
            0) {
        err = kFailed;
    }
    proto::CProtoRspPersonalInfoSetting rsp;
    rsp.set_err(err);
    // These are the requested values, not ones read back, and they are sent on failure too: err
    // alone tells whether they were stored.
    rsp.set_head_img(msg->head_img());
    rsp.set_sex(msg->sex());
    rsp.set_personal_sign(msg->personal_sign());
    // A refused request can carry texts of any length: they are echoed when
    // they fit one frame.
    if (!Replies::FitsClientFrame(rsp)) {
        rsp.set_head_img(std::string());
        rsp.set_personal_sign(std::string());
    }
    SendToClient(proto::RspPersonalInfoSetting, mid, &rsp);
}

void HallEngine::OnReqGetPersonalNikeSettingCost(int mid,
                                                 proto::CProtoReqGetPersonalNikeSettingCost* /*msg*/) {
    proto::CProtoRspGetPersonalNikeSettingCost rsp;
    DataLayer::NickState state;
    if (DataLayer::getInstance()->QueryNickState(mid, &state) != DataLayer::Found::kRow) {
        rsp.set_err(kFailed);
        rsp.set_is_first(false);
        rsp.set_cost(0);
        rsp.set_gold(0);
        rsp.set_enable(false);
        SendToClient(proto::RspGetPersonalNikeSettingCost, mid, &rsp);
        return;
    }
    const ConfigMgr* cfg = ConfigMgr::getInstance();
    const int cost = cfg->GetChangeNikeCost();
    const int gold = static_cast<int>(state.cards);
    int err = proto::ERROR_OK;
    // A balance equal to the cost is enough. A lack changes only err: with a cost of 100 and 30
    // cards the reply says ERROR_GOLD_LACK and still carries both numbers.
    if (cost > gold) {
        static brenlox2::LogThrottle lack_log;
        std::string tail;
        if (MayLog(lack_log, &tail)) {
            LOG(ERROR) << "(ERROR) OnReqGetPersonalNikeSettingCost|cost:" << cost << ",gold:" << gold
                       << ",mid:" << mid << tail;
        }
        err = proto::ERROR_GOLD_LACK;
    }
    rsp.set_err(err);
    // The same test on changed makes the change free in ChangeNickname, and the flag sent as
    // enable is the one that method refuses on when it is 0.
    rsp.set_is_first(state.changed == 0);
    rsp.set_cost(cost);
    rsp.set_gold(gold);
    rsp.set_enable(cfg->GetChangeNikeFlag() != 0);
    SendToClient(proto::RspGetPersonalNikeSettingCost, mid, &rsp);
}

// Every path reports its result through done, either before this method returns or later from the
// wallet's callback. A caller must therefore not hand over a done that refers to its own locals.
// The checks that need no database come first.
void HallEngine::ChangeNickname(int mid, const std::string& nick, const std::function<void(int)>& done) {
    const ConfigMgr* cfg = ConfigMgr::getInstance();
    if (cfg->GetChangeNikeFlag() == 0) return done(proto::EROOR_NO_PERMISSION);
    if (!FitsColumn(nick, DataLayer::kNickChars)) return done(kFailed);
    DataLayer::NickState state;
    if (DataLayer::getInstance()->QueryNickState(mid, &state) != DataLayer::Found::kRow) return done(kFailed);
    // Checked ahead of the charge, so nobody pays for the name he already has.
    if (nick == state.nick) return done(proto::ERROR_SETTINE_SAMEINFO);

    // UpdateNickname gets this value as it was read before the charge, not a fresh one.
    const int changed = state.changed;
    // Writes the name once the charge (if any) is known to have applied.
    auto rename = [mid, nick, changed, done](int cost, const std::string& event_id) {
        // Only a result of exactly 1 means the name was written. The lambda holds copies of all it
        // uses, since it may run after ChangeNickname has returned.
        if (DataLayer::getInstance()->UpdateNickname(mid, nick, changed) == 1) return done(proto::ERROR_OK);
        done(kFailed);
        // The player has his answer by now and does not wait for the wallet. A cost of 0 means
        // nothing was taken, as on the free change, so there is nothing to give back.
        if (cost == 0) return;
        // The name stays: the charge goes back, under the same event.
        Wallet::ChangeCardCount(mid, cost, Tracer::emChangeNikeCost, event_id, true,
                                [mid, cost, event_id](Wallet::CardChange outcome, int) {
                                    // The outcome is only logged, because done has already been
                                    // called and a second call would send a second reply.
                                    if (outcome == Wallet::CardChange::kApplied) return;
                                    LOG(ERROR) << "(ERROR) ChangeNickname|mid:" << mid
                                               << ",nickname not changed and its charge of " << cost
                                               << " not given back,event_id:" << event_id;
                                });
    };
    // The first change through the hall is free; every later one is charged,
    // before the name changes.
    if (changed == 0) return rename(0, std::string());
    const int cost = cfg->GetChangeNikeCost();
    if (cost < 0) {
        // A charge below 0 would hand out diamonds.
        LOG(ERROR) << "(ERROR) ChangeNickname|change_cost:" << cost << " is below 0,mid:" << mid;
        return done(kFailed);
    }
    // An early answer from the row read above; whether the charge really applied is known only
    // from the wallet's outcome below.
    if (state.cards < cost) return done(proto::ERROR_GOLD_LACK);
    // One id covers the charge and its return, so the two can be matched: a cost of 100 is booked
    // as -100 and, if the rename fails, as +100 under the same id.
    const std::string event_id = GenGuid();
    Wallet::ChangeCardCount(mid, -cost, Tracer::emChangeNikeCost, event_id, true,
                            [rename, cost, event_id, done](Wallet::CardChange outcome, int) {
                                // Any outcome but kApplied ends here with the name untouched.
                                // Nothing is given back, since only rename does that, after a
                                // charge that applied.
                                if (outcome != Wallet::CardChange::kApplied) return done(kFailed);
                                rename(cost, event_id);
                            });
}

void HallEngine::OnReqPersonalNikeSetting(int mid, proto::CProtoReqPersonalNikeSetting* msg) {
    const std::string& nick = msg->nike();
    // Capturing nick copies the string although it is a reference into msg, so the callback does
    // not depend on msg when it runs later.
    ChangeNickname(mid, nick, [mid, nick](int err) {
        proto::CProtoRspPersonalNikeSetting rsp;
        rsp.set_err(err);
        rsp.set_nike(nick);
        // The requested name is echoed on failure too, and one refused for its length may be too
        // long for a frame.
        if (!Replies::FitsClientFrame(rsp)) rsp.set_nike(std::string());
        SendToClient(proto::RspPersonalNikeSetting, mid, &rsp);
    });
}

// ---- other players' nicknames and head images

void HallEngine::OnGetMemberHeadImageUrl(int mid, proto::CProtoReqMemberHeadImageUrl* msg) {
    proto::CProtoRspMemberHeadImageUrl rsp;
    const std::vector<int> mids(msg->mids().begin(), msg->mids().end());
    std::map<int, DataLayer::NameAndImage> found;
    if (!DataLayer::getInstance()->QueryNamesAndImages(mids, &found)) {
        rsp.set_err(kFailed);
        SendToClient(proto::RspMemberHeadImageUrl, mid, &rsp);
        return;
    }
    rsp.set_err(proto::ERROR_OK);
    // The asked players with a row, in the order asked.
    std::vector<std::pair<int, const DataLayer::NameAndImage*> > players;
    static brenlox2::LogThrottle missing_log;
    for (int asked : mids) {
        auto it = found.find(asked);
        if (it != found.end()) {
            // The pointer leads into found, which must stay unchanged until the items are filled.
            // A player asked for twice is listed twice.
            players.emplace_back(asked, &it->second);
            continue;
        }
        // A player without a row is left out and err stays ERROR_OK.
        std::string tail;
        if (MayLog(missing_log, &tail)) {
            LOG(ERROR) << "(ERROR) OnGetMemberHeadImageUrl|OnGetMemberHeadImageUrl BD IS ERROR ! %d" << asked
                       << tail;
        }
    }
    Replies::AddRowsThatFit(rsp, rsp.mutable_items(), players.size(), "OnGetMemberHeadImageUrl", mid,
                            [&](proto::CProtoRspMemberHeadImageUrl_CProtoItem* item, std::size_t i) {
                                item->set_name(players[i].second->nick);
                                // The client needs the mid to match items to its request, as
                                // positions shift: asked for 5, 6 and 7 with no row for 6, it gets
                                // 5 and 7.
                                item->set_mid(players[i].first);
                                item->set_imgurl(players[i].second->head_img);
                            });
    SendToClient(proto::RspMemberHeadImageUrl, mid, &rsp);
}
