#pragma once
// The hall's one MySQL connection, and the named reads and writes of player,
// club and club-news rows. Every statement runs synchronously on the I/O
// thread; its outcome is known when the call returns.
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "brenlox2/database.h"
#include "brenlox2/database_wrapper.h"
#include "brenlox2/singleton.h"
#include "decimal_double.h"

class DataLayer : public Singleton<DataLayer, DefaultBuilder<DataLayer> > {
public:
    DataLayer();
    virtual ~DataLayer();
    DataLayer(const DataLayer&) = delete;
    DataLayer& operator=(const DataLayer&) = delete;

    // Opens the connection with the DB settings of the loaded configuration,
    // the game database as default database; 0, or -1 when connecting failed.
    int init(boost::asio::io_context& ios);
    // The same with settings of the caller's own.
    int init(const brenlox2::DBConfig_type& config);

    // Runs the text unchanged: changed rows summed over its statements, or -1.
    int Exec(const std::string& sql);
    // The first statement's changed rows, its insert id in insert_id; 0 (and
    // insert_id untouched) when the text failed.
    int Exec(const std::string& sql, int& insert_id);
    // The rows, or an empty pointer when the statement failed.
    std::shared_ptr<brenlox2::IQueryResult> Query(const std::string& sql);

    // Named reads of one row; each gives its default when there is no row
    // or the statement failed.
    std::string QueryPlayerParentCountry(int mid);
    std::string QueryPlayerName(int mid);
    std::string QueryPlayerNameAndParam(int mid, int* flag);
    std::string QueryClubName(int club_id);
    std::string QueryPlayerImgURL(int mid);
    std::string QueryPlayerImgAndName(int mid, std::string& name);
    int QueryPlayerLoginTime(int mid);
    int QueryPlayerLogoutTime(int mid);
    int QueryPlayerLinestate(int mid);
    int QueryPlayerMuted(int mid);
    int QueryPlayerNumsCard(int mid);
    int QueryPlayerVip(int mid);
    fund_type GetClubFund(int club_id, int mid);
    bool GetHideFlag(int mid);
    bool CanBindAgent(int mid);
    bool AuditBindAgent(int mid);
    int GetUserBindAgent(int mid);
    fund_type GetUserOfficialClubFund(int mid);
    void GetAgentMids(int mid, std::set<int>& result_set);
    int QueryClubNewTemplate(int new_id, int new_type, std::vector<std::string>& vec);

    // Named writes.
    int UpdatePlayerParentCountry(int mid, const std::string& parent_country);
    int UpdatePlayerType(int mid, int type);
    int UpdateClubFund(int club_id, int mid, fund_type change);
    int UserBindAgent(int mid, int agent_id);

private:
    // Row 0 of the query, or none when the query failed or gave no row.
    std::shared_ptr<brenlox2::IQueryResult> QueryRow(const std::string& sql);
    std::string QueryString(const std::string& sql, const char* column);
    int64_t QueryLong(const std::string& sql, const char* column, int64_t dflt);
    void LogError(const std::string& sql) const;

    brenlox2::Database* databaseconnector_;
};
