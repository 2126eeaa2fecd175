#pragma once
// The activities the configuration switches on: the list of switches, the
// free-diamond amount and the share reward, paid once per day of the
// database's calendar. Every value is read from ConfigMgr when asked.
#include <google/protobuf/message.h>

#include <set>

class ActivitiesMgr {
public:
    ActivitiesMgr() = default;
    virtual ~ActivitiesMgr() = default;

    // Always 0.
    int Init();

    // Commands without a body (1120, 1122, 1124): msg is always null.
    void OnGetActivitiesFlag(int mid, google::protobuf::Message* msg);
    void OnGetFreeDiamond(int mid, google::protobuf::Message* msg);
    void OnSharedDiamond(int mid, google::protobuf::Message* msg);

private:
    // Players paid for a share whose day could not be stamped: no second
    // payment until the stamp is written.
    std::set<int> unstamped_;
    // Players whose share payment is not known yet: one at a time, so that
    // a day is not paid twice while the first is looked up.
    std::set<int> paying_;
};
