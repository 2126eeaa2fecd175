#pragma once
// The hall's databases for one test: the game, log, play-log and office
// databases under names of their own on the shared MariaDB, loaded from db/
// and dropped afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "brenlox2/database.h"
#include "test_env.h"

namespace halltest {

// The repository's db/ folder.
inline std::string DbDir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/db";
}

inline brenlox2::DBConfig_type MysqlConfig(const std::string& db) {
    brenlox2::DBConfig_type config;
    config.host = testenv::MysqlHost();
    config.port = std::to_string(testenv::MysqlPort());
    config.user = testenv::MysqlUser();
    config.passwd = testenv::MysqlPassword();
    config.db = db;
    return config;
}

// Runs one file of db/ into a database with the command-line client, which
// understands the DELIMITER of the stored procedures. The password goes
// through the environment, not the command line.
inline bool LoadSqlFile(const std::string& file, const std::string& db) {
    std::string cmd = "MYSQL_PWD='" + testenv::MysqlPassword() + "' mariadb --no-defaults -h" +
                      testenv::MysqlHost() + " -P" + std::to_string(testenv::MysqlPort()) + " -u" +
                      testenv::MysqlUser() + " '" + db + "' < '" + DbDir() + "/" + file + "'";
    return std::system(cmd.c_str()) == 0;
}

class HallDatabases {
public:
    HallDatabases()
        : game(testenv::UniqueName("game")),
          log(testenv::UniqueName("log")),
          play_log(testenv::UniqueName("plog")),
          office(testenv::UniqueName("office")) {
        if (!admin_.Connect(MysqlConfig(""))) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        const std::pair<const std::string*, const char*> files[] = {{&game, "01_game.sql"},
                                                                    {&log, "02_log.sql"},
                                                                    {&play_log, "03_play_log.sql"},
                                                                    {&office, "04_office.sql"}};
        for (const auto& f : files) {
            if (admin_.PExecute_("CREATE DATABASE `" + *f.first + "`") < 0)
                throw std::runtime_error("MariaDB: " + admin_.GetLastError());
            if (!LoadSqlFile(f.second, *f.first))
                throw std::runtime_error(std::string("loading ") + f.second);
        }
    }

    ~HallDatabases() {
        for (const std::string* db : {&game, &log, &play_log, &office}) {
            admin_.PExecute_("DROP DATABASE IF EXISTS `" + *db + "`");
        }
    }

    HallDatabases(const HallDatabases&) = delete;
    HallDatabases& operator=(const HallDatabases&) = delete;

    // Runs a statement on the admin connection; its changed rows, or -1.
    int Exec(const std::string& sql) { return admin_.PExecute_(sql); }
    const std::string& LastError() const { return admin_.GetLastError(); }
    // One cell of the first row as text; "<none>" without a row, "<error>" on failure.
    std::string Cell(const std::string& sql) {
        std::unique_ptr<brenlox2::IQueryResult> r(admin_.PQuery(sql));
        if (!r) return "<error>";
        if (r->RowCount() == 0) return "<none>";
        return r->GetItemString(0, 0u);
    }

    const std::string game;
    const std::string log;
    const std::string play_log;
    const std::string office;

private:
    brenlox2::Database admin_;
};

}  // namespace halltest
