// Layout of game_client.proto: the messages of logins, rooms, play types,
// room options and table play with their numbers, labels, types and defaults
// (other servers and stored data depend on every one of them), their place in
// the file, and the file as a whole once every group of messages is in.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>

#include "common.pb.h"
#include "game_client.pb.h"
#include "proto_checks.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using wiretest::FieldLayout;

// Checks the compiled descriptors of game_client.proto against a table of expected messages, so
// that a changed number, label, type, default or place fails a test. Each table row names one
// message; two tests walk the table, look the name up in protobuf's generated pool and compare the
// descriptor found with the row, first its fields and then its position. The remaining tests look
// at the file itself: its name, package, enums and leading messages, the registration of its
// types, and total counts with the serialized descriptor size. The completeness check is shared by
// the position test, which falls back to comparing order, and by the totals test, which skips. The
// tests read static descriptors and change only local copies, so they can run in any order.
struct MessageSchema {
    // The non-zero values run from 1 to 261 without gaps, in row order. Protobuf's index() counts
    // from 0, so the test compares with index() + 1: CProtoCard has position 3 and index 2. A
    // message inserted in the middle of the file moves those behind it, and their rows must be
    // raised by one as well. Zero is also the switch that sends a row down the nested branch of
    // the position test.
    int position;  // 1-based place among the file's top-level messages; 0 for nested ones
    // Name relative to the package, with the outer messages joined by dots; the tests put "proto."
    // in front and look up the result. The path is needed because short names repeat: CProtoCard,
    // CProtoBucket.CProtoCard, CSubHistoryRoundPK.CProtoCard and CProtoRspBaoJiaoOpt.CProtoCard
    // are four separate messages, and the one in CSubHistoryRoundPK holds a string and a bool
    // where the others hold two int32 values.
    const char* name;
    // Compared as one exact string, so spacing counts: a field ends with a semicolon and a space,
    // the last one too, and a message without fields is the empty string. Declaration order can
    // differ from number order, as in CProtoRspBroadcastDecision, where 11 stands between 4 and 5.
    // Message and enum types carry their full name with the package, and an enum default is
    // written by its value name, as in =emUserType_None.
    const char* fields;  // "number label type name[ =default]; " in declaration order
};

