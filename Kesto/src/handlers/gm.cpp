// A GM's text commands (311: "load cfg", a player's country, the hand
// export) and the web back end's JSON commands (315).
#include <glog/logging.h>
#include <json/json.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommandRegistry.h"
#include "ConfigMgr.h"
#include "DataLayer.h"
#include "GwConnector.h"
#include "HallEngine.h"
#include "HallTopics.h"
#include "Players.h"
#include "RedisWrapper.h"
#include "UserRight.h"
#include "dezhou.pb.h"
#include "trans.h"

// Runs maintenance commands that arrive as text or as JSON. A text command passes a rights check
// unless it came through the gateway itself, is matched against the known forms one after another,
// and is answered with 0 or -1; a sender who fails the check gets no answer. The hand export reads
// stored hands, parses each replay, has the Get helpers flatten it into text columns and inserts
// it as a row. The JSON path knows a single command, which pushes a player's stored user type to
// him, and sends no answer of its own.
void RegisterGmCommands(CommandRegistry& r) {
    // Among the clients the handler admits only a server manager.
    r.Add(proto::ReqGmCmd, &HallEngine::OnGmCmd, kFromClientsAndGateway);  // 311
    r.Add(proto::ReqPhpCmd, &HallEngine::OnPhpCmd, kFromGateway);          // 315
}

namespace {

// Spelled out rather than left to isspace, whose result depends on the locale and which is
// undefined for negative char values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a command text item by item, each item owning what it read.
class CommandText {
public:
    explicit CommandText(const std::string& text) : text_(text) {}

