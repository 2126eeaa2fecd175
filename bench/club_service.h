#pragma once
// A generated club service of any size, in set-based statements on the
// server's sequence tables (a million members in seconds): clubs 1001 ... of
// ten members each (club 1001 the official one), a league of every tenth
// club, applicants to every other club, and five players per club, each a
// member of about two clubs.
#include <algorithm>
#include <string>
#include <vector>

namespace benchsupport {

struct ClubService {
    int clubs = 100000;
    int members_per_club = 10;
    int applicants = 50000;
    int leagues = 1000;
    int players = 500000;

    // The proportions above at another number of clubs.
    static ClubService OfClubs(int clubs) {
        ClubService s;
        s.clubs = clubs;
        s.applicants = std::max(1, clubs / 2);
        s.leagues = std::max(1, clubs / 100);
        s.players = clubs * 5;
        return s;
    }

    int members() const { return clubs * members_per_club; }

    // The club a generated player is a member of (players 11 to 10 * clubs + 10,
    // before the ids wrap around the players).
    static int ClubOfPlayer(int mid) { return 1000 + (mid - 1) / 10; }

    // The statements that fill the game database's user, club, club_league,
    // club_members and club_applicants tables.
    std::vector<std::string> Statements() const {
        const std::string n_players = std::to_string(players);
        const std::string n_leagues = std::to_string(leagues);
        return {
            "INSERT INTO `user`(`Id`,`Nike`,`linestate`,`LastLogoutTime`) SELECT seq, CONCAT('player', seq), "
            "seq % 2, 1700000000 + seq FROM seq_1_to_" +
                n_players,
            // Every tenth club in a league; club 1001 is the official one.
            "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`address`,`Introduction`,"
            "`club_img`,`league_id`,`club_type`) SELECT 1000 + seq, CONCAT('club ', seq), seq * 5 % " +
                n_players +
                " + 1, 1 + seq % 5, 'MYS-MYS-NS-LB-JH-JHB', 'friends who play every evening', '1', "
                "IF(seq % 10 = 0, 10001 + seq DIV 10 % " +
                n_leagues + ", 0), seq = 1 FROM seq_1_to_" + std::to_string(clubs),
            "INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`) SELECT 10000 + "
            "seq, "
            "CONCAT('league ', seq), seq, 1000 + seq * 10 FROM seq_1_to_" +
                n_leagues,
            "INSERT INTO `club_members`(`club_id`,`mid`,`position`) SELECT 1000 + c.seq, (c.seq * " +
                std::to_string(members_per_club) + " + m.seq) % " + n_players +
                " + 1, IF(m.seq = 0, 2, IF(m.seq = 1, 1, 0)) FROM seq_1_to_" + std::to_string(clubs) +
                " c, seq_0_to_" + std::to_string(members_per_club - 1) + " m",
            "INSERT INTO `club_applicants`(`club_id`,`mid`,`verification`) SELECT 1000 + seq * 2, seq * 7 "
            "% " +
                n_players + " + 1, 'let me in' FROM seq_1_to_" + std::to_string(applicants),
        };
    }
};

}  // namespace benchsupport
