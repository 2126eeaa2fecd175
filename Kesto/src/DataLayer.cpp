#include "DataLayer.h"

#include <glog/logging.h>

#include "ConfigMgr.h"
#include "HallEngine.h"
#include "helper.h"

namespace {

const char* GameDb() { return HallEngine::game_db_.c_str(); }

}  // namespace

DataLayer::DataLayer() : databaseconnector_(nullptr) {}

DataLayer::~DataLayer() {}

int DataLayer::init(boost::asio::io_context& /*ios*/) {
    const startup_cfg& cfg = ConfigMgr::getInstance()->GetStartupCfg();
    brenlox2::DBConfig_type config;
    config.host = cfg.db_host;
    config.port = cfg.db_port;
    config.passwd = cfg.db_passwd;
    config.db = cfg.game_db;
    config.user = cfg.db_user;
    return init(config);
}

int DataLayer::init(const brenlox2::DBConfig_type& config) {
    if (databaseconnector_ == nullptr) databaseconnector_ = new brenlox2::Database;
    if (!databaseconnector_->Connect(config)) return -1;
    // Escaping then follows the connection's own character set.
    SetEscapeDatabase(databaseconnector_);
    return 0;
}

void DataLayer::LogError(const std::string& sql) const {
    if (databaseconnector_ == nullptr) return;
    const std::string& error = databaseconnector_->GetLastError();
    if (!error.empty()) LOG(ERROR) << sql << ",error:" << error;
}

int DataLayer::Exec(const std::string& sql) {
    if (databaseconnector_ == nullptr) {
        LOG(ERROR) << sql << ",error:no database connection";
        return -1;
    }
    const int count = databaseconnector_->PExecute_(sql);
    LogError(sql);
    return count;
}