// clang-format off
const MessageSchema kCoreMessages[] = {
    {1, "action", ""},
    {2, "CProtoClientHead",
     "1 optional int32 route_type; 2 optional int32 game_type; 3 optional int32 room_id; "},
    {3, "CProtoCard",
     "1 required int32 m_color; 2 required int32 m_number; "},
    {4, "CProtoReqLogin",
     "1 required int32 mid; 2 required string token; 3 required int32 time; "
     "4 required proto.CProtoClientVersion m_clientVersion; "},
    {5, "CProtoLoginData",
     "1 required string platform; 2 required string device_id; 3 required string ip; "
     "4 required int32 gender; 5 required string nickname; 6 required string img_url; "
     "7 required string wx_unionid; 8 required int32 mid; "},
    {6, "CProtoRspLogin",
     "1 required int32 m_errorCode; 2 required int32 m_seed; 3 required int32 m_id; "
     "4 optional int32 m_totalPlayNum; 5 optional string m_errorMsg; 6 required bool remain_game; "},
    {7, "CProtoReqServerRegist",
     "1 optional int32 begin_room_id; 2 optional int32 end_room_id; 3 optional int32 game_type; "
     "4 optional int32 start_time; "},
    {8, "CProtoReqQueryRoomInfo",
     "1 required int32 m_room_id; "},
    {9, "CProtoRspQueryRoomInfo",
     "1 required int32 m_errcode; 2 required int32 m_room_id; 3 required bool m_is_aa; "
     "4 required int32 m_diamond; 5 required bool m_is_fix_players =true; "},
    {10, "CProtoReqJoinRoom",
     "1 required int32 desk_id; 2 optional proto.CProtoClientVersion m_clientVersion; "
     "3 optional int32 club_id; "},
    {11, "CProtoRspJoinRoom",
     "1 required int32 m_errorCode; "},
    {12, "CProtoReqUserData",
     "1 required int32 m_id; "},
    {13, "CProtoRspUserData",
     "1 required int32 error_code; 2 repeated int32 m_rights; 3 required int32 m_user_type; "},
    {14, "CProtoLoginServer",
     "1 required int32 m_seed; 2 required int32 m_id; "},
    {15, "CProtoRspLoginServer",
     "1 required string m_buyInfo; 2 required int32 m_gm; 3 required int32 m_id; "
     "4 required string m_nike; 5 required int32 m_exp; 6 required int32 m_sex; "
     "7 required int32 m_face; 8 required int32 m_playerType; 12 optional int32 m_unionId; "
     "13 repeated int32 rights; "},
    {16, "CProtoReqDismissRoom", ""},
    {17, "CProtoRspDismissRoom",
     "1 required int32 err; "},
    {18, "CProtoNotifyDismissRoom",
     "1 required int32 m_type; 2 required int32 m_create_uid; 3 required string m_create_name; "},
    {19, "CProtoNotifyFortune",
     "1 required int32 m_card1; 2 required int32 m_card2; 3 required int32 m_card3; "
     "4 optional int32 m_diamondNum; "},
    {20, "CProtoNotifyClubFund",
     "1 required string m_ClubFund; "},
    {21, "CProtoEnterRoom",
     "1 required int32 state; 2 required int32 desk_id; 3 required int32 play_type; "
     "4 required int32 pos; 5 required int32 max_circle; "},
    {22, "CProtoClientVersion",
     "1 required string update_ver; 2 required string app_ver; 3 required string platform; "},
    {23, "CProtoCommonOption",
     "1 required bool create_for_other =false; 2 required int32 m_roundCount; "
     "3 required bool m_AA =false; 4 required string m_baseScore; 5 required int32 m_playerCount; "
     "6 required int32 m_gameid; 7 optional int32 m_playerRoomMax; 8 optional int32 m_payType; "
     "9 optional int32 m_club_id; 10 optional int32 m_club_type; 11 optional int32 m_cost_rate; "
     "12 optional int32 m_max_cost; 13 optional int32 m_mtt_id =0; "},
    {24, "CProtoKaErTiaoOption",
     "1 optional int32 m_fanMax =4; 2 optional bool m_chaJiao =false; 3 optional bool m_renPao =true; "},
    {25, "CProtoKaXinWuOption",
     "1 optional bool m_havewan =false; 2 optional bool m_duoxiang =false; "
     "3 optional bool m_langqihu =false; 4 optional bool m_chaJiao =false; "
     "5 optional int32 m_fanMax =4; "},
    {26, "CProtoLinCangOption",
     "1 required bool m_hasFeng =true; 2 repeated int32 m_huTypes; 3 required bool m_yingLan; "
     "4 required int32 m_outHuPrio; 5 optional bool m_multiply =false; "},
    {27, "CProtoXueZhanOption",
     "1 optional int32 m_maxfan; 2 optional bool m_duanyaojiu =false; "
     "3 optional bool m_huansanzhang =false; 4 optional bool m_gen =false; "
     "5 optional bool m_calltransfer =false; 6 optional bool m_huapao =false; "
     "7 optional bool m_zimofan =false; 8 optional bool m_menqingpao =false; "},
    {28, "CProtoXiangYunOption",
     "1 optional int32 m_huscoretype; 2 optional bool m_addbasescore =false; "},
    {29, "CProtoShiSanShuiOption",
     "1 optional int32 m_play_type; 2 optional int32 m_times_type; 3 optional int32 m_horse_card; "
     "4 optional int32 m_other_options; "},
    {30, "CProtoZhaJinHuaOption",
     "1 optional int32 m_iMaxRound; 2 optional int32 m_iCompareRound; "
     "3 optional int32 m_iMustMenRound; 4 optional int32 m_iBaoZiXiSend; "
     "5 optional int32 m_iShunJinXiSend; 6 optional int32 m_iAutoGiveUp; "
     "7 optional int32 m_iShowCardRule; 8 optional int32 m_iCompareDouble; "
     "9 optional int32 m_iCanUseGold; "},
    {31, "CProtoDouNiuOption",
     "1 optional int32 m_iZhuanMode; 2 optional int32 m_iDoubleType; 3 optional int32 m_iBlackNum; "
     "4 optional int32 m_iSpecialType; 5 optional int32 m_iLevel; 6 optional int32 m_iFiveX; "
     "7 optional int32 m_iCardTypeDouble; "},
    {32, "CProtoDouDiZhuOption",
     "1 optional int32 m_gametype; 2 optional int32 m_dizhutype; 3 optional bool m_flushcard =false; "
     "4 optional int32 m_beigin_order; 5 optional int32 m_maxfan; 6 optional bool m_tuoguan =false; "
     "7 optional bool m_mingpai =false; 8 optional bool m_double =false; "
     "9 optional bool m_grab_double =false; 10 optional bool m_no_jiao =false; "},
    {33, "CProtoLaoYanCaiOption",
     "1 optional int32 m_dealer_type; 2 optional int32 m_pack_count; 3 optional bool m_mabao =false; "
     "4 optional bool m_tuoguan =false; "},
    {34, "CProtoKoreaHuaPaiOption",
     "1 optional int32 m_bonus_count; 2 optional bool m_timeout =false; "
     "3 optional bool m_go_add =false; 4 optional bool m_add_empty =false; "},
    {35, "CProtoDeZhouOption",
     "1 required string m_room_name; 2 required string m_small_blind; 3 required int32 m_game_time; "
     "4 required float m_min_multiple; 5 required float m_max_multiple; "
     "6 optional bool m_allow_enter =false; 7 optional bool m_insurance; 8 optional bool m_checkGPS; "
     "9 optional bool m_checkIP; 10 optional int32 m_league_id; 11 optional int32 m_think_time =0; "
     "12 optional int32 m_level; 13 optional float m_min_bubi; 14 optional int32 m_gold_type; "
     "15 optional string up_dealer_gold; 16 optional string down_dealer_gold; "
     "17 optional string max_bet_gold; 18 optional int32 dealer_max_game_count; "
     "19 optional int32 interval; 20 optional int32 dealer_interval; 21 optional bool allow_qz =true; "},
    {36, "CProtoPlayType",
     "1 required proto.CProtoCommonOption m_comm; 2 optional proto.CProtoKaErTiaoOption m_kaertiao; "
     "3 optional proto.CProtoKaXinWuOption m_kaxinwu; 4 optional proto.CProtoLinCangOption m_lincang; "
     "5 optional proto.CProtoXueZhanOption m_xuezhan; "
     "6 optional proto.CProtoXiangYunOption m_xiangyun; "
     "7 optional proto.CProtoShiSanShuiOption m_shisanshui; "
     "8 optional proto.CProtoDouDiZhuOption m_doudizhu; "
     "21 optional proto.CProtoZhaJinHuaOption m_zhajinhua; "
     "22 optional proto.CProtoDouNiuOption m_douniu; "
     "23 optional proto.CProtoLaoYanCaiOption m_laoyancai; "
     "24 optional proto.CProtoKoreaHuaPaiOption m_koreahuapai; "
     "25 optional proto.CProtoDeZhouOption m_dezhou; "},
    {37, "CProtoReqCreateCsRoom",
     "6 optional int32 m_robotNum =0; 7 repeated int32 m_cardValue; 8 repeated int32 m_cardValue2; "
     "9 repeated int32 m_cardValue3; 10 repeated int32 m_cardValue4; 11 repeated int32 m_cardGen; "
     "12 repeated int32 m_cardMing; 13 required proto.CProtoPlayType m_playtype; "
     "14 optional proto.CProtoClientVersion m_clientVersion; "},
    {38, "CProtoRspCreateCsRoom",
     "1 required int32 m_errorCode; 2 optional int32 room_id; "
     "3 optional proto.CProtoPlayType m_playtype; 4 optional int32 room_state; "},
    {39, "CProtoReqQuitRoom", ""},
    {40, "CProtoRspQuitRoom",
     "1 required int32 m_errorCode; 2 optional int32 m_win_top_flag; 3 optional int32 m_leaveFlag; "},
    {41, "CProtoNotifyEnterRoom",
     "1 required int32 m_state; 2 required int32 m_deskId; 3 required int32 m_maxCircle; "
     "4 required string m_score; 5 optional int32 m_creater; "
     "6 optional proto.CProtoPlayType m_playtype; 7 optional int32 m_seatno; "
     "8 optional int32 m_sitdown; 9 optional int32 m_time; 10 optional bool m_curline; "
     "11 optional int32 room_state; 12 optional int32 room_use_time; "},
    {42, "CProtoNotifyAddPlayer",
     "1 required int32 m_userId; 2 required string m_nike; 3 required string m_face; "
     "4 required int32 m_sex; 5 required string m_ip; 6 required int32 m_pos; "
     "7 optional string m_score; 8 optional int32 m_sitdown; 9 optional int32 m_applytime; "},
    {43, "CProtoNotifyOtherPlayerToMe",
     "1 required int32 type; 2 repeated proto.CProtoNotifyAddPlayer info; "},
    {44, "CProtoNotifyPlayerResule",
     "1 required int32 create_mid; 2 required string create_name; 3 required int32 agree; "},
    {45, "CProtoNotifyRemovePlayer",
     "1 required int32 type; 2 required int32 mid; "},
    {46, "CProtoBucket",
     "1 optional int32 card_type; 2 optional int32 from_who; 3 optional int32 gang_type; "
     "4 repeated proto.CProtoBucket.CProtoCard m_card; "},
    {0, "CProtoBucket.CProtoCard", "1 required int32 m_color; 2 required int32 m_number; "},
    {47, "CProtoNotifyRoomState",
     "1 required int32 m_state; 2 optional int32 m_pos; 3 required int32 m_dCount; "
     "4 required int32 m_zhuang; 5 repeated int32 m_CardCount; 6 repeated proto.CProtoCard m_myCard; "
     "7 repeated int32 m_score; 8 repeated proto.CProtoNotifyRoomState.CProtoItem seats_data; "
     "9 repeated proto.CProtoCard m_kingCard; 10 repeated proto.CProtoCard ming_cards; "
     "11 optional int32 m_baseScore; 12 required int32 m_room_state; "
     "13 optional bool m_dingqueover =false; 14 repeated string m_mypoker; "},
    {0, "CProtoNotifyRoomState.CProtoCardWithPosition",
     "1 required int32 m_color; 2 required int32 m_number; 3 required int32 m_position; "},
    {0, "CProtoNotifyRoomState.CProtoItem",
     "1 required int32 seatid; 2 required int32 m_score; 3 required int32 m_CardCount; "
     "4 repeated proto.CProtoCard m_oCard; 5 repeated proto.CProtoCard m_aCard; "
     "6 repeated proto.CProtoNotifyRoomState.CProtoCardWithPosition m_mCard; "
     "7 repeated proto.CProtoNotifyRoomState.CProtoCardWithPosition m_pCard; "
     "8 repeated proto.CProtoNotifyRoomState.CProtoCardWithPosition m_eCard; "
     "9 required int32 m_baojiaoStatus; 10 optional proto.CProtoRspBaoJiaoOpt m_baojiaoOpt; "
     "12 optional int32 m_chooseCardCount; "
     "13 repeated proto.CProtoNotifyRoomState.CProtoCardWithPosition m_huCards; "
     "14 repeated proto.CProtoNotifyRoomState.CProtoCardWithPosition m_changeCards; "
     "15 optional int32 m_dingque; 16 repeated proto.CProtoCard m_mingCard; "},
    {48, "CProtoReqReady",
     "1 required int32 m_pos; 2 optional int32 m_ready =1; 3 optional bool b_mingpai =false; "},
    {49, "CProtoRspReady", "1 required int32 m_pos; 2 optional int32 m_ready =1; "},
    {50, "CProtoNotifyOffLineState",
     "1 required int32 m_pos; 2 required string m_ip; 3 required int32 m_flag; "},
    {51, "CProtoNotifyRoundState", "1 required int32 m_curCircle; 2 required int32 m_curMaxCircle; "},
    {52, "CProtoNotifyDingQue", ""},
    {53, "CProtoReqDingQue", "1 required int32 m_dingque; "},
    {54, "CProtoRsqDingQue", "1 required int32 m_seatid; 2 required int32 m_dingque; "},
    {55, "CProtoNotifyDingQueOver", "1 repeated int32 m_dingque; "},
    {56, "CProtoNotifyStartGame", "1 required proto.CProtoNotifyRoomState m_room_state; "},
    {57, "CProtoReqChatMsg",
     "1 required int32 m_type; 2 required int32 m_id; 3 required string m_msg; "
     "4 optional string m_musicUrl; 5 optional int32 m_timeLen; 6 optional string m_localPath; "
     "7 optional int32 cost_type; "},
    {58, "CProtoRspChatMsg",
     "1 required int32 err; 2 required int32 m_type; 3 required int32 m_id; 4 required string m_msg; "
     "5 optional string m_musicUrl; 6 required int32 m_uid; 7 optional int32 m_timeLen; "
     "8 optional string m_localPath; 9 optional int32 cost_type; 10 optional int32 cost_gold; "},
    {59, "CProtoNotifyRoundReport",
     "1 required int32 m_end; 2 required int32 m_result; "
     "3 repeated proto.CProtoNotifyRoundReport.CProtoBird m_bird_infos; "
     "4 repeated proto.CProtoNotifyRoundReport.CProtoItem items; "},
    {0, "CProtoNotifyRoundReport.CProtoBird", "1 required proto.CProtoCard card; 2 required int32 seat_id; "},
    {0, "CProtoNotifyRoundReport.CProtoHuCard", "1 required proto.CProtoCard card; 2 required int32 from; "},
    {0, "CProtoNotifyRoundReport.CProtoItem",
     "1 required int32 m_win; 2 repeated proto.CProtoCard m_hucards; 3 required int32 m_agang; "
     "4 required int32 m_mgang; 5 required int32 m_dgang; 11 required int32 m_bugang; "
     "6 required int32 m_hitcount; 7 repeated int32 m_startHu; 8 repeated int32 m_hu; "
     "9 required int32 m_score; 10 repeated proto.CProtoCard array; 12 required int32 zhongNum; "
     "13 repeated int32 m_huaCardsNum; 14 optional bool m_baoJiao; 15 optional bool m_tingPai; "
     "16 optional int32 m_cont_two; 17 optional int32 m_cont_three; 18 optional int32 m_cont_four; "
     "19 repeated proto.CProtoBucket m_buckets; 20 optional proto.CProtoRspBaoJiaoOpt m_baoJiaoItems; "
     "21 repeated proto.CProtoNotifyRoundReport.CProtoHuCard m_final_hucards; "
     "22 optional int32 m_win_no; 23 optional int32 m_gen_num; "},
    {60, "CProtoNotifyQiShouHu", "1 repeated proto.CProtoNotifyQiShouHu.CProtoItem items; "},
    {0, "CProtoNotifyQiShouHu.CProtoItem", "1 required int32 m_type; 2 repeated proto.CProtoCard m_card; "},
    {61, "CProtoReqQiShouHu", "1 required int32 m_type; 2 repeated proto.CProtoCard m_card; "},
    {62, "CProtoRspQiShouHu",
     "1 required int32 m_type; 2 repeated proto.CProtoCard m_card; 3 required int32 m_pos; "},
    {63, "CProtoNotifyHaiDiLaoYue", "1 required int32 m_pos; "},
    {64, "CProtoReqHaiDiLaoYue", "1 required int32 m_flag; "},
    {65, "CProtoNotifyHaiDiCard", "1 required int32 m_color; 2 required int32 m_number; "},
    {66, "CProtoNotifyFinalReport",
     "1 repeated proto.CProtoNotifyFinalReport.CProtoItem items; 2 optional bool rightway; "},
    {0, "CProtoNotifyFinalReport.CProtoItem",
     "1 required int32 m_pos; 2 required int32 m_bomb; 3 required int32 m_dbomb; "
     "4 required int32 m_gold; 5 required int32 m_dzimo; 6 required int32 m_zimo; "
     "7 required int32 m_dwin; 8 required int32 m_win; 9 required int32 m_agang; "
     "10 required int32 m_mgang; "},
    {67, "CProtoRspLimitFree",
     "1 required bool enable; 2 required int32 game_id; 4 required string desc; "},
    {68, "CProtoNotifyChiPeng", ""},
    {69, "CProtoRspBroadcast", "1 required string m_str; "},
    {70, "CProtoNotifyMyTurnToShow",
     "1 required int32 m_dCount; 2 required int32 m_pos; 3 required int32 m_time; "
     "4 required int32 m_gang; 5 required int32 m_flag; 6 required int32 m_color; "
     "7 required int32 m_number; 8 repeated proto.CProtoNotifyMyTurnToShow.CProtoThinkItem m_think; "
     "9 required bool can_pass; 10 repeated proto.CProtoCard m_recomCards; "
     "11 optional proto.CProtoCard m_peekCard; "},
    {0, "CProtoNotifyMyTurnToShow.CProtoShowStruct", "1 required int32 m_color; 2 required int32 m_number; "},
    {0, "CProtoNotifyMyTurnToShow.CProtoThinkItem",
     "1 required int32 m_type; 2 repeated proto.CProtoNotifyMyTurnToShow.CProtoShowStruct m_cardList; "},
    {71, "CProtoNotifyShowTile",
     "1 required int32 m_type; 2 repeated proto.CProtoNotifyShowTile.CProtoShowStruct m_think; "
     "3 repeated proto.CProtoNotifyShowTile.CProtoShowStruct m_mingcard; "
     "4 repeated proto.CProtoNotifyShowTile.CProtoShowStruct m_tingcard; 5 optional bool m_baoJiao; "},
    {0, "CProtoNotifyShowTile.CProtoShowStruct", "1 required int32 m_color; 2 required int32 m_number; "},
    {72, "CProtoNotifyBroadcastShow",
     "1 required int32 m_errorCode; 2 required int32 m_pos; 3 required int32 m_type; "
     "4 required int32 m_cardCount; "
     "5 repeated proto.CProtoNotifyBroadcastShow.CProtoThinkItem m_think; "
     "6 repeated proto.CProtoNotifyBroadcastShow.CProtoCardAttr m_cardValue; 7 repeated int32 m_hu; "
     "8 optional int32 m_color; 9 optional int32 m_number; "
     "10 repeated proto.CProtoNotifyBroadcastShow.CProtoGangHuaOpt gang_hua_opts; "
     "11 repeated proto.CProtoCard use_ming; "},
    {0, "CProtoNotifyBroadcastShow.CProtoCardAttr", "1 required int32 m_color; 2 required int32 m_number; "},
    {0, "CProtoNotifyBroadcastShow.CProtoThinkItem", "1 required int32 m_color; 2 required int32 m_number; "},
    {0, "CProtoNotifyBroadcastShow.CProtoGangHuaOpt",
     "1 required bool from_ming; 2 required proto.CProtoCard card; 3 required int32 action; "},
    {73, "CProtoNotifyMakeDecisionCS",
     "1 required int32 m_flag; 2 required int32 m_time; 3 optional int32 m_color; "
     "4 optional int32 m_number; 5 repeated proto.CProtoNotifyMakeDecisionCS.CProtoThinkItem m_think; "
     "6 optional bool can_pass =true; "},
    {0, "CProtoNotifyMakeDecisionCS.CProtoCardAttr", "1 required int32 m_color; 2 required int32 m_number; "},
    {0, "CProtoNotifyMakeDecisionCS.CProtoThinkItem",
     "1 required int32 m_type; 2 repeated proto.CProtoNotifyMakeDecisionCS.CProtoCardAttr m_cardList; "},
    {74, "CProtoReqPlayerDecision",
     "1 required int32 m_type; 2 repeated proto.CProtoReqPlayerDecision.CProtoThinkItem m_think; "},
    {0, "CProtoReqPlayerDecision.CProtoThinkItem", "1 required int32 m_color; 2 required int32 m_number; "},
    {75, "CProtoRspBroadcastDecision",
     "1 required int32 m_errorCode; 2 required int32 m_pos; 3 required int32 m_color; "
     "4 required int32 m_number; 11 required int32 m_cardposition; "
     "5 required proto.CProtoRspBroadcastDecision.CProtoThink m_think; 6 optional int32 m_cardCount; "
     "7 repeated proto.CProtoRspBroadcastDecision.CProtoCardAttrList m_cardValue; "
     "8 optional int32 m_hucard2_color; 9 optional int32 m_hucard2_number; 10 repeated int32 m_hu; "},
    {0, "CProtoRspBroadcastDecision.CProtoCardAttrList",
     "1 required int32 m_number; 2 required int32 m_color; "},
    {0, "CProtoRspBroadcastDecision.CProtoThink",
     "1 required int32 m_type; "
     "2 repeated proto.CProtoRspBroadcastDecision.CProtoCardAttrList m_cardList; "},
    {76, "CProtoRspUpdateScore", "1 repeated int32 m_score; "},
    {77, "CProtoReqHeartbeat", ""},
    {78, "CProtoRspHeartbeat", ""},
    {79, "CProtoReqCardLog",
     "1 required int32 m_userId; 2 optional string m_begin_date; 3 optional string m_end_date; "
     "4 required int32 type; 5 optional int32 gold_type; "},
    {80, "CProtoRsqCardLog",
     "1 repeated proto.CProtoRsqCardLog.CProtoCellData m_data; 2 optional int32 gold_type; "
     "3 optional int32 type; "},
    {0, "CProtoRsqCardLog.CProtoPlayerInfo", "1 required string m_nickname; 2 required int32 m_userId; "},
    {0, "CProtoRsqCardLog.CProtoCellData",
     "1 required string m_change; 2 required string m_after_card; 3 required int32 m_type; "
     "6 required int32 m_time; 7 optional int32 m_deskId; "
     "8 optional proto.CProtoRsqCardLog.CProtoPlayerInfo m_info; "},
    {81, "CProtoReqHistoryRecord",
     "1 required proto.CProtoReqHistoryRecord.emRecordType m_userType; 2 required int32 m_userId; "
     "3 optional int32 m_maxUserNum; 8 required int32 m_gameId; 9 optional int32 limit_day; "
     "10 optional string desk_guid; "},
    {82, "CProtoRspHistoryRecord", "1 repeated proto.CProtoRspHistoryRecord.CProtoCellData m_data; "},
    {0, "CProtoRspHistoryRecord.CProtoPlayerInfo",
     "1 required string m_nickname; 2 required string m_score; 3 required int32 m_uid; "
     "4 required string m_head_url; 5 required int32 m_gender; 6 required string m_bubi; "
     "7 optional string m_baoxianscore; 8 optional string m_fuwuscore; "},
    {0, "CProtoRspHistoryRecord.CProtoCellData",
     "1 required int32 m_deskId; 2 required int32 m_time; "
     "3 repeated proto.CProtoRspHistoryRecord.CProtoPlayerInfo m_info; 4 required string m_id; "
     "5 required int32 m_state; 6 required proto.CProtoPlayType m_play_type; "
     "7 required int32 m_creater_uid; 8 optional string m_creater_name; 9 optional string club_name; "
     "10 optional int32 club_id; 11 optional int32 game_count; 12 optional string sum_bubi; "
     "13 optional bool b_playing =false; 14 optional string baoxian_pot; "
     "15 optional string xitong_pay; 16 optional string mtt; 17 optional int32 m_max_base; "
     "18 optional int32 m_min_base; 19 optional int32 m_room_type; 20 optional int32 m_mid; "
     "21 optional string m_total_score; "},
    {83, "CProtoReqGoldCost", "1 required int32 mid; 2 required int32 gold_cost; "},
    {84, "CProtoRspGoldCost", "1 required int32 err; "},
    {85, "CProtoReqPlayerStat", "1 required int32 mid; 2 required int32 limit_day; "},
    {86, "CProtoRspPlayerStat",
     "1 optional int32 room_count; 2 optional string total_score; 3 optional int32 game_count; "
     "4 optional int32 bet_rate; 5 optional int32 preflop_rate; 6 optional int32 all_rate; "
     "7 optional int32 allin_count; 8 optional int32 bet_win_rate; 9 optional int32 three_bet_rate; "
     "10 optional int32 extreme_rate; 11 optional int32 showcard_rate; "
     "12 optional int32 showcard_win_rate; 13 optional bool hide; 14 optional bool has_privilege; "
     "15 optional proto.CProtoRspPlayerStat.CProtoItem item; 16 optional int32 perm_cost; "},
    {0, "CProtoRspPlayerStat.CProtoItem",
     "1 optional int32 win_count; 2 optional string aver_carry; 3 optional string aver_win; "
     "4 optional string total_score; 5 optional string preflop_active_rate; "
     "6 optional string flop_active_rate; 7 optional string turn_active_rate; "
     "8 optional string river_active_rate; 9 optional string fuwu_cost; "},
    {87, "CProtoReqReplay", "1 required string m_videoId; "},
    {88, "CProtoUserInfo",
     "1 required int32 m_userid; 2 required int32 m_sex; 3 required string m_score; "
     "4 required string m_nikename; 5 required string m_imageUrl; "
     "6 repeated proto.CProtoCard m_cardlist; 7 repeated string m_pokerList; "
     "8 optional bool normal_game; 9 optional int32 seatno; "},
    {89, "CProtoStepsInfo",
     "1 required int32 m_seatIdx; 2 required int32 m_optType; 3 required proto.CProtoCard card; "
     "4 repeated int32 m_think; 5 repeated proto.CProtoCard m_cardList; 7 required bool from_ming; "
     "8 optional int32 m_from; 9 repeated int32 m_huTypes; "
     "10 optional proto.CProtoRspBaoJiaoOpt m_baojiaoOpt; 11 optional int32 m_changeShift; "
     "12 optional int32 m_dingque; "},
    {0, "CProtoStepsInfo.CProtoGangHuaOpt",
     "1 required bool from_ming; 2 required proto.CProtoCard card; 3 required int32 action; "},
    {90, "CProtoRspReplay",
     "1 required int32 m_state; 2 required int32 m_zhuang; 3 required int32 m_time; "
     "5 repeated proto.CProtoUserInfo m_userInfo; 6 repeated proto.CProtoStepsInfo m_oper; "
     "7 required int32 m_curCircle; 8 required int32 m_maxCircle; 9 optional int32 m_deskId =0; "
     "10 repeated proto.CProtoCard m_kingCard; 11 repeated int32 m_zhongs; "
     "12 repeated proto.CProtoCard m_mingCards; 14 optional proto.CProtoPlayType m_playtype; "},
    {91, "CProtoReqShareReplay", "1 required string m_shareID; "},
    {92, "CProtoRspShareReplay",
     "1 required int32 m_errorId; 2 repeated proto.CProtoRspShareReplay.CProtoReplayItem m_data; "},
    {0, "CProtoRspShareReplay.CProtoReplayItem",
     "1 required int32 m_time; 2 required string m_score; 3 required string m_videoId; "
     "4 required proto.CSubHistoryRoundPK m_pkInfo; "
     "5 optional proto.CSubHistoryRoundRoadInfo m_roadInfo; "},
    {93, "CProtoReqReplaySSS", "1 required string m_videoId; "},
    {94, "CProtoRspReplaySSS",
     "1 required proto.CProtoRspReplaySSS.CProtoUsers m_users; "
     "2 repeated proto.CProtoRspReplaySSS.CProtoReplayInfo m_items; "},
    {0, "CProtoRspReplaySSS.CProtoReplayPlayerInfo",
     "1 required int32 m_uid; 2 required int32 m_score; 3 repeated string m_pokers; "
     "5 repeated int32 m_normal_poker_types; 6 optional int32 m_special_poker_type; "},
    {0, "CProtoRspReplaySSS.CProtoReplayInfo",
     "1 required int32 m_round_id; "
     "2 repeated proto.CProtoRspReplaySSS.CProtoReplayPlayerInfo m_round_info; "
     "3 required int32 m_time; 4 required int32 m_round_max; "},
    {0, "CProtoRspReplaySSS.CProtoUserInfo",
     "1 required int32 m_uid; 2 required string m_nickname; 3 required int32 m_total_score; "},
    {0, "CProtoRspReplaySSS.CProtoUsers", "1 repeated proto.CProtoRspReplaySSS.CProtoUserInfo m_userinfo; "},
    {95, "CProtoGameBreif",
     "1 repeated proto.CProtoGameBreif.CProtoItem items; 2 optional string create_name; "
     "3 optional string pot; 4 optional string club_name; 5 optional int32 player_count; "
     "6 optional int32 max_player; 7 optional string room_name; 8 optional string small_blind; "
     "9 optional string base_score; "},
    {0, "CProtoGameBreif.CProtoItem",
     "1 required int32 mid; 2 required string score; 3 optional proto.CSubHistoryRoundPK m_pkinfo; "
     "4 optional string fuwu_cost; 5 optional int32 buy_insure; 6 optional int32 inusre; "
     "7 optional string start_score; 8 optional string final_score; 9 optional string base_score; "
     "10 optional string bubi; 11 optional string small_blind; 12 optional string big_blind; "
     "13 optional int32 pos; 14 optional string total_bet; "
     "15 repeated proto.CProtoGameBreif.CProtoItem.CProtoInusre m_inusre; "
     "16 optional proto.CSubHistoryRoundRoadInfo m_roadInfo; "},
    {0, "CProtoGameBreif.CProtoItem.CProtoInusre",
     "1 optional string buy_insure; 2 optional string inusre; "},
    {96, "CProtoReqShareBtn", "1 required string m_videoId; "},
    {97, "CProtoRspShareBtn", "1 required int32 m_errorId; 2 optional string m_shareId; "},
    {98, "CProtoRspAfterGANG",
     "1 required int32 m_pos; 2 required proto.CProtoCard m_gang; "
     "3 repeated proto.CProtoRspAfterGANG.CProtoGangItem m_card; "},
    {0, "CProtoRspAfterGANG.CProtoGangItem",
     "1 required proto.CProtoCard target_card; "
     "2 repeated proto.CProtoRspAfterGANG.CProtoGangItem.CProtoThinkItem thinks; "},
    {0, "CProtoRspAfterGANG.CProtoGangItem.CProtoThinkItem",
     "1 required int32 m_type; 2 repeated proto.CProtoCard m_cardList; "},
    {99, "CProtoReqHistoryRound", "1 required string m_id; 2 required int32 m_gameId; "},
    {100, "CSubHistoryRoundPK",
     "1 optional int32 m_iRank; 2 repeated proto.CSubHistoryRoundPK.CProtoCard m_holdCard; "
     "3 repeated proto.CSubHistoryRoundPK.CProtoCard m_centerCard; 4 optional bool m_bFold; "
     "5 optional bool m_bDeal; 6 optional int32 m_iUserID; 7 optional string m_iscore; "
     "8 optional string m_sName; "},
    {0, "CSubHistoryRoundPK.CProtoCard", "1 required string m_card; 2 required bool m_used; "},
    {101, "CSubHistoryRoundRoadInfo",
     "1 optional string m_iBet; 2 optional bool m_iDeal; 3 optional string m_iScore; "
     "4 optional string m_iName; 5 optional int32 m_iUserID; 6 optional bool m_ibWinner; "
     "7 optional bool m_SelfExplode; 8 repeated string m_DiscardCards; "
     "9 repeated proto.CSubHistoryRoundRoadInfo.AllWinScore m_AllWinScore; "
     "10 repeated proto.CSubHistoryRoundRoadInfo.CProtoRoadInfo m_iRoadInfo; "},
    {0, "CSubHistoryRoundRoadInfo.AllWinScore", "1 required int32 m_seatNo; 2 required int32 m_score; "},
    {0, "CSubHistoryRoundRoadInfo.CProtoRoadInfo",
     "1 required int32 m_Roadid; 2 optional int32 m_Ranking; 3 optional int32 m_Face; "
     "4 optional int32 m_RankingScore; 5 repeated string m_Cards; 6 optional string m_RoadScore; "},
    {102, "CProtoRspHistoryRound", "1 repeated proto.CProtoRspHistoryRound.CProtoMatchData m_match; "},
    {0, "CProtoRspHistoryRound.CProtoMatchData",
     "1 required int32 m_time; 2 required string m_score; 3 required string m_videoId; "
     "4 required proto.CSubHistoryRoundPK m_pkInfo; 5 optional string pot; "
     "6 optional int32 player_count; 7 optional int32 max_player; 8 optional bool collection; "
     "9 optional string room_name; 10 optional string small_blind; 11 optional int32 m_game_id; "
     "12 optional proto.CSubHistoryRoundRoadInfo m_roadInfo; 13 optional int32 base_score; "},
    {103, "CProtoReqTransferCard",
     "1 required int32 target; 2 required string count; 3 required int32 opt_type; "
     "4 optional int32 gold_type; 5 optional int32 gm_type; 6 optional int32 op_user =1; "},
    {104, "CProtoRspTransferCard",
     "1 required int32 error; 2 optional int32 remain_card; 3 optional int32 gold_type; "},
    {105, "CProtoNotifySaveClient",
     "1 required int32 login_type; 2 required string uuid; "},
    {106, "CProtoReqWriteLog",
     "1 required string sql; "},
    {107, "CProtoNotifyRoomStatToLogger",
     "1 required int32 room_id; 2 repeated proto.CProtoNotifyRoomStatToLogger.CProtoItem items; "
     "3 required int32 game_type; "},
    {0, "CProtoNotifyRoomStatToLogger.CProtoItem",
     "1 required int32 mid; 2 required int32 score; 3 optional int32 game_count; "
     "4 optional int32 bet_count; 5 optional int32 preflop_count; 6 optional int32 allin_count; "},
    {108, "CProtoReqTargetInfo", "1 required int32 mid; 5 optional int32 gold_type; "},
    {109, "CProtoRspTargetInfo",
     "1 required int32 error; 2 optional int32 mid; 3 optional string name; 4 optional int32 user_type; "
     "5 optional int32 user_status; 6 optional string remain_gold; 7 optional int32 gold_type; "
     "8 optional int32 user_muted; "},
    {110, "CProtoReqSetUserType", "1 required int32 mid; 2 required int32 type; "},
    {111, "CProtoRspSetUserType", "1 required int32 err; "},
    {112, "CProtoReqGmCmd", "1 required string cmd; "},
    {113, "CProtoRspGmCmd", "1 required int32 err; "},
    {114, "CProtoReqTransferLog", "1 required int32 mid; "},
    {115, "CProtoRspTransferLog", "1 repeated proto.CProtoRspTransferLog.CProtoItem items; "},
    {0, "CProtoRspTransferLog.CProtoItem",
     "1 required string name; 2 required int32 mid; 3 required int32 transfer_count; "
     "4 required string time; "},
    {116, "CProtoNotifyAddCardCount",
     "1 required int32 type; 2 required int32 mid; 3 required int32 price; 4 required int32 diamond; "
     "5 required int32 level; 6 required int32 club_id; 7 optional string order_id; "
     "8 optional int32 pay_type; 9 optional string sign; "},
    {117, "CProtoNotifyPaymentNotice",
     "1 required int32 err; 2 required int32 type; 3 required int32 mid; 4 required string nikename; "
     "5 required int32 param; 6 optional int32 club_id; 7 optional string club_name; "},
    {118, "CProtoNotifyNotice",
     "1 required int32 type; 2 required string msg; "},
    {119, "CProtoNotifyOutHu",
     "1 repeated int32 m_type; 2 repeated proto.CProtoCard m_card; 3 required int32 m_pos; "},
    {120, "CProtoNotifyOptAfterOutHu", "1 repeated int32 m_type; "},
    {121, "CProtoReqOptAfterOutHu", "1 required bool continue_game; "},
    {122, "CProtoReqFengUser", "1 required int32 target_mid; 2 required int32 status; "},
    {123, "CProtoRspFengUser", "1 required int32 err; "},
    {124, "CProtoReqQueryRoom", "1 required int32 roomid; "},
    {125, "CProtoRspQueryRoom",
     "1 required int32 err; 2 repeated string names; 3 optional string room_name; "},
    {126, "CProtoReqGmDismissRoom", "1 required int32 roomid; "},
    {127, "CProtoRspGmDismissRoom", "1 required int32 err; "},
    {128, "CProtoReqTransferLogByTime",
     "1 required int32 mid; 2 required string start; 3 required string end; "},
    {129, "CProtoRspTransferLogByTime", "1 repeated proto.CProtoRspTransferLogByTime.CProtoItem items; "},
    {0, "CProtoRspTransferLogByTime.CProtoItem",
     "1 required int32 mid; 2 required string name; 3 required string transfer_count; "
     "4 required string log_time; "},
    {130, "CProtoReqTransferLogByMid", "1 required int32 mid; 2 required int32 dst_mid; "},
    {131, "CProtoRspTransferLogByMid", "1 repeated proto.CProtoRspTransferLogByMid.CProtoItem items; "},
    {0, "CProtoRspTransferLogByMid.CProtoItem",
     "1 required string transfer_count; 2 required string log_time; "},
    {132, "CProtoReqStatData", "1 optional int32 game_id; "},
    {133, "CProtoRspStatData", "1 repeated proto.CProtoRspStatData.CProtoItem stat_data; "},
    {0, "CProtoRspStatData.CProtoItem", "1 required string desc; 2 repeated int32 value; "},
    {134, "CProtoNotifyRemoveBuGang", "1 required int32 seatid; 2 required proto.CProtoCard card; "},
    {135, "CProtoRoomInfo",
     "1 required proto.CProtoPlayType play_type; 2 optional int32 cur_game_count; "
     "3 optional int32 cur_game_time; 4 optional int32 cur_player; 5 optional int32 create_mid; "
     "6 optional string img_url; 7 optional string create_name; 8 optional string club_name; "
     "9 repeated int32 mids; 10 optional proto.CProtoRspApplyScoreBoardList apply_list; "
     "11 optional bool room_end; 12 optional int32 room_id; 13 optional int32 create_time; "
     "14 optional string desk_guid; 15 optional int32 videoid; 16 optional int32 league_id; "
     "17 optional string league_name; 18 optional int32 club_id; 19 optional int32 room_status; "
     "20 optional int32 cur_room_index; 21 optional int32 max_base_score; "
     "22 optional int32 min_base_score; 23 optional int32 gold_type; "},
    {136, "CProtoReqMyRoomList", ""},
    {137, "CProtoRspMyRoomList",
     "1 repeated proto.CProtoRoomInfo info; "},
    {138, "CProtoNotifyRoomPlayerCount",
     "1 required int32 roomid; 2 required int32 curr_player_count; 4 required int32 room_state; "},
    {139, "CProtoNotifyCreaterRemoveRoom",
     "1 required int32 roomid; "},
    {140, "CProtoNotifyReturnDiamond",
     "1 required int32 roomid; 2 required int32 diamond; 3 required int32 game_count; "},
    {141, "CProtoNotifyCanBaoJiao", ""},
    {142, "CProtoReqBaoJiaoOpt", "1 required bool baojiao; "},
    {143, "CProtoRspBaoJiaoOpt",
     "1 required int32 seatid; 2 required bool baojiao; "
     "3 repeated proto.CProtoRspBaoJiaoOpt.CProtoCard baojiao_cards; "
     "4 repeated proto.CProtoRspBaoJiaoOpt.CProtoCard ting_cards; "
     "5 repeated proto.CProtoRspBaoJiaoOpt.CProtoCard an_cards; "},
    {0, "CProtoRspBaoJiaoOpt.CProtoCard", "1 required int32 m_color; 2 required int32 m_number; "},
    {144, "CProtoReqLocations", "1 required string longitude; 2 required string latitude; "},
    {145, "CProtoRspLocations", "1 repeated proto.CProtoRspLocations.locationInfo locations; "},
    {0, "CProtoRspLocations.locationInfo",
     "1 required int32 seat_id; 2 required string longitude; 3 required string latitude; "},
    {146, "CProtoReqActivity", ""},
    {147, "CProtoRspActivity", "1 repeated proto.CProtoRspActivity.activity m_activitys; "},
    {0, "CProtoRspActivity.activity", "1 required int32 m_type; 2 required bool m_open; "},
    {148, "CProtoReqGetFreeDiamond", ""},
    {149, "CProtoRspGetFreeDiamond", "1 required int32 m_get_diamond_count; "},
    {150, "CProtoReqSharedDiamond", ""},
    {151, "CProtoRspSharedDiamond", "1 required int32 m_diamondNum; "},
    {152, "CProtoReqLimitFree", ""},
    {153, "CProtoReqGameConfig", ""},
    {154, "CProtoRspGameConfig",
     "1 repeated proto.CProtoRspGameConfig.CProtoCardItem card_items; 3 required int32 game_id; "
     "4 required int32 player_room_max; "
     "5 repeated proto.CProtoRspGameConfig.CProtoCardItemPK card_items_pk; "},
    {0, "CProtoRspGameConfig.CProtoCardItem",
     "1 required int32 game_max; 2 required int32 aa_pay; 3 required int32 creater_pay_2; "
     "4 required int32 creater_pay_3; 5 required int32 creater_pay_4; 6 optional int32 creater_pay_5; "
     "7 optional int32 creater_pay_6; "},
    {0, "CProtoRspGameConfig.CProtoCardItemPK",
     "1 required int32 game_max; 2 required int32 creater_pay; 3 required int32 aa_pay_1; "
     "4 required int32 aa_pay_2; 5 required int32 aa_pay_3; 6 required int32 aa_pay_4; "
     "7 required int32 aa_pay_5; 8 required int32 aa_pay_6; 9 required int32 aa_pay_7; "},
    {155, "CProtoNotifySettleDetails",
     "1 repeated proto.CProtoNotifySettleDetails.CProtoSelfItem self_items; "
     "2 repeated proto.CProtoNotifySettleDetails.CProtoScoreItem score_items; "},
    {0, "CProtoNotifySettleDetails.CProtoSubSelfItem",
     "1 required int32 sub_type; 2 optional int32 hu_type; 3 optional int32 fan_num; "
     "4 optional int32 sub_score; "},
    {0, "CProtoNotifySettleDetails.CProtoSelfItem",
     "1 required int32 type; 2 required int32 fan_sum; 3 required int32 score; "
     "4 required int32 oppo_seatid; "
     "5 repeated proto.CProtoNotifySettleDetails.CProtoSubSelfItem sub_items; "},
    {0, "CProtoNotifySettleDetails.CProtoScoreItem", "1 required int32 seat_id; 2 required int32 score; "},
    {156, "CProtoNotifySettleAccount",
     "1 repeated proto.CProtoNotifySettleAccount.CProtoScoreItem score_items; "},
    {0, "CProtoNotifySettleAccount.CProtoUserScore",
     "1 optional proto.CProtoNotifySettleAccount.emScoreType score_type; 2 optional int32 hu_type; "
     "3 optional int32 fan_num; 4 optional int32 sub_score; "},
    {0, "CProtoNotifySettleAccount.CProtoScoreItem",
     "1 optional int32 seat_id; "
     "2 optional proto.CProtoNotifySettleAccount.emUserType user_type =emUserType_None; "
     "3 optional int32 total_score; "
     "4 repeated proto.CProtoNotifySettleAccount.CProtoUserScore sub_items; "},
    {157, "CProtoNotifyStartChooseCard", "1 required int32 action; 2 required int32 count; "},
    {158, "CProtoReqChooseCard", "1 repeated proto.CProtoCard cards; "},
    {159, "CProtoRspChooseCard",
     "1 required int32 seatid; 2 required int32 action; 3 required int32 count; "
     "4 repeated proto.CProtoCard cards; "},
    {160, "CProtoNotifyChangeCard", "1 required int32 shift; 2 repeated proto.CProtoCard cards; "},
    {161, "CProtoNotifyErrorCode",
     "1 required int32 err; 2 optional string err_msg; "},
    {162, "CProtoNotifyBridgeGameServer",
     "1 repeated int32 mid_list; "},
    {163, "CProtoRspServerRegist",
     "1 required proto.error_code err; "},
    {164, "CProtoRspReconnectRoomInfo",
     "1 required int32 m_iGameType; 2 required int32 m_iRoomID; "},
    {165, "CProtoPersonalSettingItem",
     "1 repeated proto.CProtoPersonalSettingItem.CProtoItem oper_options; "},
    {0, "CProtoPersonalSettingItem.CProtoItem",
     "1 required int32 molecule; 2 required int32 Denominator; 3 required bool all_in; "},
    {166, "CProtoReqGetPersonalSetting", ""},
    {167, "CProtoRspGetPersonalSetting",
     "1 required int32 err; 2 required proto.CProtoPersonalSettingItem item; "
     "3 required bool is_insure; "},
    {168, "CProtoReqPersonalSetting",
     "1 required proto.CProtoPersonalSettingItem item; 2 required bool is_insure; "},
    {169, "CProtoRspPersonalSetting",
     "1 required int32 err; 2 required proto.CProtoPersonalSettingItem item; "
     "3 required bool is_insure; "},
    {170, "CProtoCreaterSettingItem",
     "1 optional int32 m_think_time; 2 optional float m_min_multiple; "
     "3 optional float m_max_multiple; 4 optional bool m_allow_enter; "},
    {171, "CProtoReqGetCreaterSetting", ""},
    {172, "CProtoRspGetCreaterSetting",
     "1 required int32 err; 2 required proto.CProtoCreaterSettingItem item; "},
    {173, "CProtoReqCreaterSetting", "1 required proto.CProtoCreaterSettingItem item; "},
    {174, "CProtoRspCreaterSetting",
     "1 required int32 err; 2 required proto.CProtoCreaterSettingItem item; "},
    {175, "CProtoReqGetBuBiSetting", ""},
    {176, "CProtoRspGetBuBiSetting",
     "1 required int32 err; 2 required string m_min_gold; 3 required string m_max_gold; "
     "4 required string m_usable_gold; "},
    {177, "CProtoReqBuBiSetting", "1 required int32 bubi; "},
    {178, "CProtoRspBuBiSetting", "1 required int32 err; "},
    {179, "CProtoReqTuoGuan", "1 required int32 op_type; "},
    {180, "CProtoNotifyTuoGuan",
     "1 required int32 err; 2 required int32 seatno; 3 required int32 op_type; "
     "4 required proto.CProtoNotifyAddPlayer info; "},
    {181, "CProtoReqLeaveDesk", "1 required int32 op_type; "},
    {182, "CProtoNotifyLeaveDesk",
     "1 required int32 err; 2 required int32 seatno; 3 required int32 op_type; "
     "4 required int32 desk_time; 5 required proto.CProtoNotifyAddPlayer info; "},
    {183, "CProtoReqApplyScoreBoard",
     "1 required int32 gold =0; "},
    {184, "CProtoRspApplyScoreBoard",
     "1 required int32 err; "},
    {185, "CProtoNotifyApplyScoreBoard",
     "1 required string nick; 2 required string gold; 3 required int32 mid; "},
    {186, "CProtoReqAckScoreBoard",
     "1 required int32 agree; 2 required int32 mid; "},
    {187, "CProtoNotifyAckScoreBoard",
     "1 required int32 agree; 3 required int32 mid; "},
    {188, "CProtoPlayerStatInfo",
     "1 required string m_nickname; 2 required int32 m_uid; 3 required string m_img_url; "
     "4 required string m_gold; 5 required int32 m_state; 6 required int32 m_time; "
     "7 optional int32 seatno; 8 optional int32 m_bet_rate; 9 optional string m_room_name; "
     "10 optional string m_create_nick; 11 optional int32 m_roomid; 12 optional int32 m_game_id; "},
    {189, "CProtoReqApplyScoreBoardList", ""},
    {190, "CProtoRspApplyScoreBoardList",
     "1 repeated proto.CProtoPlayerStatInfo item; 2 optional bool m_new_apply; "},
    {191, "CProtoReqPlayerSitDown", "1 optional string longitude; 2 optional string latitude; "},
    {192, "CProtoRspPlayerSitDown", "1 required int32 err; 3 required bool display; "},
    {193, "CProtoNotifyPlayerSitDown",
     "1 required int32 err; 2 required int32 seatno; 4 required proto.CProtoNotifyAddPlayer info; "
     "5 optional int32 time; 6 optional int32 desk_time; 7 optional int32 mid; "},
    {194, "CProtoReqPlayerSitUp", ""},
    {195, "CProtoNotifyPlayerSitUp",
     "1 required int32 err; 2 required int32 seatno; 3 optional bool pop_apply; "
     "4 optional int32 win_top_flag; "},
    {196, "CProtoReqStartNewGame", ""},
    {197, "CProtoNotifyStartNewGame", "1 required int32 m_room_state; "},
    {198, "CProtoNotifyPStartGame", "1 required int32 room_state; "},
    {199, "CProtoReqMyRoomApplyBoard", ""},
    {200, "CProtoRspMyRoomApplyBoard",
     "1 required int32 err; 2 repeated proto.CProtoRspApplyScoreBoardList info; "
     "3 optional bool m_new_apply; "},
    {201, "CProtoReqMyRoomApplyBoardFromDB",
     "1 required string m_id; 2 required int32 m_gameId; "},
    {202, "CProtoRspMyRoomApplyBoardFromDB",
     "1 required int32 err; 2 required proto.CProtoRspApplyScoreBoardList info; "},
    {203, "CProtoReqMyRoomAckBorard",
     "1 required int32 roomid; 2 required int32 dst_mid; 3 required int32 mid; "
     "4 required int32 agree; 5 optional int32 src_mid; "},
    {204, "CProtoRspMyRoomAckBorard",
     "1 required int32 err; 2 required int32 roomid; 3 required int32 dst_mid; "
     "4 required int32 agree; "},
    {205, "CProtoReqRemarkNum", ""},
    {206, "CProtoRspRemarkNum", "1 required int32 err; 2 required int32 cur_num; 3 required int32 max_num; "},
    {207, "CProtoReqDeleteRemark", "1 required int32 dst_mid; "},
    {208, "CProtoRspDeleteRemark", "1 required int32 err; "},
    {209, "CProtoReqEditRemark",
     "1 required int32 dst_mid; 2 required string remarks; 3 required string play_mark; "},
    {210, "CProtoRspEditRemark",
     "1 required int32 err; 2 required string remarks; 3 required string play_mark; "},
    {211, "CProtoReqRemarkList", ""},
    {212, "CProtoRspRemarkList",
     "1 required int32 err; 2 repeated proto.CProtoRspRemarkList.CProtoItem item; "},
    {0, "CProtoRspRemarkList.CProtoItem",
     "1 required string nick; 2 required string remark; 3 required string play_mark; "
     "4 required string head_img; 5 required int32 mid; "},
    {213, "CProtoReqPersonalInfoSetting",
     "1 required string head_img; 2 required int32 sex; 3 required string personal_sign; "},
    {214, "CProtoRspPersonalInfoSetting",
     "1 required int32 err; 2 required string head_img; 3 required int32 sex; "
     "4 required string personal_sign; "},
    {215, "CProtoReqCollection",
     "1 required int32 m_videoId; 2 required int32 m_type; 3 required int32 m_gameId; "},
    {216, "CProtoRspCollection", "1 required int32 err; "},
    {217, "CProtoReqMyCollectionList", "1 required int32 m_gameId; "},
    {218, "CProtoRspMyCollectionList", "1 repeated proto.CProtoRspMyCollectionList.CProtoItem items; "},
    {0, "CProtoRspMyCollectionList.CProtoItem",
     "1 required int32 mid; 2 required int32 score; 3 required int32 time; "
     "4 optional proto.CSubHistoryRoundPK m_pkinfo; 5 optional string create_name; "
     "6 optional string pot; 7 optional string club_name; 8 optional int32 player_count; "
     "9 optional int32 max_player; 10 optional int32 videoid; 11 optional string room_name; "
     "12 optional string small_blind; 13 optional int32 cur_game_count; 14 optional string desk_guid; "
     "15 optional int32 m_game_id; 16 optional proto.CSubHistoryRoundRoadInfo m_roadInfo; "
     "17 optional int32 base_score; "},
    {219, "CProtoReqGetPersonalNikeSettingCost", ""},
    {220, "CProtoRspGetPersonalNikeSettingCost",
     "1 required int32 err; 2 required bool is_first; 3 required int32 cost; 4 required int32 gold; "
     "5 required bool enable; "},
    {221, "CProtoReqPersonalNikeSetting", "1 required string nike; "},
    {222, "CProtoRspPersonalNikeSetting", "1 required int32 err; 2 required string nike; "},
    {223, "CProtoReqGetVipCfg", ""},
    {224, "CProtoRspGetVipCfg",
     "1 repeated proto.CProtoRspGetVipCfg.CProtoItem item; 2 required int32 cur_vip; "
     "3 required string time; "},
    {0, "CProtoRspGetVipCfg.CProtoItem",
     "1 required int32 vip; 2 required int32 create_club_count; 3 required int32 create_room_count; "
     "4 required bool enable_perm; 5 required int32 remark_count; 6 required int32 price; "},
    {225, "CProtoNotifyActionEvent",
     "1 required int32 mid; 2 required int32 event_id; 3 optional int32 event_type; "
     "4 optional int32 op_type; 5 optional int32 room_id; "},
    {226, "CProtoReqBindAgent", "1 required int32 bind_agent; "},
    {227, "CProtoRspBindAgent",
     "1 required int32 err; 2 required int32 bind_agent; 3 optional string nickname; "},
    {228, "CProtoNotifyFundChange",
     "1 required int32 mid; 2 required string cur_fund; 3 required int32 club_id; "
     "4 optional string change; "},
    {229, "CProtoReqMemberHeadImageUrl", "1 repeated int32 mids; "},
    {230, "CProtoRspMemberHeadImageUrl",
     "1 required int32 err; 2 repeated proto.CProtoRspMemberHeadImageUrl.CProtoItem items; "},
    {0, "CProtoRspMemberHeadImageUrl.CProtoItem",
     "1 required string name; 2 required int32 mid; 3 required string imgURL; "},
    {231, "CProtoReqMutedUser", "1 required int32 target_mid; 2 required int32 status; "},
    {232, "CProtoRspMutedUser", "1 required int32 err; "},
    {233, "CProtoReqUserShieldInfo", "1 required int32 target_mid; "},
    {234, "CProtoRspUserShieldInfo", "1 required int32 target_mid; 2 required int32 status; "},
    {235, "CProtoReqShieldUser", "1 required int32 target_mid; 2 required int32 status; "},
    {236, "CProtoRspShieldUser",
     "1 required int32 err; 2 required int32 target_mid; 3 required int32 status; "},
    {237, "CProtoReqTurntableLog", "1 required int32 m_Mid; "},
    {238, "CProtoTurntableLogItem",
     "1 required int32 m_Type; 2 required int32 m_Reward; 3 required string m_Time; "
     "4 optional int32 m_RewardType; "},
    {239, "CProtoRspTurntableLog",
     "1 required int32 err; 2 required int32 m_Mid; 3 optional int32 m_CurPage; "
     "4 optional int32 m_TotalPages; 5 repeated proto.CProtoTurntableLogItem m_TruntableLog; "},
    {240, "CProtoReqTasks", "1 optional int32 type; "},
    {241, "CProtoRspTasks", "1 repeated proto.CProtoRspTasks.CProtoItem tasks; 2 optional int32 type; "},
    {0, "CProtoRspTasks.CProtoItem",
     "1 required int32 id; 2 required string name; 3 required int32 type; 4 required int32 value; "
     "5 required int32 condtion; 6 required int32 reward; 7 required int32 state; "},
    {242, "CProtoReqTakeTaskReward", "1 required int32 id; 3 required int32 type; "},
    {243, "CProtoRspTakeTaskReward",
     "1 optional int32 err; 2 optional int32 id; 3 optional int32 reaward; 4 optional int32 type; "
     "5 optional proto.CProtoRspTakeTaskReward.CProtoItem lotteryinfo; "},
    {0, "CProtoRspTakeTaskReward.CProtoItem",
     "1 required int32 id; 2 required int32 reward; 3 required string name; "},
    {244, "CProtoReqAddTaskValue",
     "1 required int32 m_Mid; 2 required int32 m_TaskType; 3 required int32 m_TaskValue; "},
    {245, "CProtoNotifyLotteryCfg", "1 repeated proto.CProtoNotifyLotteryCfg.CProtoItem lotteryinfo; "},
    {0, "CProtoNotifyLotteryCfg.CProtoItem",
     "1 required int32 id; 2 required int32 reward; 3 required int32 probability; 4 required string name; "},
    {246, "CProtoReqHundredRecord", "1 required int32 desk_guid; 2 required int32 mid; "},
    {247, "CProtoRspHundredRecord", "1 repeated proto.CProtoRspHundredRecord.CsubItem m_hundred; "},
    {0, "CProtoRspHundredRecord.CsubItem",
     "1 optional int32 m_mid; 2 optional string m_desk_guid; 3 optional int32 m_total_score; "
     "4 optional int32 m_max_base; 5 optional int32 m_min_base; 6 optional string m_room_name; "
     "7 optional string m_club_name; 8 optional string m_time; 9 optional int32 m_room_type; "
     "10 optional int32 m_game_id; "},
    {248, "CSubHistoryRoundHundred",
     "1 required int32 m_iMid; 2 required int32 m_iTime; 3 required string m_iRoomMame; "
     "4 repeated proto.CSubHistoryRoundHundred.CsubItem m_iPostInfo; 5 required string m_id; "
     "6 optional string m_WinBet; 7 optional int32 m_game_count; "},
    {0, "CSubHistoryRoundHundred.CsubItem",
     "1 required int32 m_iRank; 2 repeated string m_iCards; 3 optional string m_iAllBet; "
     "4 required int32 m_iPost; 5 optional string m_iPlayerBet; "},
    {249, "CProtoRspHundredRecordList",
     "1 repeated proto.CSubHistoryRoundHundred m_info; 2 optional int32 m_cur_page; "
     "3 optional int32 m_total_pages; "},
    {250, "CProtoNotifyChangeHundredConfig", ""},
    {251, "CProtoNotifyChangeRobotConfig", ""},
    {252, "SubBulletinInfo",
     "1 required int32 bulletin_id; 2 optional string bulletin_message; 3 required bool read_flag; "
     "4 optional string bulletin_title; 5 optional string bulletin_message_en; "
     "6 optional string bulletin_title_en; 7 optional string bulletin_message_tc; "
     "8 optional string bulletin_title_tc; "},
    {253, "CProtoReqBulletin", "1 optional int32 bulletin_id; 2 optional int32 mid; "},
    {254, "CProtoRspBulletin",
     "1 optional int32 mid; 2 optional proto.SubBulletinInfo bulletin; 3 optional bool all_read; "},
    {255, "CProtoReqBulletinList", "1 optional int32 mid; "},
    {256, "CProtoRspBulletinList",
     "1 repeated proto.SubBulletinInfo bulletin_list; 2 optional int32 mid; 3 optional int32 cur_page; "
     "4 optional int32 total_pages; "},
    {257, "CProtoNotifyBulletinInfo",
     "1 required int32 bulletin_id; 2 required string bulletin_message; 3 optional bool read_flag; "
     "4 optional int32 mid; 5 optional bool all_read; "},
    {258, "CProtoReqPhpCmd", "1 required string cmd; "},
    {259, "CProtoRspPhpCmd", "1 required int32 err; "},
    {260, "CProtoReqPlayerClubFund", "1 required int32 mid; 2 required int32 club_id; "},
    {261, "CProtoRspPlayerClubFund",
     "1 required int32 mid; 2 required string cur_fund; 3 required int32 club_id; "},
};
// clang-format on

