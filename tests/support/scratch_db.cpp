/*
 * Makes databases on the shared MariaDB over one admin connection, opened by the first successful
 * Create and reused by later ones. The names made are remembered, and the destructor drops them
 * over that same connection. SQL files take a separate path: the mariadb command-line client, run
 * through the shell.
 */
#include "scratch_db.h"

#include <cstdlib>

#include "test_env.h"

namespace testenv {

brenlox2::DBConfig_type MysqlConfig(const std::string& db) {
    brenlox2::DBConfig_type config;
    config.host = MysqlHost();
    config.port = std::to_string(MysqlPort());
    config.user = MysqlUser();
    config.passwd = MysqlPassword();
    config.db = db;
    return config;
}

std::string DbDir() {
    const std::string here = __FILE__;
    // Cuts at the last "/tests/": /r/tests/support/scratch_db.cpp gives /r/db.
    return here.substr(0, here.rfind("/tests/")) + "/db";
}

bool LoadSqlFile(const std::string& file, const std::string& db) {
    const std::string cmd = "MYSQL_PWD='" + MysqlPassword() + "' mariadb --no-defaults -h" + MysqlHost() +
                            " -P" + std::to_string(MysqlPort()) + " -u" + MysqlUser() + " '" + db + "' < '" +
                            DbDir() + "/" + file + "'";
    return std::system(cmd.c_str()) == 0;
}

ScratchDatabases::~ScratchDatabases() {
    for (const std::string& name : names_) admin_.PExecute_("DROP DATABASE IF EXISTS `" + name + "`");
}

std::string ScratchDatabases::Create(const std::string& prefix) {
    if (!connected_) {
        connected_ = admin_.Connect(MysqlConfig(""));
        if (!connected_) {
            error_ = admin_.GetLastError();
            return "";
        }
    }
    std::string name = UniqueName(prefix);
    if (admin_.PExecute_("CREATE DATABASE `" + name + "`") < 0) {
        error_ = admin_.GetLastError();
        return "";
    }
    // Recorded only after CREATE succeeded, so the destructor never drops a database that this
    // object did not make.
    names_.push_back(name);
    error_.clear();
    return name;
}

}  // namespace testenv
