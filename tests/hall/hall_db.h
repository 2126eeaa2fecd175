#pragma once
// The hall's databases for one test: the game, log, play-log and office
// databases and the service-wide log database under names of their own on
// the shared MariaDB, loaded from db/ and dropped afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "DataLayer.h"
#include "brenlox2/database.h"
#include "scratch_db.h"
#include "test_env.h"

namespace halltest {

using testenv::MysqlConfig;

class HallDatabases {
public:
    HallDatabases()
        : game(Make("game", "01_game.sql")),
          log(Make("log", "02_log.sql")),
          play_log(Make("plog", "03_play_log.sql")),
          office(Make("office", "04_office.sql")),
          velmar_log(Make("vlog", "06_game_velmar_log.sql")),
          velmar_pk(Make("vpk", "05_velmar_pk.sql")) {}

    HallDatabases(const HallDatabases&) = delete;
    HallDatabases& operator=(const HallDatabases&) = delete;

    // The names as the hall's data-access layer takes them.
    DataLayer::DbNames Names() const {
        return DataLayer::DbNames{game, log, play_log, office, velmar_log, velmar_pk};
    }

    // Runs a statement on the admin connection; its changed rows, or -1.
    int Exec(const std::string& sql) { return scratch_.admin().PExecute_(sql); }
    const std::string& LastError() const { return scratch_.admin().GetLastError(); }
    // One cell of the first row as text; "<none>" without a row, "<error>" on failure.
    std::string Cell(const std::string& sql) {
        std::unique_ptr<brenlox2::IQueryResult> r(scratch_.admin().PQuery(sql));
        if (!r) return "<error>";
        if (r->RowCount() == 0) return "<none>";
        return r->GetItemString(0, 0u);
    }

private:
    // Declared before the names: it makes them.
    testenv::ScratchDatabases scratch_;

    std::string Make(const char* prefix, const char* file) {
        std::string name = scratch_.Create(prefix);
        if (name.empty()) throw std::runtime_error("MariaDB: " + scratch_.LastError());
        if (!testenv::LoadSqlFile(file, name)) throw std::runtime_error(std::string("loading ") + file);
        return name;
    }

public:
    const std::string game;
    const std::string log;
    const std::string play_log;
    const std::string office;
    // A copy of the service-wide log database, whose fixed name the hall
    // takes from DB/game_velmar_log.
    const std::string velmar_log;
    // A copy of the back end's notices database (DB/velmar_pk).
    const std::string velmar_pk;
};

}  // namespace halltest