    // The word, right here.
    bool Word(const char* word) {
        // No blank is required after the word, so "load_game_log5 6" reads as 5 and 6.
        const std::size_t n = std::strlen(word);
        if (text_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }
    // Any run of white space, none included.
    void Blanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    // An optionally signed decimal number after white space; false when there
    // is none or it does not fit an int.
    bool Int(int* value) {
        Blanks();
        // The scan runs on a local end; pos_ moves past the number only once it is known to be
        // good.
        std::size_t end = pos_;
        if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
        const std::size_t digits = end;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
        if (end == digits) return false;
        // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
        // number.
        errno = 0;
        const long long v = std::strtoll(text_.substr(pos_, end - pos_).c_str(), nullptr, 10);
        // ERANGE covers what does not fit 64 bits, the comparisons what does not fit an int, such
        // as 2147483648.
        if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
        *value = static_cast<int>(v);
        pos_ = end;
        return true;
    }
    // The next run of characters without white space, of any length.
    bool Token(std::string* token) {
        Blanks();
        std::size_t end = pos_;
        while (end < text_.size() && !IsBlank(text_[end])) ++end;
        if (end == pos_) return false;
        token->assign(text_, pos_, end - pos_);
        pos_ = end;
        return true;
    }

private:
    // A reference, not a copy: the text must outlive the reader.
    const std::string& text_;
    std::size_t pos_ = 0;
};

// "parent_country %d %s"
bool ParseCountry(const std::string& text, int* mid, std::string* country) {
    CommandText t(text);
    if (!t.Word("parent_country")) return false;
    t.Blanks();
    if (!t.Int(mid)) return false;
    t.Blanks();
    // What follows the token is not looked at: "parent_country 1001 CN x" gives 1001 and "CN".
    return t.Token(country);
}

// "load_game_log %d %d"
bool ParseGameLog(const std::string& text, int* game_id, int* player_count) {
    CommandText t(text);
    if (!t.Word("load_game_log")) return false;
    t.Blanks();
    if (!t.Int(game_id)) return false;
    t.Blanks();
    return t.Int(player_count);
}

// Joins a piece on with sep, never leading nor doubled.
void Append(std::string* text, const std::string& piece, char sep) {
    // An empty piece brings no separator either: "a", "" and "b" joined with '_' give "a_b".
    if (piece.empty()) return;
    if (!text->empty()) text->push_back(sep);
    text->append(piece);
}

// A number text of the play type, cut to one decimal.
std::string Tenths(const std::string& text) { return decimal_double(Trans::STOF(text)).str(1); }

// Sets the player's country in MySQL and Redis: 0, or -1 when a write failed.
int SetParentCountry(const std::string& text, int mid, const std::string& country) {
    // Only a negative result is a failure; with 0 rows changed the country is still written to
    // Redis. MySQL goes first, so when it fails Redis keeps its old value, while a failure in
    // Redis leaves the new country in MySQL and returns -1.
    const int rows = DataLayer::getInstance()->UpdatePlayerParentCountry(mid, country);
    if (rows < 0) {
        LOG(ERROR) << "(ERROR) OnGmCmd|" << text << ",country not stored";
        return -1;
    }
    if (CRedisWrapper::getInstance()->set_user_country(mid, country) != 0) {
        LOG(ERROR) << "(ERROR) OnGmCmd|" << text << ",res:" << rows << ",country not set in Redis";
        return -1;
    }
    LOG(INFO) << "(INFO) OnGmCmd|" << text << ",res:" << rows;
    return 0;
}

}  // namespace

void HallEngine::OnGmCmd(int mid, proto::CProtoReqGmCmd* msg) {
    // Depends on curr_src_type_ describing the message being handled now. The check is needed
    // because the command is also registered for clients.
    if (curr_src_type_ != common::emEpType_GateWay) {
        int type = UserRight::emUser_Common;
        // A type that cannot be read refuses the command instead of passing for a common user.
        if (!Players::ReadUserType(mid, &type)) {
            LOG(ERROR) << "(ERROR) OnGmCmd|user type not read, command refused,mid:" << mid;
            return;
        }
        if (!UserRight::HasRight(type, UserRight::emRight_CMD)) {
            LOG(ERROR) << "(ERROR) OnGmCmd|no emUser_ServerMgr,mid:" << mid << ",user_type:" << type;
            return;
        }
    }
    const std::string& text = msg->cmd();
    // Stays -1 when no command matches, so an unknown text is still answered, as a failure.
    int err = -1;
    int id = 0;
    int count = 0;
    std::string word;
    if (text == "load cfg") {
        err = ConfigMgr::getInstance()->Load(true) == 0 ? 0 : -1;
        LOG(INFO) << "(INFO) OnGmCmd|load cfg,mid:" << mid << ",res:" << err;
    } else if (ParseCountry(text, &id, &word)) {
        err = SetParentCountry(text, id, word);
    } else if (ParseGameLog(text, &id, &count)) {
        // A failed ParseCountry may have left a number in id; that does no harm, since
        // ParseGameLog returns true only after writing both values.
        err = HandleLoadGameData(id, count);
    } else {
        LOG(ERROR) << "(ERROR) OnGmCmd|mid:" << mid << ",cmd:" << text;
    }
    proto::CProtoRspGmCmd rsp;
    rsp.set_err(err);
    GwConnector::getInstance()->SendToClient(mid, proto::RspGmCmd, &rsp);
}

int HallEngine::HandleLoadGameData(int game_id, int player_count) {
    if (game_id != proto::emPlayType_DeZhou && game_id != proto::emPlayType_OMaHa) return -1;
    // A bulk export: statements that may run long, and no player waits on them.
    const DataLayer::OwnWork bulk;
    // Each player's id stands in mids as seven characters.
    std::vector<DataLayer::HandRow> hands;
    DataLayer* db = DataLayer::getInstance();
    // For 6 players the length passed is 42. This only narrows the hands by the stored text; the
    // parsed replay decides below.
    if (!db->QueryExportHands(play_log_db_, game_id, 7 * player_count, &hands)) {
        LOG(ERROR) << "(ERROR) HandleLoadGameData|hands not read,game_id:" << game_id
                   << ",player_count:" << player_count;
        return -1;
    }
    std::size_t exported = 0;
    std::size_t failed = 0;
    for (const DataLayer::HandRow& hand : hands) {
        proto_dezhou::CProtoRspReplayDZ replay;
        // A damaged record gives what could be read of it.
        replay.ParsePartialFromString(hand.data);
        // A hand skipped here is neither exported nor failed, so the two counts in the log may add
        // up to less than hands.
        if (replay.m_userinfo_size() != player_count) continue;
        const int rows =
            db->InsertHandSteps(GetRoomCfgKey(replay.m_playtype(), player_count), replay.m_zhuang(),
                                GetHoldCards(replay), GetCenterCards(replay), GetSeatSteps(replay));
        // One failed insert does not stop the export; it is counted, and the next hand follows.
        if (rows < 1) {
            LOG(ERROR) << "(ERROR) HandleLoadGameData|hand not exported,id:" << hand.id;
            ++failed;
            continue;
        }
        ++exported;
    }
    LOG(INFO) << "(INFO) HandleLoadGameData|game_id:" << game_id << ",player_count:" << player_count
              << ",hands:" << hands.size() << ",exported:" << exported << ",failed:" << failed;
    // One failed hand is enough for -1, even when others were exported; no matching hand at all
    // gives 0.
    return failed == 0 ? 0 : -1;
}

// Four parts joined by underscores: game id, players, small blind, base score. The order and the
// one-decimal form are part of the key, so a change to either no longer matches rows exported
// before.
std::string HallEngine::GetRoomCfgKey(const proto::CProtoPlayType& play_type, int player_count) {
    const proto::CProtoCommonOption& comm = play_type.m_comm();
    const int game_id = comm.m_gameid();
    const bool holdem = game_id == proto::emPlayType_DeZhou || game_id == proto::emPlayType_OMaHa;
    // Both games keep their small blind in the m_dezhou options. Other games go through Tenths
    // with an empty text, so the key keeps its four parts.
    const std::string small_blind = holdem ? Tenths(play_type.m_dezhou().m_small_blind()) : Tenths("");
    // A count below 1 falls back on the number of players set for the room.
    const int players = player_count >= 1 ? player_count : comm.m_playercount();
    return Trans::ITOS(game_id) + "_" + Trans::ITOS(players) + "_" + small_blind + "_" +
           Tenths(comm.m_basescore());
}

std::string HallEngine::GetHoldCards(const proto_dezhou::CProtoRspReplayDZ& replay) {
    std::string all;
    for (const proto::CProtoUserInfo& user : replay.m_userinfo()) {
        std::string cards;
        for (const std::string& card : user.m_pokerlist()) Append(&cards, card, '_');
        // Cards are joined by '_' within a player and by ',' between players: "a_b,c_d". A player
        // without cards adds nothing, so a position in the text is not a seat number.
        Append(&all, cards, ',');
    }
    return all;
}

std::string HallEngine::GetCenterCards(const proto_dezhou::CProtoRspReplayDZ& replay) {
    if (replay.m_oper_size() == 0) return std::string();
    // The first step is the fallback when no step is of type emCenterCard.
    const proto_dezhou::CProtoStepsInfoDZ* step = &replay.m_oper(0);
    for (const proto_dezhou::CProtoStepsInfoDZ& s : replay.m_oper()) {
        // There is no break on purpose of the result: with several such steps the last one
        // supplies the cards.
        if (s.m_opttype() == proto_dezhou::CProtoStepsInfoDZ::emCenterCard) step = &s;
    }
    std::string cards;
    for (const proto_dezhou::CProtoBestCard& card : step->m_startcards().m_centercard()) {
        Append(&cards, card.m_card(), '_');
    }
    return cards;
}

std::string HallEngine::GetSeatSteps(const proto_dezhou::CProtoRspReplayDZ& replay) {
    std::string steps;
    for (const proto_dezhou::CProtoStepsInfoDZ& s : replay.m_oper()) {
        switch (s.m_opttype()) {
            case proto_dezhou::CProtoStepsInfoDZ::emDoubleStoC:
            case proto_dezhou::CProtoStepsInfoDZ::emGiveUpStoC:
            case proto_dezhou::CProtoStepsInfoDZ::emFlowStoC:
            case proto_dezhou::CProtoStepsInfoDZ::em_Sb:
            case proto_dezhou::CProtoStepsInfoDZ::em_Bb:
                // Only steps of the five kinds above with a seat number over 0 are kept. Seat 3
                // with type number n becomes "3_n", so renumbering the enum would change the
                // meaning of exported text.
                if (s.m_seatidx() > 0)
                    Append(&steps, Trans::ITOS(s.m_seatidx()) + "_" + Trans::ITOS(s.m_opttype()), ',');
                break;
            default:
                break;
        }
    }
    return steps;
}

void HallEngine::OnPhpCmd(int mid, proto::CProtoReqPhpCmd* msg) {
    const std::string& text = msg->cmd();
    LOG(INFO) << "(INFO) OnPhpCmd|recv phpcmd:" << text;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value val;
    std::string why;
    // On failure why holds the parser's own message, and val is not used.
    if (!reader->parse(text.data(), text.data() + text.size(), &val, &why)) {
        LOG(ERROR) << "(ERROR) OnPhpCmd|!reader.parse(blinds, val)," << why;
        return;
    }
    // The Json accessors throw when a value has the wrong type, such as a word for mid; without
    // the catch below, one malformed command would leave the handler as an exception.
    try {
        if (val["cmd"].asString() != "update_usertype") return;
        // The player concerned is named in the JSON; the mid of the message plays no part.
        const int target = val["mid"].asInt();
        int type = UserRight::emUser_Common;
        if (!Players::ReadUserType(target, &type)) {
            // Pushing the rights of a type not read would show wrong ones.
            LOG(ERROR) << "(ERROR) OnPhpCmd|user type not read, nothing pushed,mid:" << target;
            return;
        }
        // The type pushed is the one just read, not one taken from the command.
        Players::SyncUserData(target, type);
    } catch (const std::exception& e) {
        LOG(ERROR) << "(ERROR) OnPhpCmd|php cmd json error:" << text;
        LOG(ERROR) << "(ERROR) OnPhpCmd|" << e.what();
    }
    (void)mid;
}
