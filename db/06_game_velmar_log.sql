-- The fixed database game_velmar_log: the service-wide records that the
-- operations statistics and the GM hand export read and write.

CREATE TABLE IF NOT EXISTS `game_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `creater_mid` INT NOT NULL DEFAULT 0,
    `contest` INT NOT NULL DEFAULT 0,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_time` (`log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `player_room_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `creater_mid` INT NOT NULL DEFAULT 0,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_time` (`log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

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

CREATE TABLE IF NOT EXISTS `texas_game_steps_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `room_key` VARCHAR(64) NOT NULL DEFAULT '',
    `dealer` INT NOT NULL DEFAULT 0,
    `hold_cards` TEXT NULL,
    `center_cards` VARCHAR(256) NOT NULL DEFAULT '',
    `seat_steps` TEXT NULL,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