const int kTopLevelMessagesWhenComplete = 261;

// Reaches the file through a message compiled into the test, so no file name is needed and the
// name itself can be checked on the result. The descriptor belongs to protobuf's generated pool,
// so callers must not delete it, and repeated calls give the same pointer.
const FileDescriptor* ClientFile() { return proto::CProtoCard::descriptor()->file(); }

// Tests for equality, not for a minimum: 260 and 262 top-level messages both give false. Whoever
// adds or removes a top-level message must change the constant with it; otherwise the position
// test drops to its weaker order check and the test of the totals is skipped instead of run.
// Nested messages do not enter this count.
bool FileIsComplete() { return ClientFile()->message_type_count() == kTopLevelMessagesWhenComplete; }

// Counts a message together with the messages declared inside it, at any depth. CProtoGameBreif
// gives 3: itself, its CProtoItem, and the CProtoInusre inside that item. The recursion follows
// declarations and not field types, so it ends even if messages refer to each other through their
// fields.
int CountMessages(const Descriptor* d) {
    // Starts at 1 for the message itself, which makes a message without nested types return 1.
    // Summing over the top-level messages therefore yields the total of both kinds without a
    // separate addition.
    int n = 1;
    // The nested call already includes the child itself, so nothing more is added per child. For
    // CProtoRspAfterGANG the innermost CProtoThinkItem returns 1, CProtoGangItem returns 2 and the
    // outer message 3.
    for (int i = 0; i < d->nested_type_count(); ++i) n += CountMessages(d->nested_type(i));
    return n;
}