int DataLayer::Exec(const std::string& sql, int& insert_id) {
    std::vector<brenlox2::DB::Result> results;
    int ret = -1;
    if (databaseconnector_ != nullptr) {
        ret = databaseconnector_->Exec(sql, results);
        LogError(sql);
    }
    if (ret != 0 || results.empty()) {
        LOG(ERROR) << sql << "exec failed";
        return 0;
    }
    insert_id = static_cast<int>(results[0].insert_id_);
    return static_cast<int>(results[0].affected_rows_);
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::Query(const std::string& sql) {
    std::shared_ptr<brenlox2::IQueryResult> result;
    if (databaseconnector_ == nullptr) {
        LOG(ERROR) << "error:no database connection,sql:" << sql;
        return result;
    }
    result.reset(databaseconnector_->PQuery(sql));
    const std::string& error = databaseconnector_->GetLastError();
    if (!result || !error.empty()) LOG(ERROR) << "error:" << error << ",sql:" << sql;
    return result;
}

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryRow(const std::string& sql) {
    std::shared_ptr<brenlox2::IQueryResult> result = Query(sql);
    if (!result || result->RowCount() == 0) return nullptr;
    return result;
}

std::string DataLayer::QueryString(const std::string& sql, const char* column) {
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(sql);
    return row ? row->GetItemString(0, column) : std::string();
}

int64_t DataLayer::QueryLong(const std::string& sql, const char* column, int64_t dflt) {
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(sql);
    return row ? row->GetItemLong(0, column) : dflt;
}

std::string DataLayer::QueryPlayerParentCountry(int mid) {
    return QueryString(Sprintf("SELECT `parent_country` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid),
                       "parent_country");
}

std::string DataLayer::QueryPlayerName(int mid) {
    return QueryString(Sprintf("SELECT `Nike` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid), "Nike");
}

std::string DataLayer::QueryPlayerNameAndParam(int mid, int* flag) {
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT `Nike`, `change_nike` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid));
    if (!row) return std::string();
    if (flag != nullptr) *flag = static_cast<int>(row->GetItemLong(0, "change_nike"));
    return row->GetItemString(0, "Nike");
}

std::string DataLayer::QueryClubName(int club_id) {
    return QueryString(
        Sprintf("SELECT `club_name` FROM `%s`.`club` WHERE `club_id` = %d;", GameDb(), club_id), "club_name");
}

std::string DataLayer::QueryPlayerImgURL(int mid) {
    return QueryString(Sprintf("SELECT `HeadImageUrl` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid),
                       "HeadImageUrl");
}

std::string DataLayer::QueryPlayerImgAndName(int mid, std::string& name) {
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT `HeadImageUrl`, `Nike` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid));
    if (!row) return std::string();
    name = row->GetItemString(0, "Nike");
    return row->GetItemString(0, "HeadImageUrl");
}

int DataLayer::QueryPlayerLoginTime(int mid) {
    return static_cast<int>(
        QueryLong(Sprintf("SELECT `LastLoginTime` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid),
                  "LastLoginTime", 0));
}

int DataLayer::QueryPlayerLogoutTime(int mid) {
    return static_cast<int>(
        QueryLong(Sprintf("SELECT `LastLogoutTime` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid),
                  "LastLogoutTime", 0));
}

int DataLayer::QueryPlayerLinestate(int mid) {
    return static_cast<int>(QueryLong(
        Sprintf("SELECT `linestate` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid), "linestate", -1));
}

int DataLayer::QueryPlayerMuted(int mid) {
    return static_cast<int>(
        QueryLong(Sprintf("SELECT `jinyan` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid), "jinyan", -1));
}

int DataLayer::QueryPlayerNumsCard(int mid) {
    return static_cast<int>(QueryLong(
        Sprintf("SELECT `NumsCard2` FROM `%s`.`user` WHERE `Id` = %d;", GameDb(), mid), "NumsCard2", 0));
}

int DataLayer::QueryPlayerVip(int mid) {
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `vip`, if(`vip_time` > NOW(), 1, 0) as flag FROM `%s`.`user` WHERE `Id` = %d;",
                GameDb(), mid));
    if (!row) return 0;
    const long vip = row->GetItemLong(0, "vip");
    if (vip <= 0 || row->GetItemLong(0, "flag") != 1) return 0;
    return static_cast<int>(vip);
}

fund_type DataLayer::GetClubFund(int club_id, int mid) {
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(
        Sprintf("SELECT `club_fund` FROM  `club_members` WHERE `club_id` = %d and `mid`=%d;", club_id, mid));
    if (!row) return fund_type(0.0);
    return fund_type(row->GetItemDouble(0, "club_fund"));
}

bool DataLayer::GetHideFlag(int mid) {
    std::shared_ptr<brenlox2::IQueryResult> row =
        QueryRow(Sprintf("SELECT  TIMESTAMPDIFF(SECOND,`hide_time`,NOW()) hide_time_t,`hide_open` FROM "
                         "`user`  WHERE `Id` = %d;",
                         mid));
    if (!row) return false;
    if (row->GetItemLong(0, "hide_time_t") >= 86400) return false;
    return row->GetItemLong(0, "hide_open") == 1;
}

bool DataLayer::CanBindAgent(int mid) {
    return QueryLong(
               Sprintf("SELECT count(*) row_count FROM `user`  WHERE `Id` = %d and (`bind_agent` <= 0);",
                       mid),
               "row_count", 0) > 0;
}

bool DataLayer::AuditBindAgent(int mid) {
    return QueryLong(
               Sprintf("SELECT count(*) row_count FROM `user`  WHERE `Id` = %d and `user_type`=1;", mid),
               "row_count", 0) == 1;
}

int DataLayer::GetUserBindAgent(int mid) {
    return static_cast<int>(QueryLong(
        Sprintf("select `bind_agent` from `%s`.`user` where `Id`=%d;", GameDb(), mid), "bind_agent", 0));
}

fund_type DataLayer::GetUserOfficialClubFund(int mid) {
    const std::string sql = Sprintf(
        "SELECT a.`club_fund` FROM  `club_members` as a, `club` as b  WHERE a.`club_id`= b.`club_id` and "
        "a.mid=%d and b.`club_type`=1;",
        mid);
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(sql);
    if (!row) {
        LOG(ERROR) << "(ERROR) GetUserOfficialClubFund|" << sql << ",query failed";
        return fund_type(0.0);
    }
    return fund_type(row->GetItemDouble(0, "club_fund"));
}

void DataLayer::GetAgentMids(int mid, std::set<int>& result_set) {
    std::shared_ptr<brenlox2::IQueryResult> result =
        Query(Sprintf("SELECT `Id`  FROM `user`  WHERE `bind_agent`=%d;", mid));
    if (!result) return;
    for (std::size_t row = 0; row < result->RowCount(); ++row) {
        result_set.insert(static_cast<int>(result->GetItemLong(row, "Id")));
    }
}

int DataLayer::QueryClubNewTemplate(int new_id, int new_type, std::vector<std::string>& vec) {
    std::shared_ptr<brenlox2::IQueryResult> row = QueryRow(Sprintf(
        "SELECT `content`, `title`, `param_count` FROM `%s`.`club_news_template` WHERE `new_id` = %d and "
        "`new_type`=%d;",
        GameDb(), new_id, new_type));
    if (!row) return 0;
    vec.push_back(row->GetItemString(0, "title"));
    vec.push_back(row->GetItemString(0, "content"));
    return static_cast<int>(row->GetItemLong(0, "param_count"));
}

int DataLayer::UpdatePlayerParentCountry(int mid, const std::string& parent_country) {
    if (mid == 0 || parent_country.empty()) return 0;
    return Exec(Sprintf("update `%s`.`user` set `parent_country` = '%s' where `Id` = %d;", GameDb(),
                        EscapeString(parent_country).c_str(), mid));
}

int DataLayer::UpdatePlayerType(int mid, int type) {
    const int count =
        Exec(Sprintf("UPDATE  `%s`.`user` SET `user_type`=%d WHERE `Id` = %d;", GameDb(), type, mid));
    return count >= 1 ? 0 : -101;
}

int DataLayer::UpdateClubFund(int club_id, int mid, fund_type change) {
    const int count = Exec(
        Sprintf("update `%s`.`club_members` set `club_fund` = `club_fund` + %.1lf where `club_id` = %d and "
                "`mid` = %d;",
                GameDb(), change.GetValue(), club_id, mid));
    return count == 1 ? 0 : -1;
}

int DataLayer::UserBindAgent(int mid, int agent_id) {
    const int count =
        Exec(Sprintf("update `user` set `bind_agent`=%d, `bind_time` = NOW() where `Id`=%d;", agent_id, mid));
    return count >= 1 ? 0 : -101;
}
