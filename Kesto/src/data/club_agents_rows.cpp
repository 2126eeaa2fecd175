// Statements of a club's transfer log and of its agents' rows.
#include "DataLayer.h"
#include "helper.h"

std::shared_ptr<brenlox2::IQueryResult> DataLayer::QueryClubTransferLog(int club_id) {
    // The names in the same read: a long log would otherwise cost two reads
    // per row.
    return Query(
        Sprintf("SELECT t.`opt_type` AS `type`, t.`src_mid` AS `mid`, IFNULL(s.`Nike`, '') AS `src_name`, "
                "t.`dst_mid` AS `param`, IFNULL(d.`Nike`, '') AS `dst_name`, t.`transfer_count` AS `change`, "
                "t.`src_remain` AS `after_gold`, t.`log_time` FROM `%s`.`transfer` AS t "
                "LEFT JOIN `%s`.`user` AS s ON s.`Id` = t.`src_mid` LEFT JOIN `%s`.`user` AS d ON d.`Id` = "
                "t.`dst_mid` "
                "WHERE t.`club_id` = %d AND t.`opt_sub_type` = 2 AND DATEDIFF(NOW(), t.`log_time`) <= 30 "
                "ORDER BY t.`log_time` DESC, t.`id` DESC;",
                LogDb(), GameDb(), GameDb(), club_id));
}

std::string DataLayer::ClubAgentSql(int club_id, int agent_id, int game_id) const {
    // A repeated registration adds nothing.
    return Sprintf(
        "INSERT IGNORE INTO `%s`.`club_agent` (`club_id`, `agent_id`, `game_id`) VALUES (%d, %d, %d);",
        GameDb(), club_id, agent_id, game_id);
}