// Adds up the enums declared inside a message and inside its nested messages. Enums at file level,
// such as cmd and error_code, belong to no message and stay out of this sum; FileLevelFacts checks
// those on their own.
int CountNestedEnums(const Descriptor* d) {
    // Unlike the message count, this starts from the number of enums declared directly here and
    // not from 1, because the message itself is not an enum. A message with neither enums nor
    // nested types gives 0, while CProtoNotifySettleAccount contributes at least 2, emScoreType
    // and emUserType.
    int n = d->enum_type_count();
    // An enum can also sit in a nested message, so looking at the top-level messages alone would
    // undercount. The depth is handled as in CountMessages, one level per call.
    for (int i = 0; i < d->nested_type_count(); ++i) n += CountNestedEnums(d->nested_type(i));
    return n;
}

// Takes the table row by row and compares the message's text layout, then checks the properties
// that this text has no place for: options, extension ranges and oneofs. Position in the file is
// left to the next test, so a message that has merely moved fails there and not here.
TEST(ClientProtocolFile, CoreMessagesHaveTheirFields) {
    // Top-level and nested rows are treated alike here, since the lookup works by full name. A
    // message gets checked only if it has a row, so a new message or nested message needs one of
    // its own; the row of the outer message does not cover what is declared inside it.
    for (const MessageSchema& m : kCoreMessages) {
        // The lookup goes through the pool by name and not through the C++ classes, which lets a
        // plain table drive the test. The row "CProtoBucket.CProtoCard" becomes
        // "proto.CProtoBucket.CProtoCard", without a leading dot. The pool returns null for a name
        // it does not know.
        const Descriptor* d =
            DescriptorPool::generated_pool()->FindMessageTypeByName(std::string("proto.") + m.name);
        // Must be fatal, because the lines below read through the pointer. The failure ends the
        // whole test and not just this row, so rows after an unknown name go unchecked until that
        // name is found.
        ASSERT_NE(d, nullptr) << m.name;
        // Not fatal, so one run reports the differing rows together, each with its name. A field
        // renumbered from 3 to 4 breaks old readers even if its name stays, and a renamed field
        // breaks text and JSON users even if its number stays; the single string comparison
        // catches both. It also catches two fields swapped in the declaration, although that
        // leaves the wire format as it was.
        EXPECT_EQ(FieldLayout(d), m.fields) << m.name;
        // No message carries options (packed fields among them) nor extensions.
        google::protobuf::DescriptorProto dp;
        // The copy is made for its has_options() flags. A descriptor's own options() returns a
        // default object when nothing was set, so it cannot tell "not set" from "set to the
        // default"; CopyTo fills the options part only when the schema declared some.
        d->CopyTo(&dp);
        // Covers options on the message itself, such as deprecated or message_set_wire_format.
        // They would not show in the layout string, yet the second one changes how the message is
        // encoded.
        EXPECT_FALSE(dp.has_options()) << m.name;
        // Matters above all for the repeated int32 fields, such as m_rights in CProtoRspUserData.
        // Proto2 writes these unpacked, with a tag before each element; packed=true would write
        // one length-delimited block instead, while number, label and type in the table stayed the
        // same. Only the direct fields are visited, since nested messages have their own rows.
        for (const auto& f : dp.field()) EXPECT_FALSE(f.has_options()) << m.name << "." << f.name();
        // An extension range would let other schemas attach fields to the message under numbers
        // that the table does not list, so the fields string would no longer describe the whole
        // message.
        EXPECT_EQ(d->extension_range_count(), 0) << m.name;
        // A field inside a oneof still has the label optional, so the layout string would look the
        // same. Its behaviour would differ, though: setting one member clears the others, and a
        // sender that fills two of them would lose one.
        EXPECT_EQ(d->oneof_decl_count(), 0) << m.name;
    }
}

