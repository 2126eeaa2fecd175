#pragma once
// Databases of a test's own on the shared MariaDB: made empty under names no
// other test uses, loaded from the repository's db/ folder when asked, and
// dropped at the end.
#include <string>
#include <vector>

#include "brenlox2/database.h"

namespace testenv {

// Settings of the shared MariaDB; db is the connection's default database
// ("" for none).
brenlox2::DBConfig_type MysqlConfig(const std::string& db = "");

// The repository's db/ folder.
std::string DbDir();

// Runs one file of db/ into a database with the command-line client, which
// understands the DELIMITER of the stored procedures. The password goes
// through the environment, not the command line.
bool LoadSqlFile(const std::string& file, const std::string& db);

class ScratchDatabases {
public:
    ScratchDatabases() = default;
    // Drops every database made here.
    ~ScratchDatabases();
    ScratchDatabases(const ScratchDatabases&) = delete;
    ScratchDatabases& operator=(const ScratchDatabases&) = delete;

    // A new, empty database named after the prefix; its name, or "" with the
    // reason in LastError(). The first call connects admin().
    std::string Create(const std::string& prefix);

    // The connection, without a default database, that makes and drops them.
    brenlox2::Database& admin() { return admin_; }
    const brenlox2::Database& admin() const { return admin_; }
    const std::string& LastError() const { return error_; }

private:
    brenlox2::Database admin_;
    bool connected_ = false;
    std::vector<std::string> names_;
    std::string error_;
};

}  // namespace testenv
