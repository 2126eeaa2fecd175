-- Log database (DB/log_db). The logger server runs with it as its default
-- database, so the rows that name no database (card_log, gold_log,
-- pay_notice) land here too.

CREATE TABLE IF NOT EXISTS `card_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `change` INT NOT NULL,
    `after_card` INT NOT NULL,
    `type` INT NOT NULL,
    `game_id` INT NOT NULL DEFAULT 0,
    `param` VARCHAR(64) NOT NULL DEFAULT '',
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_mid_time` (`mid`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `gold_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `club_id` INT NOT NULL DEFAULT 0,
    `mid` INT NOT NULL,
    `change` DECIMAL(20,1) NOT NULL,
    `after_gold` DECIMAL(20,1) NOT NULL,
    `type` INT NOT NULL,
    `op_type` INT NOT NULL DEFAULT 0,
    `game_id` INT NOT NULL DEFAULT 0,
    `param` VARCHAR(64) NOT NULL DEFAULT '',
    `param2` VARCHAR(64) NOT NULL DEFAULT '',
    `gm_type` INT NOT NULL DEFAULT 0,
    `country` VARCHAR(64) NOT NULL DEFAULT '',
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_mid_time` (`mid`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `transfer` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `club_id` INT NOT NULL DEFAULT 0,
    `src_mid` INT NOT NULL,
    `src_type` INT NOT NULL DEFAULT 0,
    `transfer_count` DECIMAL(20,1) NOT NULL,
    `src_remain` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `dst_mid` INT NOT NULL DEFAULT 0,
    `dst_remain` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `remake` VARCHAR(256) NOT NULL DEFAULT '',
    `opt_type` INT NOT NULL DEFAULT 0,
    `opt_sub_type` INT NOT NULL DEFAULT 0,
    `event_id` VARCHAR(64) NOT NULL DEFAULT '',
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_src_time` (`src_mid`, `log_time`),
    KEY `idx_dst_time` (`dst_mid`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_stat` (
    `date` DATE NOT NULL,
    `club_id` INT NOT NULL,
    `total_members_count` INT NOT NULL DEFAULT 0,
    `new_members_count` INT NOT NULL DEFAULT 0,
    `exit_members_count` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`date`, `club_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- The day's rooms and diamonds by who paid, and the active members: kept by
-- the game servers.
ALTER TABLE `club_stat`
    ADD COLUMN IF NOT EXISTS `owner_pay_rooms` INT NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS `president_pay_rooms` INT NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS `cfo_rooms` INT NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS `owner_pay_cards` INT NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS `president_pay_cards` INT NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS `cfo_cards` INT NOT NULL DEFAULT 0,
    ADD COLUMN IF NOT EXISTS `active_members_count` INT NOT NULL DEFAULT 0;

CREATE TABLE IF NOT EXISTS `pay_notice` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `type` INT NOT NULL,
    `club_id` INT NOT NULL DEFAULT 0,
    `param` INT NOT NULL DEFAULT 0,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- stored hands of the log database: game_log
-- The thirteen-card rounds, the Korean flower-card replays and the hands
-- found by share code. The same columns as the play-log databases' game_log.
CREATE TABLE IF NOT EXISTS `game_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `game_type` INT NOT NULL DEFAULT 0,
    `desk_guid` VARCHAR(64) NOT NULL DEFAULT '',
    `mids` VARCHAR(1024) NOT NULL DEFAULT '',
    `creater_mid` INT NOT NULL DEFAULT 0,
    `contest` INT NOT NULL DEFAULT 0,
    `game_id` INT NOT NULL DEFAULT 0,
    `brief` MEDIUMBLOB NULL,
    `data` MEDIUMBLOB NULL,
    `text_data` MEDIUMBLOB NULL,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_desk` (`desk_guid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- player statistics: record_log
-- The game servers' daily hold'em statistics, one row per player and day.
CREATE TABLE IF NOT EXISTS `record_log` (
    `mid` INT NOT NULL,
    `date` DATE NOT NULL,
    `room_count` INT NOT NULL DEFAULT 0,
    `score` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `game_count` INT NOT NULL DEFAULT 0,
    `bet_count` INT NOT NULL DEFAULT 0,
    `preflop_count` INT NOT NULL DEFAULT 0,
    `allin_count` INT NOT NULL DEFAULT 0,
    `preflop_active_count` INT NOT NULL DEFAULT 0,
    `flop_active_count` INT NOT NULL DEFAULT 0,
    `turn_active_count` INT NOT NULL DEFAULT 0,
    `river_active_count` INT NOT NULL DEFAULT 0,
    `bubi` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `win_count` INT NOT NULL DEFAULT 0,
    `three_bet_count` INT NOT NULL DEFAULT 0,
    `call_count` INT NOT NULL DEFAULT 0,
    `raise_count` INT NOT NULL DEFAULT 0,
    `show_card_count` INT NOT NULL DEFAULT 0,
    `allin_win_count` INT NOT NULL DEFAULT 0,
    `show_win_count` INT NOT NULL DEFAULT 0,
    `bet_win_count` INT NOT NULL DEFAULT 0,
    `fuwu_cost` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    PRIMARY KEY (`mid`, `date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