// Compares the order of the top-level messages in the file with the order of the table. The wire
// format does not depend on this order, but the descriptor does: index(), the order of
// message_type(i) and the serialized file follow the declarations. For nested rows it checks only
// that they are nested; the few lines after the loop look at two outer messages more closely.
TEST(ClientProtocolFile, CoreMessagesStandInTheirPlaces) {
    // Read once before the loop because the answer cannot change during the test, and the same
    // rule must hold for all rows: either exact positions or just rising order.
    const bool complete = FileIsComplete();
    // Holds the index of the last top-level message seen. It starts below the lowest possible
    // index, so a first message at index 0 still counts as greater.
    int previous = -1;
    // The rows must be visited in table order, because the order check compares a message with the
    // top-level one before it. Sorting the table by name, or moving a row, would break that check
    // even if the file were unchanged.
    for (const MessageSchema& m : kCoreMessages) {
        // The assertions in this loop carry no message text of their own. The trace adds the row's
        // name to a failure in this pass and is dropped at the end of the pass, so a failure after
        // the loop does not carry a stale name.
        SCOPED_TRACE(m.name);
        // Looked up again instead of being kept from the field test, because GoogleTest can run a
        // single test by filter or shuffle them, and no result may depend on another test having
        // run first.
        const Descriptor* d =
            DescriptorPool::generated_pool()->FindMessageTypeByName(std::string("proto.") + m.name);
        // Fatal for the same reason as in the field test: containing_type() and index() below need
        // a real descriptor.
        ASSERT_NE(d, nullptr);
        // Splits the rows by kind, since index() means different things for the two. For a
        // top-level message it is the place in the file; for a nested one it is the place among
        // the messages of its outer message, and starts again from 0 there.
        if (m.position == 0) {
            // Nested ones follow their outer message in the table, in their own order.
            ASSERT_NE(d->containing_type(), nullptr);
            // Skips the update of previous as well as the position check. CProtoBucket stands at
            // index 45 in the full file and its nested CProtoCard at index 0 within it; storing
            // that 0 would lower the mark, and a later message wrongly placed at index 10 would
            // then pass as rising.
            continue;
        }
        // A row with a non-zero position must stand at file level. If the message had been moved
        // inside another one, index() would be its place among siblings, and comparing it with a
        // file position would mean nothing, so the test stops here.
        ASSERT_EQ(d->containing_type(), nullptr);
        // With the full set, each message has one exact place. Otherwise only the relative order
        // is required: indexes 0, 1, 5 would pass, while 0, 5, 1 would fail at the last one. The
        // second form tolerates gaps between the listed messages but not two of them changing
        // places.
        if (complete) {
            // Converts the 0-based index to the 1-based position of the table. The last row,
            // CProtoRspPlayerClubFund, has position 261 and so must be at index 260. One message
            // inserted early in the file would make this line fail for the ones behind it, so the
            // first reported name shows where the shift begins.
            EXPECT_EQ(d->index() + 1, m.position);
        } else {
            // The other groups' runs are not all in: the order must hold already.
            EXPECT_GT(d->index(), previous);
        }
        // Set even when the check above has failed, as that check is not fatal. The next row is
        // then compared with where this message really is.
        previous = d->index();
    }
    // Nested messages of the core, in declaration order.
    const Descriptor* game_config = proto::CProtoRspGameConfig::descriptor();
    // Fatal because nested_type(0) and nested_type(1) below need both entries to exist; the
    // accessor takes a valid index and does not report a bad one by returning null. The exact
    // number also rejects a third nested message, which the table alone would not notice.
    ASSERT_EQ(game_config->nested_type_count(), 2);
    // The loop above accepts a nested row wherever it stands inside its outer message, so the
    // order of these two is pinned here by index.
    EXPECT_EQ(game_config->nested_type(0)->name(), "CProtoCardItem");
    // This type is used by the field card_items_pk, numbered 5, while CProtoCardItem is used by
    // card_items, numbered 1. The order checked here is that of the nested declarations, which is
    // independent of the order of those fields.
    EXPECT_EQ(game_config->nested_type(1)->name(), "CProtoCardItemPK");
    // The count is enough here: the table already requires CProtoNotifyRoomStatToLogger.CProtoItem
    // to exist as a nested message, so with a count of 1 it is the sole one.
    EXPECT_EQ(proto::CProtoNotifyRoomStatToLogger::descriptor()->nested_type_count(), 1);
}

