// The command table: every row of the hall's own, a topic added beside them,
// ids registered twice, and a throwaway topic answering through the gateway.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CommandRegistry.h"
#include "HallTopics.h"
#include "gateway_client.h"
#include "hall_process.h"
#include "probe/probe_topic.h"

namespace {

using std::chrono::milliseconds;

// The name of an id in the cmd enum of a package; empty when it names none.
std::string CmdName(const std::string& package, int id) {
    const google::protobuf::EnumDescriptor* cmd =
        google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(package + ".cmd");
    if (cmd == nullptr) return std::string();
    const google::protobuf::EnumValueDescriptor* value = cmd->FindValueByNumber(id);
    return value != nullptr ? value->name() : std::string();
}

TEST(CommandTable, EveryRowIsWholeAndCarriesTheRequestOfItsId) {
    std::vector<int> duplicates;
    const HallEngine::CommandTable table = BuildCommandTable(HallTopics(), &duplicates);
    EXPECT_TRUE(duplicates.empty());
    EXPECT_EQ(table.size(), HallEngine::g_mMsg.size());
    const std::set<int> bodiless = {proto::RspLogin, proto::NotifyClientClosed, 1120, 1122, 1124};
    for (const auto& entry : HallEngine::g_mMsg) {
        const int id = entry.first;
        const HallEngine::msg_cb_t& row = entry.second;
        SCOPED_TRACE("command " + std::to_string(id));
        EXPECT_TRUE(static_cast<bool>(row.cb_));
        EXPECT_FALSE(row.src_types_.empty());
        EXPECT_GE(row.caller_type_, HallEngine::emMsgCb_GameMgr);
        EXPECT_LE(row.caller_type_, HallEngine::emMsgCb_ClubMgr);
        if (row.msg_ == nullptr) {
            EXPECT_EQ(1u, bodiless.count(id));
            continue;
        }
        // A message CProtoX of package p travels under p.cmd's X.
        const google::protobuf::Descriptor* type = row.msg_->GetDescriptor();
        const std::string name = CmdName(type->file()->package(), id);
        EXPECT_EQ("CProto" + name, type->name());
    }
}

// Two topics registering one id: the first row is kept, and the id reported.
void FirstTopic(CommandRegistry& r) { r.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients); }
void SecondTopic(CommandRegistry& r) {
    r.Add(proto::ReqUserData, &HallEngine::OnFengUser, kFromGateway);
    r.AddBodiless(proto::RspLogin, &HallEngine::OnPlayerLogin, kFromGateway);
}

TEST(CommandTable, AnIdRegisteredTwiceKeepsItsFirstRowAndIsReported) {
    std::vector<int> duplicates;
    const HallEngine::CommandTable table = BuildCommandTable({&FirstTopic, &SecondTopic}, &duplicates);
    EXPECT_EQ(std::vector<int>{proto::ReqUserData}, duplicates);
    ASSERT_EQ(2u, table.size());
    const HallEngine::msg_cb_t& row = table.at(proto::ReqUserData);
    EXPECT_EQ("CProtoReqUserData", row.msg_->GetDescriptor()->name());
    EXPECT_EQ(std::vector<int>{common::emEpType_Client}, row.src_types_);
}

// The probe hall is the hall plus one topic file of a few lines.
TEST(CommandTable, AThrowawayTopicAnswersThroughTheGateway) {
    halltest::HallRun run;
    run.StartHall("tests/kesto-hall-probe");
    ASSERT_TRUE(run.WaitRegistered()) << run.HallLog();
    standin::GatewayClient player;
    std::string why;
    ASSERT_TRUE(
        player.Connect("127.0.0.1", static_cast<uint16_t>(run.gateway_client_port), milliseconds(5000), &why))
        << why;
    ASSERT_TRUE(player.Login(4242, milliseconds(5000), &why)) << why;

    proto::CProtoReqUserData req;
    req.set_m_id(21);
    ASSERT_TRUE(player.Send(probe::kEcho, common::emEpType_Hall, {}, &req));
    proto::CProtoRspUserData rsp;
    ASSERT_TRUE(player.ReceiveMessage(proto::RspUserData, &rsp, milliseconds(5000)));
    EXPECT_EQ(42, rsp.m_user_type());
}

}  // namespace
