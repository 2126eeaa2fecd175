/*
 * Looks up a player's user type, starting from the ordinary type, and turns a given type into the
 * list of rights pushed to the client.
 */
#include "Players.h"

#include "DataLayer.h"
#include "GwConnector.h"
#include "UserRight.h"
#include "game_client.pb.h"

int Players::GetUserType(int mid) {
    int type = UserRight::emUser_Common;
    ReadUserType(mid, &type);
    return type;
}

bool Players::ReadUserType(int mid, int* type) {
    *type = UserRight::emUser_Common;
    // A missing row counts as success, so false always means a failed read.
    return DataLayer::getInstance()->QueryUserType(mid, type) != DataLayer::Found::kFailed;
}

void Players::SyncUserData(int mid, int user_type) {
    proto::CProtoRspUserData rsp;
    rsp.set_error_code(proto::ERROR_OK);
    for (int right = UserRight::emRight_Transfer; right < UserRight::emRight_Max; ++right) {
        if (UserRight::HasRight(user_type, right)) rsp.add_m_rights(right);
    }
    rsp.set_m_user_type(user_type);
    GwConnector::getInstance()->SendToClient(mid, proto::RspUserData, &rsp);
}