// Pins what belongs to the file and not to one message: its identity, what it may refer to, its
// syntax, the top-level enums and the first messages. None of these checks depends on the file
// being complete, so they apply at the same strength in both states.
TEST(ClientProtocolFile, FileLevelFacts) {
    const FileDescriptor* f = ClientFile();
    // This is the name the schema was compiled under, relative to the import path. Compiling it
    // from a directory higher up would give a name with a folder in front, and then both this
    // check and the lookup by name in the registration test would fail.
    EXPECT_EQ(f->name(), "game_client.proto");
    // The package is part of the full name of each type in the file. It is the "proto." put before
    // the names in both table tests, it appears inside the fields strings, and it becomes the C++
    // namespace used here.
    EXPECT_EQ(f->package(), "proto");
    // With no imports, the message and enum types used by the fields have to be declared in this
    // file, so it can be compiled by itself. It also means that common.proto is not pulled in by
    // this file and has to be checked separately.
    EXPECT_EQ(f->dependency_count(), 0);
    // The file describes messages and enums and no RPC interface. A service would not alter the
    // messages, but it would add to the descriptor size measured in the last test.
    EXPECT_EQ(f->service_count(), 0);
    // Looks at extensions declared at file level. Together with the extension range check on the
    // messages it rules out both halves of the mechanism: the declaration that adds a field and
    // the range that permits it.
    EXPECT_EQ(f->extension_count(), 0);
    google::protobuf::FileDescriptorProto fp;
    // Needed for the same reason as on the messages: whether options or a syntax were written down
    // shows in the copy's has_ methods.
    f->CopyTo(&fp);
    // File options can change the generated code while leaving the fields alone. The strongest
    // case is optimize_for = LITE_RUNTIME, under which the classes lose the descriptors and
    // reflection that these tests rely on.
    EXPECT_FALSE(fp.has_options());
    // CopyTo leaves the syntax field unset for proto2 and fills it in for proto3. The distinction
    // matters because the schema uses required labels and explicit defaults, such as m_ready =1 in
    // CProtoReqReady, and proto3 accepts neither.
    EXPECT_FALSE(fp.has_syntax());  // proto2

    // Fatal, since the four lookups below go by index. Only enums at file level are counted here;
    // those declared inside messages, such as action.emAction, are summed in the last test.
    ASSERT_EQ(f->enum_type_count(), 4);
    // Checks the order as well as the names, since index 0 has to be cmd and not merely some place
    // in the list. The numbers and names of the enum values are not compared here.
    EXPECT_EQ(f->enum_type(0)->name(), "cmd");
    // This enum is also the type of the field err in CProtoRspServerRegist, which is checked at
    // the end of this test and written as proto.error_code in the table.
    EXPECT_EQ(f->enum_type(1)->name(), "error_code");
    EXPECT_EQ(f->enum_type(2)->name(), "emPlayType");
    EXPECT_EQ(f->enum_type(3)->name(), "action_event");

    // The first messages, which other schemas and stored data rely on most.
    EXPECT_EQ(f->message_type(0)->name(), "action");
    // Goes by fixed index in either state of the file, unlike the position test, which accepts
    // gaps while the file is incomplete. A message placed ahead of these three therefore fails
    // here at once.
    EXPECT_EQ(f->message_type(1)->name(), "CProtoClientHead");
    // Index 2 agrees with position 3 in the table. The unqualified name() would be the same for
    // the nested messages called CProtoCard, but message_type() lists top-level messages only, so
    // this is the shared one used by many other fields.
    EXPECT_EQ(f->message_type(2)->name(), "CProtoCard");
    // The message has no data of its own and serves as a scope for the enum emAction, which the
    // last test looks up inside it. An empty message is valid and serializes to zero bytes.
    EXPECT_EQ(proto::action::descriptor()->field_count(), 0);
    // Compares descriptor pointers, which works because both sides come from the generated pool,
    // where a type has one descriptor. If the field became a plain int32, enum_type() would be
    // null and this would fail. The bytes on the wire would be the same for small values, but a
    // proto2 reader treats an enum number it does not know as an unknown field.
    EXPECT_EQ(proto::CProtoRspServerRegist::descriptor()->field(0)->enum_type(),
              proto::error_code_descriptor());
}

