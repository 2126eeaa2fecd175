-- The game servers' record log database (named by the record writers'
-- prefix followed by _log; record_log for the prefix "record"): per-player
-- and per-room game records, tax, gold, purchase and ingot logs, online
-- counts. Tables with a month suffix (0 January ... 11 December) hold the
-- rows of that month.

CREATE TABLE IF NOT EXISTS `player_record0` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `room` INT NOT NULL DEFAULT 0,
    `seat` INT NOT NULL DEFAULT 0,
    `uuid` VARCHAR(128) NOT NULL DEFAULT '',
    `bankroll` BIGINT NOT NULL DEFAULT 0,
    `winamount` BIGINT NOT NULL DEFAULT 0,
    `new_bankroll` BIGINT NOT NULL DEFAULT 0,
    `old_gold` BIGINT NOT NULL DEFAULT 0,
    `new_gold` BIGINT NOT NULL DEFAULT 0,
    `timestamp` BIGINT NOT NULL DEFAULT 0,
    `asset` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`),
    KEY `idx_mid` (`mid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `room_record0` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `room` INT NOT NULL DEFAULT 0,
    `uuid` VARCHAR(128) NOT NULL DEFAULT '',
    `info` MEDIUMTEXT NULL,
    `timestamp` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`),
    KEY `idx_room` (`room`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `gold_log0` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `type` INT NOT NULL DEFAULT 0,
    `gold` BIGINT NOT NULL DEFAULT 0,
    `nowgold` BIGINT NOT NULL DEFAULT 0,
    `action` INT NOT NULL DEFAULT 0,
    `date` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`),
    KEY `idx_mid` (`mid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The other months' tables are made alike.
CREATE TABLE IF NOT EXISTS `player_record1` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record1` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log1` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record2` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record2` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log2` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record3` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record3` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log3` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record4` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record4` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log4` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record5` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record5` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log5` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record6` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record6` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log6` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record7` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record7` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log7` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record8` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record8` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log8` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record9` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record9` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log9` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record10` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record10` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log10` LIKE `gold_log0`;
CREATE TABLE IF NOT EXISTS `player_record11` LIKE `player_record0`;
CREATE TABLE IF NOT EXISTS `room_record11` LIKE `room_record0`;
CREATE TABLE IF NOT EXISTS `gold_log11` LIKE `gold_log0`;

CREATE TABLE IF NOT EXISTS `online_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `time` BIGINT NOT NULL DEFAULT 0,
    `gp` INT NOT NULL DEFAULT 0,
    `online` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `player_online` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `day_time` BIGINT NOT NULL DEFAULT 0,
    `playing` INT NOT NULL DEFAULT 0,
    `gp` INT NOT NULL DEFAULT 0,
    `type` VARCHAR(64) NOT NULL DEFAULT '',
    `lookon` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `taxation_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `time` BIGINT NOT NULL DEFAULT 0,
    `type` VARCHAR(64) NOT NULL DEFAULT '',
    `taxation` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per day and room: its tax grows with each writing.
CREATE TABLE IF NOT EXISTS `room_taxation_log` (
    `date` DATE NOT NULL,
    `room` INT NOT NULL,
    `taxation` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`date`, `room`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per day and room type.
CREATE TABLE IF NOT EXISTS `robot_gold_log` (
    `date` DATE NOT NULL,
    `room_type` VARCHAR(64) NOT NULL,
    `gold` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`date`, `room_type`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `buy_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `timestamp` BIGINT NOT NULL DEFAULT 0,
    `mid` INT NOT NULL,
    `gift` INT NOT NULL DEFAULT 0,
    `pcate` INT NOT NULL DEFAULT 0,
    `pframe` INT NOT NULL DEFAULT 0,
    `num` INT NOT NULL DEFAULT 0,
    `cost` INT NOT NULL DEFAULT 0,
    `amount` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `ingot_log` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `date` DATE NOT NULL,
    `ingot_incr` BIGINT NOT NULL DEFAULT 0,
    `ingot` BIGINT NOT NULL DEFAULT 0,
    `gold_incr` BIGINT NOT NULL DEFAULT 0,
    `gold` BIGINT NOT NULL DEFAULT 0,
    `type` INT NOT NULL DEFAULT 0,
    `omid` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `police` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `mid` INT NOT NULL,
    `count` INT NOT NULL DEFAULT 0,
    `win` INT NOT NULL DEFAULT 0,
    `time` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
