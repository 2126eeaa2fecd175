// The command table: every row of the hall's own, a topic added beside them,
// ids registered twice, a throwaway topic answering through the gateway, the
// ids written beside the rows and the table's listing.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "CommandList.h"
#include "CommandRegistry.h"
#include "HallTopics.h"
#include "gateway_client.h"
#include "hall_process.h"
#include "probe/probe_topic.h"
#include "program_output.h"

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

// A registration row as written in a handler file.
struct SourceRow {
    std::string where;    // file:line
    std::string package;  // of its id's enum name
    std::string name;     // the enum value's name
    std::string handler;  // Owner::Function
    std::string first_line;
};

std::vector<SourceRow> ParseRows(const std::string& text, const std::string& file) {
    static const std::regex kRow(R"(\br\s*\.\s*Add\w*\s*\(\s*(\w+)::(\w+)\s*,\s*&?([\w:]+)[^;]*\)\s*;)");
    std::vector<SourceRow> rows;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kRow); it != std::sregex_iterator(); ++it) {
        const std::size_t start = static_cast<std::size_t>(it->position(0));
        const std::size_t line_end = text.find('\n', start);
        SourceRow row;
        row.where = file + ":" + std::to_string(1 + std::count(text.begin(), text.begin() + start, '\n'));
        row.package = (*it)[1];
        row.name = (*it)[2];
        row.handler = (*it)[3];
        row.first_line =
            text.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        rows.push_back(row);
    }
    return rows;
}

// The value of a package's cmd enum of that name, or -1.
int CmdValue(const std::string& package, const std::string& name) {
    const google::protobuf::EnumDescriptor* cmd =
        google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(package + ".cmd");
    const google::protobuf::EnumValueDescriptor* value =
        cmd != nullptr ? cmd->FindValueByName(name) : nullptr;
    return value != nullptr ? value->number() : -1;
}

// What is wrong with a row's id comment: it must end the row's first line
// and be the value of the row's enum name. Empty when right.
std::string IdCommentProblem(const SourceRow& row) {
    const int id = CmdValue(row.package, row.name);
    if (id < 0) return row.package + "::" + row.name + " is no command id";
    static const std::regex kComment(R"(//\s*(\d+)\s*$)");
    std::smatch comment;
    if (!std::regex_search(row.first_line, comment, kComment)) return "no id comment on the first line";
    if (comment[1] != std::to_string(id)) return "comment " + comment[1].str() + ", id " + std::to_string(id);
    return std::string();
}

std::string ReadSource(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every registration row of the hall's handler files, by id.
std::map<int, std::vector<SourceRow>> HandlerRows(std::vector<std::string>* stems) {
    std::map<int, std::vector<SourceRow>> rows;
    const std::filesystem::path folder = std::filesystem::path(KESTO_SOURCE_DIR) / "Kesto/src/handlers";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".cpp") continue;
        if (stems != nullptr) stems->push_back(entry.path().stem().string());
        for (SourceRow& row : ParseRows(ReadSource(entry.path().string()), entry.path().stem().string())) {
            rows[CmdValue(row.package, row.name)].push_back(row);
        }
    }
    return rows;
}

TEST(CommandTable, TheIdCheckTellsRightCommentsFromWrongOnes) {
    struct Case {
        const char* what;
        const char* text;
        bool right;
    };
    const Case cases[] = {
        {"one line", "r.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);  // 1144\n", true},
        {"another package",
         "r.Add(pt_club::ReqExitLeague, &ClubMgr::OnReqExitLeague, kFromClients);  // 1240\n", true},
        {"wrapped, id on the first line",
         "r.AddWithSource(pt_club::ReqExitLeague, &ClubMgr::OnReqExitLeague,  // 1240\n    kFromClients);\n",
         true},
        {"the answer's id", "r.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);  // 1145\n",
         false},
        {"no comment", "r.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);\n", false},
        {"a why-comment only",
         "r.Add(proto::ReqUserData, &HallEngine::OnGetUserData, kFromClients);  // mine\n", false},
        {"wrapped, id on the last line",
         "r.AddWithSource(pt_club::ReqExitLeague, &ClubMgr::OnReqExitLeague,\n    kFromClients);  // 1240\n",
         false},
        {"no such id", "r.Add(proto::ReqNothing, &HallEngine::OnNothing, kFromClients);  // 1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SourceRow> rows = ParseRows(c.text, "fixture");
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(c.right, IdCommentProblem(rows[0]).empty()) << IdCommentProblem(rows[0]);
    }
}

// grep for an id lands on its row: each row of handlers/ shows its id, and
// every id of the table has exactly one such row.
TEST(CommandTable, EveryRowOfTheHandlerFilesShowsItsId) {
    const std::map<int, std::vector<SourceRow>> rows = HandlerRows(nullptr);
    for (const auto& id_rows : rows) {
        for (const SourceRow& row : id_rows.second) {
            EXPECT_EQ("", IdCommentProblem(row)) << row.where << ": " << row.first_line;
        }
        EXPECT_EQ(1u, id_rows.second.size())
            << "id " << id_rows.first << " first at " << id_rows.second[0].where;
        EXPECT_EQ(1u, HallEngine::g_mMsg.count(id_rows.first)) << id_rows.second[0].where;
    }
    for (const auto& entry : HallEngine::g_mMsg) EXPECT_EQ(1u, rows.count(entry.first)) << entry.first;
}

// The listing names each id's file and handler as its row does, in id order.
TEST(CommandTable, TheListingShowsEachIdWithItsTopicAndHandler) {
    std::string out;
    ASSERT_EQ(0, testenv::RunProgram({halltest::Program("Kesto/Kesto"), "--list-commands"}, &out));
    EXPECT_EQ(CommandListText(HallEngine::g_mMsg), out);
    const std::vector<std::string> lines = testenv::Lines(out);
    ASSERT_EQ(HallEngine::g_mMsg.size(), lines.size());
    const std::map<int, std::vector<SourceRow>> rows = HandlerRows(nullptr);
    std::size_t i = 0;
    for (const auto& entry : HallEngine::g_mMsg) {
        const std::string& line = lines[i++];
        ASSERT_EQ(1u, rows.count(entry.first)) << line;
        const SourceRow& row = rows.at(entry.first).front();
        const std::string request =
            entry.second.msg_ != nullptr ? entry.second.msg_->GetDescriptor()->full_name() : "-";
        EXPECT_EQ(std::to_string(entry.first) + " " + row.where.substr(0, row.where.find(':')) + " " +
                      row.handler + " " + request + " from ",
                  line.substr(0, line.find(" from ") + 6));
    }
    // Whole lines of each kind: a request, a bodiless notice, an all-but row.
    const std::set<std::string> listed(lines.begin(), lines.end());
    for (const char* line :
         {"1144 account HallEngine::OnGetUserData proto.CProtoReqUserData from Client",
          "2 session HallEngine::OnPlayerLogin - from GateWay",
          "1266 tasks HallEngine::OnAddTaskValue proto.CProtoReqAddTaskValue from all but Client"}) {
        EXPECT_EQ(1u, listed.count(line)) << line;
    }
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
    // The start-up log lists the table, the added topic's rows without a file.
    EXPECT_TRUE(
        run.HallLogged("\n1144 account HallEngine::OnGetUserData proto.CProtoReqUserData from Client\n"));
    EXPECT_TRUE(
        run.HallLogged("\n" + std::to_string(probe::kEcho) + " ? ? proto.CProtoReqUserData from Client\n"));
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