// Checks that a type can be found by descriptor alone and turned into an object of its generated
// class, as code must do when it receives a message by name. It starts from the file in the pool
// and not from the table, so it also reaches messages that have no row.
TEST(ClientProtocolFile, EveryMessageTypeIsRegisteredAtStartUp) {
    // The pool holds the schemas compiled into the program. Linking the generated code registers
    // them, so the test makes no setup call before the lookups.
    const DescriptorPool* pool = DescriptorPool::generated_pool();
    // Looked up by itself because game_client.proto imports nothing; finding that file says
    // nothing about this one. Just its presence is required here, and its messages are not walked.
    ASSERT_NE(pool->FindFileByName("common.proto"), nullptr);
    // Uses the file name on purpose where the other tests go through ClientFile(): the point is
    // that the schema can be found without mentioning one of its C++ classes.
    const FileDescriptor* f = pool->FindFileByName("game_client.proto");
    // Stops before the loop below reads the message count through the pointer.
    ASSERT_NE(f, nullptr);
    // A lambda has no name to call itself by, so it receives itself as the second argument. The
    // return type has to be written out: with a deduced type the recursive call could not be
    // compiled before the type was known, and the ASSERT inside it needs a function returning
    // void.
    auto check = [](const Descriptor* d, auto& self) -> void {
        // The generated factory returns the default instance of the class that belongs to the
        // descriptor, or null if the descriptor is not from the generated pool. The instance
        // belongs to the library, which is why it is held by a const pointer and not deleted.
        const google::protobuf::Message* proto =
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
        // A fatal failure inside the lambda leaves just this call. The nested types of that
        // message are then not visited, but the loops in the callers go on with the next message,
        // so several failures can show up in one run.
        ASSERT_NE(proto, nullptr) << d->full_name();
        // Closes the circle from descriptor to object and back. Pointer equality is stricter than
        // comparing names: a second descriptor with the same full name, for example from a
        // dynamically built pool, would not pass.
        EXPECT_EQ(proto->GetDescriptor(), d);
        // Nested types have prototypes of their own and are not covered by the outer message's.
        // The walk goes to any depth, so CProtoGameBreif leads to CProtoItem and from there to
        // CProtoInusre.
        for (int i = 0; i < d->nested_type_count(); ++i) self(d->nested_type(i), self);
    };
    // Visits the top-level messages by the real count of the file and not by the constant, so the
    // test works on an incomplete file too and includes messages added later.
    for (int i = 0; i < f->message_type_count(); ++i) check(f->message_type(i), check);
}

