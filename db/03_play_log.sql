-- Play-log database (DB/play_log_db, and the play_log_db of each play type):
-- the game servers' records of hands and rooms.

CREATE TABLE IF NOT EXISTS `game_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `game_type` INT NOT NULL DEFAULT 0,
    `desk_guid` VARCHAR(64) NOT NULL DEFAULT '',
    `mids` VARCHAR(1024) NOT NULL DEFAULT '',
    `creater_mid` INT NOT NULL DEFAULT 0,
    `contest` INT NOT NULL DEFAULT 0,
    -- the hand's count in its room
    `game_id` INT NOT NULL DEFAULT 0,
    `brief` MEDIUMBLOB NULL,
    `data` MEDIUMBLOB NULL,
    `text_data` MEDIUMBLOB NULL,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_desk` (`desk_guid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- room history, hundred-table records and collections: room_log,
-- player_texas_hundred_log, game_collection

-- One row per room: data is the room's stored record cell; mids holds each
-- player's id followed by "|".
CREATE TABLE IF NOT EXISTS `room_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `desk_guid` VARCHAR(64) NOT NULL DEFAULT '',
    `creater_mid` INT NOT NULL DEFAULT 0,
    `club_id` INT NOT NULL DEFAULT 0,
    `mids` VARCHAR(2048) NOT NULL DEFAULT '',
    `status` INT NOT NULL DEFAULT 0,
    `card_cost` INT NOT NULL DEFAULT 0,
    `data` MEDIUMBLOB NULL,
    `apply_data` MEDIUMBLOB NULL,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_desk` (`desk_guid`),
    KEY `idx_creater_time` (`creater_mid`, `log_time`),
    KEY `idx_time` (`log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per player and deal of a hundred-player table: brief is the
-- table's record cell, data the deal.
CREATE TABLE IF NOT EXISTS `player_texas_hundred_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `desk_guid` VARCHAR(64) NOT NULL DEFAULT '',
    `room_type` INT NOT NULL DEFAULT 0,
    `score` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `brief` MEDIUMBLOB NULL,
    `data` MEDIUMBLOB NULL,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_mid_time` (`mid`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A player's collected hands: Id is the player, videoId the game_log id.
-- A hand is collected once.
CREATE TABLE IF NOT EXISTS `game_collection` (
    `Id` INT NOT NULL,
    `videoId` BIGINT NOT NULL,
    PRIMARY KEY (`Id`, `videoId`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- operations statistics: stat_game_sum_country_log
-- Daily sums per region and play type; the region's user counts repeat in
-- each play type's row, play_game_count (the play type's hands in all
-- regions) in each region's row.
CREATE TABLE IF NOT EXISTS `stat_game_sum_country_log` (
    `stat_date` DATE NOT NULL,
    `country` VARCHAR(64) NOT NULL,
    `game_id` INT NOT NULL,
    `actual_offi_game_count` INT NOT NULL DEFAULT 0,
    `play_game_count` INT NOT NULL DEFAULT 0,
    `new_user` INT NOT NULL DEFAULT 0,
    `active_user` INT NOT NULL DEFAULT 0,
    `active_proxy` INT NOT NULL DEFAULT 0,
    `join_game_user` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`stat_date`, `country`, `game_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Claimed daily-task rewards; reward_type 0 diamonds, 1 the official club's fund.
CREATE TABLE IF NOT EXISTS `task_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `player_id` INT NOT NULL,
    `task_id` INT NOT NULL,
    `type` INT NOT NULL,
    `reward` INT NOT NULL DEFAULT 0,
    `reward_type` INT NOT NULL DEFAULT 0,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_player_time` (`player_id`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
