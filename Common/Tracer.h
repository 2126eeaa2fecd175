#pragma once
// The hall's client of the logger server: SQL statements (command 3001) and
// forwarded messages, each through the first gateway link that takes it. The
// logger server answers nothing. What cannot be sent while no gateway link is
// up is held, in order and bounded, and sent when a link is back; past the
// bound newer frames are dropped, with an ERROR line per run of drops. While
// the gateway connector's hold is on (GwConnector::Held), every send is kept
// there instead, and made as it would have been once the hold is released.
#include <brenlox2/singleton.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class Tracer : public Singleton<Tracer, DefaultBuilder<Tracer> > {
public:
    // The `type` column of the card_log and gold_log rows. Stored rows carry
    // these numbers: never renumber.
    enum emCardLogType {
        emRecharge = 1,
        emTransfer = 2,
        emCreateCost = 3,
        emCreateReturn = 4,
        emShareAward = 5,
        emThirdPay = 6,
        emHideRecord = 7,
        emDelayTime = 8,
        emShowCardCost = 9,
        emPermCost = 12,
        emChatCost = 13,
        emChangeNikeCost = 14,
        emGameWin = 15,
        emCarryCost = 16,
        emRecordCost = 17,
        emReturnGold = 18,
        emInsurance = 19,
        emCreateClubCost = 20,
        emBindAgent = 21,
        emProxyTran = 24,
        emSrcPriTran = 25,
        emDstPriTran = 26,
        emOfficalTran = 27,
        emFundToGold = 28,
        emFundToRegMTT = 40,
        emFundToReBuyMTTGold = 41,
        emFundToAddBuyMTTGold = 42,
        emFundToRegSNG = 43,
        emFundToReBuySNGGold = 44,
        emFundToAddBuySNGGold = 45,
        emFundToMTTReward = 46,
        emOffiPriConFund = 50,
        emTaskAddGold = 51,
        emGiftGivingCost = 52,
        emReturnCollapseFund = 53,
        emTaskAddFund = 54,
        // A former member's fund, kept in former_member_fund for settling.
        emFundKept = 55,
        emHundredBetting = 60,
        emHundredSysGain = 61,
        emHundredStoChange = 62,
        emHundredPriChnage = 63,
        emHundredPrizePoolReward = 64,
        emLotteryBetting = 65,
        emLotterySysPay = 66,
        emLotterySysGain = 67,
        emLotteryPlayGain = 68,
    };

    // Bytes of a statement quoted in the log line of a statement not sent.
    static const std::size_t kLoggedHeadBytes = 200;

    // Sends one complete SQL statement (its outside text already escaped).
    void WriteLog(const std::string& sql);
    // Sends a message under its own command; null sends an empty body.
    void SendMsgToLogger(int cmd, const google::protobuf::Message* msg);

    // Bytes of frame bodies held while no link is up; 0 holds nothing.
    void SetHoldLimit(std::size_t bytes) { hold_limit_ = bytes; }
    // Sends what is held, in order, as far as a link takes it: call when a
    // gateway link comes up.
    void SendHeld();
    std::size_t HeldCount() const { return held_.size(); }

private:
    struct Held {
        int cmd;
        std::string body;
    };
    // Sends the frame, or holds it behind those held before.
    void SendOrHold(int cmd, const std::string& body, const std::string& what);
    bool Send(int cmd, const std::string& body);

    std::deque<Held> held_;
    std::size_t held_bytes_ = 0;
    std::size_t hold_limit_ = 4096 * 1024;
    // Frames dropped since the bound was reached, not yet reported.
    std::size_t dropped_ = 0;
};
