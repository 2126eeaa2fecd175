// The bulletin board: the list of notices (1402), one notice (1400) and the
// back end's new notices (1404), all handed to g_BulletinMailMgr.
#include "BulletinMailMgr.h"
#include "CommandRegistry.h"
#include "HallEngine.h"
#include "HallTopics.h"

void RegisterBulletinCommands(CommandRegistry& r) {
    r.Add(proto::ReqBulletin, &HallEngine::OnBulletin, kFromClients);          // 1400
    r.Add(proto::ReqBulletinList, &HallEngine::OnBulletinList, kFromClients);  // 1402
    // New notices come only from the web back end, through a gateway.
    r.Add(proto::NotifyBulletinInfo, &HallEngine::OnNotifyBulletinInfo, kFromGateway);  // 1404
}

void HallEngine::OnBulletin(int mid, proto::CProtoReqBulletin* msg) {
    g_BulletinMailMgr.OnReqBullentin(mid, msg);
}

void HallEngine::OnBulletinList(int mid, proto::CProtoReqBulletinList* msg) {
    g_BulletinMailMgr.OnReqBulletinList(mid, msg);
}

void HallEngine::OnNotifyBulletinInfo(int /*mid*/, proto::CProtoNotifyBulletinInfo* msg) {
    if (curr_src_type_ != common::emEpType_GateWay) return;
    g_BulletinMailMgr.NewBulletinBroadcast(msg);
}
