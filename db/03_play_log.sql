-- Play-log database (DB/play_log_db, and the play_log_db of each play type):
-- the game servers' records of hands and rooms.

CREATE TABLE IF NOT EXISTS `game_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `game_type` INT NOT NULL DEFAULT 0,
    `desk_guid` VARCHAR(64) NOT NULL DEFAULT '',
    `mids` VARCHAR(1024) NOT NULL DEFAULT '',
    `creater_mid` INT NOT NULL DEFAULT 0,
    `contest` INT NOT NULL DEFAULT 0,
    `brief` MEDIUMBLOB NULL,
    `data` MEDIUMBLOB NULL,
    `text_data` MEDIUMBLOB NULL,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_desk` (`desk_guid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