// The reference figures describe the finished file, with the record, account
// and table-play messages in their runs; until they are all in there is
// nothing to compare.
TEST(ClientProtocolFile, FinishedFileMatchesTheReferenceCountsAndDescriptorSize) {
    // Both the counts and the size are exact figures for 261 top-level messages, so with another
    // number they would fail without saying anything useful. This has to come before the first
    // comparison.
    if (!FileIsComplete()) {
        // GTEST_SKIP returns from the test and reports it as skipped, not as passed, with the
        // current and the expected count in the text. A skip seen after adding a message means
        // that the constant no longer matches the file.
        GTEST_SKIP() << "game_client.proto holds " << ClientFile()->message_type_count() << " of "
                     << kTopLevelMessagesWhenComplete << " top-level messages";
    }
    const FileDescriptor* f = ClientFile();
    // Counts both kinds of message, top-level and nested, in contrast to message_type_count(),
    // which stops at file level.
    int messages = 0;
    int nested_enums = 0;
    // Walks the top-level messages; the two helpers go down into each one. Since a nested message
    // has exactly one outer message, nothing is counted twice.
    for (int i = 0; i < f->message_type_count(); ++i) {
        messages += CountMessages(f->message_type(i));
        nested_enums += CountNestedEnums(f->message_type(i));
    }
    // 261 top-level messages and 63 nested ones. The table has the same number of rows, 261 with a
    // position and 63 with a 0, so an extra nested message without a row raises this sum and is
    // noticed here even though the table tests pass. Adding one on purpose means a new row and a
    // new figure.
    EXPECT_EQ(messages, 324);
    // Counts enums declared inside messages, emAction, emRecordType, emScoreType and emUserType
    // among them. The four enums at file level are not part of the 11. A nested enum that no field
    // uses would escape the field table, so this sum is what reveals it.
    EXPECT_EQ(nested_enums, 11);

    // The reference descriptor is the one the compiler embeds: no source info,
    // which CopyTo leaves out too. It still had allow_alias on action.emAction,
    // which the compiler here refuses on an enum without shared numbers; put
    // it back before measuring.
    google::protobuf::FileDescriptorProto fp;
    // Fills a separate message from the descriptor. The change made to it further down therefore
    // stays local, and the descriptor in the pool that the other tests read is unaffected.
    f->CopyTo(&fp);
    // Source info holds comments and text positions and could be larger than the schema itself.
    // With it the size would depend on how the schema is formatted, so the comparison below makes
    // sense only without it.
    ASSERT_FALSE(fp.has_source_code_info());
    // Records whether the enum was found. The loops below do nothing when the name does not match,
    // and without this flag that would go unnoticed.
    bool restored = false;
    // The element must be taken by reference from the mutable list. With a plain auto the option
    // would be set on a temporary copy and fp would keep its old size.
    for (auto& m : *fp.mutable_message_type()) {
        // The search is by name, so it does not depend on the message being first in the file. The
        // names here are short ones without the package, as a DescriptorProto stores them.
        if (m.name() != "action") continue;
        for (auto& e : *m.mutable_enum_type()) {
            // Other enums declared in the same message are left as they are, since an option set
            // on one of them as well would raise the size too far.
            if (e.name() == "emAction") {
                // Takes four bytes: two for the option, its tag and the value true, and two for
                // the options block around it, its tag and length. The enum and the message
                // enclosing it grow by the same amount, and their length prefixes could take one
                // more byte if they crossed a varint limit such as 127.
                e.mutable_options()->set_allow_alias(true);
                restored = true;
            }
        }
    }
    // Fatal, because without the option the size would be a few bytes short. The test would then
    // report a wrong size and point away from the real cause, a renamed or moved enum.
    ASSERT_TRUE(restored);
    // The size sums up what the tests above do not compare one by one, such as the names and
    // numbers of enum values: a name one letter longer adds at least a byte. It does not say where
    // a difference lies, and changes of equal length, such as a letter replaced by another, leave
    // it as it is. An intended change to the schema usually needs a new figure here. The u suffix
    // keeps the comparison with the unsigned result free of a sign warning.
    EXPECT_EQ(fp.ByteSizeLong(), 47404u);
}

}  // namespace
