#pragma once
// The hall's databases of one test with the data layer pointed at them, and
// a few players.
#include <gtest/gtest.h>

#include <string>

#include "../hall/hall_db.h"
#include "DataLayer.h"

namespace clubtest {

class ClubDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, dl_->init(halltest::MysqlConfig(dbs_.game), dbs_.Names()));
        ASSERT_GE(Exec("INSERT INTO `user`(`Id`,`Nike`,`linestate`,`LastLogoutTime`) VALUES"
                       "(101,'Alice',1,1700000000),(102,'B''ob',0,1700000500),(103,'Carol',0,0)"),
                  1);
    }

    // On the game database; changed rows, or -1.
    int Exec(const std::string& sql) { return dbs_.Exec("USE `" + dbs_.game + "`; " + sql); }
    std::string Cell(const std::string& sql) { return dbs_.Cell(sql); }
    std::string Game(const std::string& table) const { return "`" + dbs_.game + "`.`" + table + "`"; }
    std::string Log(const std::string& table) const { return "`" + dbs_.log + "`.`" + table + "`"; }

    halltest::HallDatabases dbs_;
    DataLayer* dl_ = DataLayer::getInstance();
};

}  // namespace clubtest
