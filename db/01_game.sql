-- Game database: players, clubs and leagues, and the stored procedures that
-- change balances. Loaded into the database that DB/game_db names; no
-- statement here names a database.

CREATE TABLE IF NOT EXISTS `user` (
    `Id` INT NOT NULL AUTO_INCREMENT,
    `Nike` VARCHAR(64) NOT NULL DEFAULT '',
    `change_nike` INT NOT NULL DEFAULT 0,
    `HeadImageUrl` VARCHAR(512) NOT NULL DEFAULT '',
    `parent_country` VARCHAR(64) NOT NULL DEFAULT '',
    `user_type` INT NOT NULL DEFAULT 0,
    `status` INT NOT NULL DEFAULT 0,
    `jinyan` INT NOT NULL DEFAULT 0,
    `NumsCard2` INT NOT NULL DEFAULT 0,
    `linestate` TINYINT NOT NULL DEFAULT 0,
    -- Unix seconds; BIGINT to go past 2038.
    `LastLoginTime` BIGINT NOT NULL DEFAULT 0,
    `LastLogoutTime` BIGINT NOT NULL DEFAULT 0,
    `vip` INT NOT NULL DEFAULT 0,
    `vip_time` DATETIME NULL DEFAULT NULL,
    `hide_open` TINYINT NOT NULL DEFAULT 0,
    `hide_time` DATETIME NULL DEFAULT NULL,
    `bind_agent` INT NOT NULL DEFAULT 0,
    `bind_time` DATETIME NULL DEFAULT NULL,
    `Sex` INT NOT NULL DEFAULT 0,
    `personal_sign` VARCHAR(256) NOT NULL DEFAULT '',
    PRIMARY KEY (`Id`),
    KEY `idx_bind_agent` (`bind_agent`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club` (
    `club_id` INT NOT NULL AUTO_INCREMENT,
    `club_name` VARCHAR(64) NOT NULL DEFAULT '',
    `creater_mid` INT NOT NULL DEFAULT 0,
    `level` INT NOT NULL DEFAULT 1,
    `level_time` DATETIME NULL DEFAULT NULL,
    `allow_other_create` TINYINT NOT NULL DEFAULT 0,
    `allow_other_search` TINYINT NOT NULL DEFAULT 1,
    `address` VARCHAR(128) NOT NULL DEFAULT '',
    `Introduction` VARCHAR(1024) NOT NULL DEFAULT '',
    `club_img` VARCHAR(512) NOT NULL DEFAULT '',
    `league_id` INT NOT NULL DEFAULT 0,
    `club_stat` TINYINT NOT NULL DEFAULT 1,  -- 1 active, 2 dismissed
    `club_type` INT NOT NULL DEFAULT 0,      -- 1 the official club
    `create_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`club_id`)
) ENGINE=InnoDB AUTO_INCREMENT=1001 DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_members` (
    `club_id` INT NOT NULL,
    `mid` INT NOT NULL,
    `position` INT NOT NULL DEFAULT 0,  -- 0 member, 1 vice president, 2 president
    `NikeName` VARCHAR(64) NOT NULL DEFAULT '',
    `club_fund` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `agent_fund` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    -- The member's play record in the club, kept by the game servers.
    `score` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `game_count` INT NOT NULL DEFAULT 0,
    `fuwu_cost` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `join_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`club_id`, `mid`),
    KEY `idx_mid` (`mid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_applicants` (
    `club_id` INT NOT NULL,
    `mid` INT NOT NULL,
    `apply_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    `verification` VARCHAR(256) NOT NULL DEFAULT '',
    `NikeName` VARCHAR(64) NOT NULL DEFAULT '',
    PRIMARY KEY (`club_id`, `mid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_league` (
    `league_id` INT NOT NULL AUTO_INCREMENT,
    `name` VARCHAR(64) NOT NULL DEFAULT '',
    `creater_mid` INT NOT NULL DEFAULT 0,
    `creater_clubid` INT NOT NULL DEFAULT 0,
    `league_room_perm` TINYINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`league_id`)
) ENGINE=InnoDB AUTO_INCREMENT=10001 DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_league_applicants` (
    `league_id` INT NOT NULL,
    `club_id` INT NOT NULL,
    `mid` INT NOT NULL DEFAULT 0,
    `status` INT NOT NULL DEFAULT 0,
    `apply_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    KEY `idx_league_club` (`league_id`, `club_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Club and league news; club_id 0 is news for every player. Written by the
-- logger server and by other servers (room news carry their room).
CREATE TABLE IF NOT EXISTS `club_news` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `club_id` INT NOT NULL DEFAULT 0,
    `new_id` INT NOT NULL DEFAULT 0,
    `new_type` INT NOT NULL DEFAULT 0,
    `new_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    `room_info` BLOB NULL,                -- a serialized room, or empty
    `room_end` TINYINT NOT NULL DEFAULT 0,
    `param1` VARCHAR(256) NOT NULL DEFAULT '',
    `param2` VARCHAR(256) NOT NULL DEFAULT '',
    `param3` VARCHAR(256) NOT NULL DEFAULT '',
    PRIMARY KEY (`id`),
    KEY `idx_club_time` (`club_id`, `new_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One serialized chat message per row; log_time in Unix seconds.
CREATE TABLE IF NOT EXISTS `club_chat_message` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `club_id` INT NOT NULL,
    `content` MEDIUMBLOB NOT NULL,
    `log_time` BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`),
    KEY `idx_club_time` (`club_id`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The games an agent of a club serves; a repeated registration adds nothing.
CREATE TABLE IF NOT EXISTS `club_agent` (
    `club_id` INT NOT NULL,
    `agent_id` INT NOT NULL,
    `game_id` INT NOT NULL,
    `reg_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`club_id`, `agent_id`, `game_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A player's private notes (src_mid) about another player (dst_mid).
CREATE TABLE IF NOT EXISTS `user_mark` (
    `src_mid` INT NOT NULL,
    `dst_mid` INT NOT NULL,
    `remark` VARCHAR(512) NOT NULL DEFAULT '',
    `playmark` VARCHAR(512) NOT NULL DEFAULT '',
    PRIMARY KEY (`src_mid`, `dst_mid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---- shield_list: the players each player shields (his black list). Rows
-- are never deleted: lifting a shield sets `status` 0 in the pair's row.
CREATE TABLE IF NOT EXISTS `shield_list` (
    `mid` INT NOT NULL,
    `shield_mid` INT NOT NULL,
    `status` INT NOT NULL DEFAULT 1,
    PRIMARY KEY (`mid`, `shield_mid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_news_template` (
    `new_id` INT NOT NULL,
    `new_type` INT NOT NULL,
    `title` VARCHAR(256) NOT NULL DEFAULT '',
    `content` VARCHAR(1024) NOT NULL DEFAULT '',
    `param_count` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`new_id`, `new_type`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Paid VIP levels and club levels waiting to be applied by ChangeVipOrLevel.
CREATE TABLE IF NOT EXISTS `user_vip` (
    `mid` INT NOT NULL,
    `vip` INT NOT NULL,
    `days` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`mid`, `vip`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `club_level` (
    `club_id` INT NOT NULL,
    `level` INT NOT NULL,
    `days` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`club_id`, `level`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The hall's money moves, one row per attempt (its event id), written by the
-- money procedures in the transaction that moves the money, so that what a
-- lost link left unknown can be looked up. `state` 1 applied, 2 refused
-- (`err` the procedure's refusal, nothing changed), 3 void: the hall gave the
-- attempt up, and a late statement of it finds its row taken and applies
-- nothing. `settled` 0 while the log rows and pushes of an applied move are
-- not done yet. The other columns are what those need: `mid` the player whose
-- money changed, `other_mid` the source of a move between two, `amount` and
-- `cards` what moved, `after_a`/`after_b` the balances afterwards, `note` the
-- caller's own (the notice of a payment, a log type).
CREATE TABLE IF NOT EXISTS `money_move` (
    `event_id` VARCHAR(64) NOT NULL,
    `kind` INT NOT NULL DEFAULT 0,
    `state` TINYINT NOT NULL,
    `err` INT NOT NULL DEFAULT 0,
    `settled` TINYINT NOT NULL DEFAULT 1,
    `mid` INT NOT NULL DEFAULT 0,
    `club_id` INT NOT NULL DEFAULT 0,
    `other_mid` INT NOT NULL DEFAULT 0,
    `amount` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `cards` INT NOT NULL DEFAULT 0,
    `after_a` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `after_b` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `note` VARBINARY(4096) NOT NULL DEFAULT '',
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`event_id`),
    KEY `idx_settled` (`settled`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The orders of the web back end's payment notices, one row per order
-- applied: a notice whose order is here already is a replay and applies
-- nothing, while a refused one leaves its order free to be sent again.
-- Bytes, not text: orders that differ in case or trailing blanks are two
-- orders. `state` 1 applied. `event_id` ties the row to its money_move row
-- and to the card_log or transfer row of the payment.
CREATE TABLE IF NOT EXISTS `pay_order` (
    `order_id` VARBINARY(64) NOT NULL,
    `mid` INT NOT NULL,
    `type` INT NOT NULL,
    `club_id` INT NOT NULL DEFAULT 0,
    `amount` INT NOT NULL DEFAULT 0,
    `state` TINYINT NOT NULL DEFAULT 0,
    `event_id` VARCHAR(64) NOT NULL DEFAULT '',
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`order_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

DROP PROCEDURE IF EXISTS `JournalMoneyMove`;
DELIMITER //
-- The journal row of a money procedure's attempt, written inside the
-- caller's transaction: applied and not yet settled when p_err is 0, else
-- refused. A row of p_event there already fails with 1062, for the caller's
-- handler (its err 9). Columns a move does not use are passed as 0.
CREATE PROCEDURE `JournalMoneyMove`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                                    IN p_err INT, IN p_mid INT, IN p_club_id INT, IN p_other_mid INT,
                                    IN p_amount DECIMAL(20,1), IN p_cards INT, IN p_after_a DECIMAL(20,1),
                                    IN p_after_b DECIMAL(20,1))
BEGIN
    INSERT INTO `money_move`(`event_id`, `kind`, `state`, `err`, `settled`, `mid`, `club_id`, `other_mid`,
                             `amount`, `cards`, `after_a`, `after_b`, `note`)
        VALUES(p_event, p_kind, IF(p_err = 0, 1, 2), p_err, IF(p_err = 0, 0, 1), p_mid, p_club_id, p_other_mid,
               p_amount, p_cards, p_after_a, p_after_b, p_note);
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `ChangeCard`;
DELIMITER //
-- Adds p_change to the player's diamonds. One row: `err` 0 when applied, 1 for
-- an unknown player, 2 when the balance would fall below 0 (nothing changes),
-- 9 when the event's money_move row was there already (the attempt was given
-- up: nothing changes); `card_count` the balance afterwards. The outcome is
-- journalled under p_event (kind p_kind, note p_note) in the same transaction.
CREATE PROCEDURE `ChangeCard`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                              IN p_mid INT, IN p_change INT)
BEGIN
    DECLARE v_count INT DEFAULT NULL;
    DECLARE v_err INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT 9 AS `err`, 0 AS `card_count`;
    END;
    -- A failed statement (a balance beyond the column, a lock time-out) must
    -- not leave the caller's connection inside an open transaction that holds
    -- the row lock and swallows the connection's later writes.
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    SELECT `NumsCard2` INTO v_count FROM `user` WHERE `Id` = p_mid FOR UPDATE;
    IF v_count IS NULL THEN
        SET v_err = 1, v_count = 0;
    ELSEIF v_count + p_change < 0 THEN
        SET v_err = 2;
    ELSE
        UPDATE `user` SET `NumsCard2` = `NumsCard2` + p_change WHERE `Id` = p_mid;
        SET v_count = v_count + p_change;
    END IF;
    CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, p_mid, 0, 0, 0.0, p_change, v_count, 0.0);
    COMMIT;
    SELECT v_err AS `err`, v_count AS `card_count`;
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `MoveMemberFund`;
DELIMITER //
-- Moves p_amount from member p_src's fund (club_fund, or agent_fund when
-- p_src_agent is 1) to member p_dst's club fund, in one club (a negative
-- amount moves it back); with p_src 0 the amount is only added to p_dst's
-- fund. Both funds change or neither, and neither falls below 0. One row:
-- `err` 0 when applied, 3 when p_src's fund would fall below 0, 4 when
-- p_dst's would (a missing row counting as 0, tested in this order), 1 when
-- p_src has no member row (or is p_dst while both funds are club funds), 2
-- when p_dst has none; `src_fund` and `dst_fund` the funds afterwards (0 for
-- a missing row or no p_src). As in ChangeCard, `err` 9 when p_event's
-- money_move row was there already, and the outcome is journalled under
-- p_event.
CREATE PROCEDURE `MoveMemberFund`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                                  IN p_club_id INT, IN p_src INT, IN p_src_agent INT, IN p_dst INT,
                                  IN p_amount DECIMAL(20,1))
BEGIN
    DECLARE v_src DECIMAL(20,1) DEFAULT NULL;
    DECLARE v_dst DECIMAL(20,1) DEFAULT NULL;
    DECLARE v_err INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT 9 AS `err`, 0.0 AS `src_fund`, 0.0 AS `dst_fund`;
    END;
    -- As in ChangeCard: a failed statement leaves no transaction open on the
    -- caller's connection, and the first update is undone with it.
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    -- The two rows are locked in the order of their ids, so that transfers
    -- between the same two members in both directions never deadlock.
    IF p_src > 0 AND p_src < p_dst THEN
        SELECT IF(p_src_agent = 1, `agent_fund`, `club_fund`) INTO v_src FROM `club_members`
            WHERE `club_id` = p_club_id AND `mid` = p_src FOR UPDATE;
    END IF;
    SELECT `club_fund` INTO v_dst FROM `club_members`
        WHERE `club_id` = p_club_id AND `mid` = p_dst FOR UPDATE;
    IF p_src > 0 AND (p_src > p_dst OR (p_src = p_dst AND p_src_agent = 1)) THEN
        SELECT IF(p_src_agent = 1, `agent_fund`, `club_fund`) INTO v_src FROM `club_members`
            WHERE `club_id` = p_club_id AND `mid` = p_src FOR UPDATE;
    END IF;
    -- A missing row holds nothing: taking from it is too little fund first.
    IF p_src > 0 AND p_src = p_dst AND p_src_agent <> 1 THEN
        SET v_err = 1;
    ELSEIF p_src > 0 AND IFNULL(v_src, 0) - p_amount < 0 THEN
        SET v_err = 3;
    ELSEIF IFNULL(v_dst, 0) + p_amount < 0 THEN
        SET v_err = 4;
    ELSEIF p_src > 0 AND v_src IS NULL THEN
        SET v_err = 1;
    ELSEIF v_dst IS NULL THEN
        SET v_err = 2;
    ELSE
        IF p_src > 0 AND p_src_agent = 1 THEN
            UPDATE `club_members` SET `agent_fund` = `agent_fund` - p_amount
                WHERE `club_id` = p_club_id AND `mid` = p_src;
        ELSEIF p_src > 0 THEN
            UPDATE `club_members` SET `club_fund` = `club_fund` - p_amount
                WHERE `club_id` = p_club_id AND `mid` = p_src;
        END IF;
        IF p_src > 0 THEN
            SET v_src = v_src - p_amount;
        END IF;
        UPDATE `club_members` SET `club_fund` = `club_fund` + p_amount
            WHERE `club_id` = p_club_id AND `mid` = p_dst;
        SET v_dst = v_dst + p_amount;
    END IF;
    CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, p_dst, p_club_id, p_src, p_amount, 0,
                            IFNULL(v_dst, 0), IFNULL(v_src, 0));
    COMMIT;
    SELECT v_err AS `err`, IFNULL(v_src, 0) AS `src_fund`, IFNULL(v_dst, 0) AS `dst_fund`;
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `TransferClubFund`;
DELIMITER //
-- MoveMemberFund between two members' club funds.
CREATE PROCEDURE `TransferClubFund`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                                    IN p_club_id INT, IN p_src INT, IN p_dst INT, IN p_amount DECIMAL(20,1))
BEGIN
    CALL `MoveMemberFund`(p_event, p_kind, p_note, p_club_id, p_src, 0, p_dst, p_amount);
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `ChangeVipOrLevel`;
DELIMITER //
-- Applies the days paid for a VIP level (pay type 2, from `user_vip`) or a
-- club level (pay type 4, from `club_level`): the level is set and its end
-- time moves on by the paid days, counted from now when it had passed. The
-- days are used up.
CREATE PROCEDURE `ChangeVipOrLevel`(IN p_mid INT, IN p_club_id INT, IN p_pay_type INT)
BEGIN
    DECLARE v_level INT DEFAULT NULL;
    DECLARE v_days INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    -- The days are read under a row lock and used up together with the level:
    -- two calls at once never apply the same paid days twice.
    START TRANSACTION;
    IF p_pay_type = 2 THEN
        SELECT `vip`, `days` INTO v_level, v_days FROM `user_vip`
            WHERE `mid` = p_mid AND `days` > 0 ORDER BY `vip` DESC LIMIT 1 FOR UPDATE;
        IF v_level IS NOT NULL THEN
            UPDATE `user` SET `vip` = v_level,
                `vip_time` = DATE_ADD(GREATEST(IFNULL(`vip_time`, NOW()), NOW()), INTERVAL v_days DAY)
                WHERE `Id` = p_mid;
            UPDATE `user_vip` SET `days` = 0 WHERE `mid` = p_mid AND `vip` = v_level;
        END IF;
    ELSEIF p_pay_type = 4 THEN
        SELECT `level`, `days` INTO v_level, v_days FROM `club_level`
            WHERE `club_id` = p_club_id AND `days` > 0 ORDER BY `level` DESC LIMIT 1 FOR UPDATE;
        IF v_level IS NOT NULL THEN
            UPDATE `club` SET `level` = v_level,
                `level_time` = DATE_ADD(GREATEST(IFNULL(`level_time`, NOW()), NOW()), INTERVAL v_days DAY)
                WHERE `club_id` = p_club_id;
            UPDATE `club_level` SET `days` = 0 WHERE `club_id` = p_club_id AND `level` = v_level;
        END IF;
    END IF;
    COMMIT;
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `ApplyPayOrder`;
DELIMITER //
-- Applies a payment order and takes it, in one transaction: p_amount diamonds
-- (type 1), 30 days of a VIP level (type 2) or of a club level (type 4), or
-- the amount added to the member's club fund (type 3, p_official 1) or agent
-- fund (type 3, p_official 0). Only an applied order is taken: a refused one
-- can be sent again once its cause is mended.
-- One row: `err` 0 applied, 1 the order was applied before (a replay), 2 no
-- such member, 3 no such player, 4 no such club (1 to 4 change nothing), 9
-- p_event's money_move row was there already (nothing changes); `fund` the
-- fund after a type-3 payment, `card_count` the diamonds after a type-1 one,
-- else 0. The outcome is journalled under p_event (kind p_kind, note p_note).
CREATE PROCEDURE `ApplyPayOrder`(IN p_order VARBINARY(64), IN p_mid INT, IN p_type INT, IN p_club_id INT,
                                 IN p_amount INT, IN p_official INT, IN p_event VARCHAR(64), IN p_kind INT,
                                 IN p_note VARBINARY(4096))
BEGIN
    DECLARE v_err INT DEFAULT 0;
    DECLARE v_fund DECIMAL(20,1) DEFAULT 0.0;
    DECLARE v_cards INT DEFAULT NULL;
    DECLARE v_found INT DEFAULT 0;
    DECLARE v_journal INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    -- The order (taken at once by another call) or the journal row.
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT IF(v_journal = 1, 9, 1) AS `err`, 0.0 AS `fund`, 0 AS `card_count`;
    END;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    SELECT COUNT(*) INTO v_found FROM `pay_order` WHERE `order_id` = p_order;
    IF v_found > 0 THEN
        SET v_err = 1;
    ELSEIF p_type = 1 THEN
        SELECT `NumsCard2` INTO v_cards FROM `user` WHERE `Id` = p_mid FOR UPDATE;
        IF v_cards IS NULL THEN
            SET v_err = 3;
        ELSE
            UPDATE `user` SET `NumsCard2` = `NumsCard2` + p_amount WHERE `Id` = p_mid;
            SET v_cards = v_cards + p_amount;
        END IF;
    ELSEIF p_type = 2 THEN
        SELECT COUNT(*) INTO v_found FROM `user` WHERE `Id` = p_mid;
        IF v_found = 0 THEN
            SET v_err = 3;
        ELSE
            INSERT INTO `user_vip` (`mid`, `vip`, `days`) VALUES(p_mid, p_amount, 30)
                ON DUPLICATE KEY UPDATE `days` = `days` + 30;
        END IF;
    ELSEIF p_type = 4 THEN
        SELECT COUNT(*) INTO v_found FROM `club` WHERE `club_id` = p_club_id;
        IF v_found = 0 THEN
            SET v_err = 4;
        ELSE
            INSERT INTO `club_level` (`club_id`, `level`, `days`) VALUES(p_club_id, p_amount, 30)
                ON DUPLICATE KEY UPDATE `days` = `days` + 30;
        END IF;
    ELSEIF p_type = 3 THEN
        IF p_official = 1 THEN
            UPDATE `club_members` SET `club_fund` = `club_fund` + p_amount
                WHERE `club_id` = p_club_id AND `mid` = p_mid;
        ELSE
            UPDATE `club_members` SET `agent_fund` = `agent_fund` + p_amount
                WHERE `club_id` = p_club_id AND `mid` = p_mid;
        END IF;
        IF ROW_COUNT() = 0 THEN
            SET v_err = 2;
        ELSE
            SELECT IF(p_official = 1, `club_fund`, `agent_fund`) INTO v_fund FROM `club_members`
                WHERE `club_id` = p_club_id AND `mid` = p_mid;
        END IF;
    END IF;
    IF v_err = 0 THEN
        INSERT INTO `pay_order`(`order_id`, `mid`, `type`, `club_id`, `amount`, `state`, `event_id`)
            VALUES(p_order, p_mid, p_type, p_club_id, p_amount, 1, p_event);
    END IF;
    SET v_journal = 1;
    CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, p_mid, p_club_id, 0, p_amount,
                            IF(p_type = 1, p_amount, 0), IF(p_type = 1, IFNULL(v_cards, 0), v_fund), 0.0);
    COMMIT;
    SELECT v_err AS `err`, v_fund AS `fund`, IFNULL(v_cards, 0) AS `card_count`;
END //
DELIMITER ;

-- ---- operations statistics: stat_detail_country, game_servers
-- Snapshots of the day's figures per region, taken every few minutes
-- (LogTime in Unix seconds); game_count_N and play_count_N are play type N's
-- hands in the region and in all regions.
CREATE TABLE IF NOT EXISTS `stat_detail_country` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `LogTime` BIGINT NOT NULL,
    `country` VARCHAR(64) NOT NULL DEFAULT '',
    `total_game_count` INT NOT NULL DEFAULT 0,
    `new_user` INT NOT NULL DEFAULT 0,
    `active_user` INT NOT NULL DEFAULT 0,
    `active_proxy` INT NOT NULL DEFAULT 0,
    `join_game_user` INT NOT NULL DEFAULT 0,
    `game_count_23` INT NOT NULL DEFAULT 0,
    `game_count_24` INT NOT NULL DEFAULT 0,
    `game_count_25` INT NOT NULL DEFAULT 0,
    `game_count_26` INT NOT NULL DEFAULT 0,
    `game_count_27` INT NOT NULL DEFAULT 0,
    `play_count_23` INT NOT NULL DEFAULT 0,
    `play_count_24` INT NOT NULL DEFAULT 0,
    `play_count_25` INT NOT NULL DEFAULT 0,
    `play_count_26` INT NOT NULL DEFAULT 0,
    `play_count_27` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`),
    KEY `idx_time` (`LogTime`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The game servers in service, as they report themselves; status 0 is
-- running, and tournament servers carry a remark that starts with MTT.
CREATE TABLE IF NOT EXISTS `game_servers` (
    `id` INT NOT NULL AUTO_INCREMENT,
    `play_type` INT NOT NULL DEFAULT 0,
    `active_rooms` INT NOT NULL DEFAULT 0,
    `online_players` INT NOT NULL DEFAULT 0,
    `status` INT NOT NULL DEFAULT 0,
    `remark` VARCHAR(256) NOT NULL DEFAULT '',
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The back office's notices; the newest current one of type 4 is the
-- bulletin a player is shown first. country: comma-separated country codes
-- or World.
CREATE TABLE IF NOT EXISTS `notice` (
    `id` INT NOT NULL AUTO_INCREMENT,
    `zh_cn_title` VARCHAR(256) NOT NULL DEFAULT '',
    `zh_cn_details` TEXT NULL,
    `zh_hk_title` VARCHAR(256) NOT NULL DEFAULT '',
    `zh_hk_details` TEXT NULL,
    `en_us_title` VARCHAR(256) NOT NULL DEFAULT '',
    `en_us_details` TEXT NULL,
    `country` VARCHAR(512) NOT NULL DEFAULT 'World',
    `type` INT NOT NULL DEFAULT 4,
    `end_time` DATETIME NULL DEFAULT NULL,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    KEY `idx_type_time` (`type`, `log_time`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The memcached servers of the record writers: key names the caches a
-- server serves (comma-separated), hashindex orders the servers of a key.
CREATE TABLE IF NOT EXISTS `memcachecfg` (
    `id` INT NOT NULL AUTO_INCREMENT,
    `host` VARCHAR(64) NOT NULL,
    `port` VARCHAR(8) NOT NULL,
    `key` VARCHAR(256) NOT NULL,
    `hashindex` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
-- ---- club funds turned into diamonds, signed agent-fund changes, leagues
DROP PROCEDURE IF EXISTS `FundToCards`;
DELIMITER //
-- Takes p_fund from the member's club fund and adds p_cards to the player's
-- diamonds, both or neither. One row: `err` 0 when applied, 1 no member row,
-- 2 no user row, 3 the fund would fall below 0, 4 the diamonds would;
-- `club_fund` and `card_count` afterwards (0 for a missing row). As in
-- ChangeCard, `err` 9 when p_event's money_move row was there already, and
-- the outcome is journalled under p_event.
CREATE PROCEDURE `FundToCards`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                               IN p_club_id INT, IN p_mid INT, IN p_fund DECIMAL(20,1), IN p_cards INT)
BEGIN
    DECLARE v_fund DECIMAL(20,1) DEFAULT NULL;
    DECLARE v_cards INT DEFAULT NULL;
    DECLARE v_err INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT 9 AS `err`, 0.0 AS `club_fund`, 0 AS `card_count`;
    END;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    SELECT `club_fund` INTO v_fund FROM `club_members`
        WHERE `club_id` = p_club_id AND `mid` = p_mid FOR UPDATE;
    SELECT `NumsCard2` INTO v_cards FROM `user` WHERE `Id` = p_mid FOR UPDATE;
    IF v_fund IS NULL THEN
        SET v_err = 1;
    ELSEIF v_cards IS NULL THEN
        SET v_err = 2;
    ELSEIF v_fund - p_fund < 0 THEN
        SET v_err = 3;
    ELSEIF v_cards + p_cards < 0 THEN
        SET v_err = 4;
    ELSE
        UPDATE `club_members` SET `club_fund` = `club_fund` - p_fund
            WHERE `club_id` = p_club_id AND `mid` = p_mid;
        UPDATE `user` SET `NumsCard2` = `NumsCard2` + p_cards WHERE `Id` = p_mid;
        SET v_fund = v_fund - p_fund, v_cards = v_cards + p_cards;
    END IF;
    CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, p_mid, p_club_id, 0, p_fund, p_cards,
                            IFNULL(v_fund, 0), IFNULL(v_cards, 0));
    COMMIT;
    SELECT v_err AS `err`, IFNULL(v_fund, 0) AS `club_fund`, IFNULL(v_cards, 0) AS `card_count`;
END //
DELIMITER ;

-- The signed agent-fund changes of the web back end, one row per signature
-- taken: a notice whose signature is here already is a replay. `state` 1
-- applied, 2 refused (no member row, or the fund would fall below 0).
CREATE TABLE IF NOT EXISTS `agent_fund_change` (
    `sign` VARBINARY(32) NOT NULL,
    `club_id` INT NOT NULL,
    `mid` INT NOT NULL,
    `change` INT NOT NULL,
    `state` TINYINT NOT NULL DEFAULT 0,
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`sign`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

DROP PROCEDURE IF EXISTS `ApplyAgentFundChange`;
DELIMITER //
-- Takes a signed change and adds p_change to the member's agent fund in the
-- same transaction unless that would take it below 0. One row: `err` 0
-- applied, 1 taken before (nothing changes), 2 no member row, 3 the fund would
-- fall below 0 (2 and 3 leave the change taken, state 2); `agent_fund`
-- afterwards (0 without a member row). As in ChangeCard, `err` 9 when
-- p_event's money_move row was there already, and the outcome is journalled
-- under p_event.
CREATE PROCEDURE `ApplyAgentFundChange`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                                        IN p_sign VARBINARY(32), IN p_club_id INT, IN p_mid INT,
                                        IN p_change INT)
BEGIN
    DECLARE v_fund DECIMAL(20,1) DEFAULT NULL;
    DECLARE v_err INT DEFAULT 0;
    DECLARE v_journal INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    -- The signature (taken before) or the journal row.
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT IF(v_journal = 1, 9, 1) AS `err`, 0.0 AS `agent_fund`;
    END;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    INSERT INTO `agent_fund_change`(`sign`, `club_id`, `mid`, `change`, `state`)
        VALUES(p_sign, p_club_id, p_mid, p_change, 1);
    SELECT `agent_fund` INTO v_fund FROM `club_members`
        WHERE `club_id` = p_club_id AND `mid` = p_mid FOR UPDATE;
    IF v_fund IS NULL THEN
        SET v_err = 2;
    ELSEIF v_fund + p_change < 0 THEN
        SET v_err = 3;
    ELSE
        UPDATE `club_members` SET `agent_fund` = `agent_fund` + p_change
            WHERE `club_id` = p_club_id AND `mid` = p_mid;
        SET v_fund = v_fund + p_change;
    END IF;
    IF v_err <> 0 THEN
        UPDATE `agent_fund_change` SET `state` = 2 WHERE `sign` = p_sign;
    END IF;
    SET v_journal = 1;
    CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, p_mid, p_club_id, 0, p_change, 0, IFNULL(v_fund, 0),
                            0.0);
    COMMIT;
    SELECT v_err AS `err`, IFNULL(v_fund, 0) AS `agent_fund`;
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `DismissLeague`;
DELIMITER //
-- Takes every club out of the league, refuses its pending applications and
-- deletes its row, all or nothing.
-- One row: `err` 0 when done, 1 when the league has no row (nothing changes);
-- `clubs` the club rows taken out.
CREATE PROCEDURE `DismissLeague`(IN p_league_id INT)
BEGIN
    DECLARE v_clubs INT DEFAULT 0;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    DELETE FROM `club_league` WHERE `league_id` = p_league_id;
    IF ROW_COUNT() = 0 THEN
        ROLLBACK;
        SELECT 1 AS `err`, 0 AS `clubs`;
    ELSE
        UPDATE `club` SET `league_id` = 0 WHERE `league_id` = p_league_id;
        SET v_clubs = ROW_COUNT();
        -- Ids of leagues start again at the first when none is left: a later
        -- league with this id must not find these applications pending.
        UPDATE `club_league_applicants` SET `status` = 2 WHERE `league_id` = p_league_id AND `status` = 0;
        COMMIT;
        SELECT 0 AS `err`, v_clubs AS `clubs`;
    END IF;
END //
DELIMITER ;
-- ---- funds of former members
-- What a member row held when it went: the back office pays it back to the
-- player or the club and sets `settled`. `reason` 1 removed, 2 left, 3 the
-- club was dismissed; `event_id` is that of the fund's gold_log rows.
CREATE TABLE IF NOT EXISTS `former_member_fund` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `club_id` INT NOT NULL,
    `mid` INT NOT NULL,
    `club_fund` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `agent_fund` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `reason` INT NOT NULL,
    `event_id` VARCHAR(64) NOT NULL DEFAULT '',
    `log_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    `settled` TINYINT NOT NULL DEFAULT 0,
    PRIMARY KEY (`id`),
    KEY `idx_club_mid` (`club_id`, `mid`),
    KEY `idx_event` (`event_id`),
    KEY `idx_settled` (`settled`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

DROP PROCEDURE IF EXISTS `RemoveClubMember`;
DELIMITER //
-- Deletes a member row. A fund it holds (club or agent fund, of either sign)
-- goes to `former_member_fund` (under p_event) with the delete, all or
-- nothing; with p_refuse_held 1 a fund above 0 refuses the delete instead.
-- One row: `err` 0 deleted, 1 no such row, 2 refused, 9 when p_event's
-- money_move row was there already (nothing changes); `club_fund` and
-- `agent_fund` what the row held. With p_kind above 0 the outcome is
-- journalled under p_event (`amount` and `after_a` the two funds), so that
-- a removal whose answer was lost is looked up.
CREATE PROCEDURE `RemoveClubMember`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                                    IN p_club_id INT, IN p_mid INT, IN p_reason INT, IN p_refuse_held INT)
BEGIN
    DECLARE v_club DECIMAL(20,1) DEFAULT NULL;
    DECLARE v_agent DECIMAL(20,1) DEFAULT NULL;
    DECLARE v_err INT DEFAULT 0;
    DECLARE CONTINUE HANDLER FOR NOT FOUND BEGIN END;
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT 9 AS `err`, 0.0 AS `club_fund`, 0.0 AS `agent_fund`;
    END;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    SELECT `club_fund`, `agent_fund` INTO v_club, v_agent FROM `club_members`
        WHERE `club_id` = p_club_id AND `mid` = p_mid FOR UPDATE;
    IF v_club IS NULL THEN
        SET v_err = 1;
    ELSEIF p_refuse_held = 1 AND (v_club > 0 OR v_agent > 0) THEN
        SET v_err = 2;
    ELSE
        IF v_club <> 0 OR v_agent <> 0 THEN
            INSERT INTO `former_member_fund`(`club_id`, `mid`, `club_fund`, `agent_fund`, `reason`, `event_id`)
                VALUES (p_club_id, p_mid, v_club, v_agent, p_reason, p_event);
        END IF;
        DELETE FROM `club_members` WHERE `club_id` = p_club_id AND `mid` = p_mid;
    END IF;
    IF p_kind > 0 THEN
        CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, p_mid, p_club_id, 0, IFNULL(v_club, 0), 0,
                                IFNULL(v_agent, 0), 0.0);
    END IF;
    COMMIT;
    SELECT v_err AS `err`, IFNULL(v_club, 0) AS `club_fund`, IFNULL(v_agent, 0) AS `agent_fund`;
END //
DELIMITER ;

DROP PROCEDURE IF EXISTS `DismissClub`;
DELIMITER //
-- Marks an active club dismissed (its league link cut as well when
-- p_leave_league is 1). The rows of its members stay, but their funds move
-- to `former_member_fund` (reason 3, under p_event) with it; with
-- p_refuse_held 1 a member fund above 0 refuses the dismissal instead. One
-- row: `err` 0 done, 1 no active club, 2 refused, 9 when p_event's
-- money_move row was there already (nothing changes); `held` the members
-- whose fund was moved. The outcome is journalled under p_event (`cards`
-- the members whose fund was moved), so that a dismissal whose answer was
-- lost is looked up.
CREATE PROCEDURE `DismissClub`(IN p_event VARCHAR(64), IN p_kind INT, IN p_note VARBINARY(4096),
                               IN p_club_id INT, IN p_leave_league INT, IN p_refuse_held INT)
BEGIN
    DECLARE v_err INT DEFAULT 0;
    DECLARE v_held INT DEFAULT 0;
    DECLARE EXIT HANDLER FOR 1062
    BEGIN
        ROLLBACK;
        SELECT 9 AS `err`, 0 AS `held`;
    END;
    DECLARE EXIT HANDLER FOR SQLEXCEPTION
    BEGIN
        ROLLBACK;
        RESIGNAL;
    END;
    START TRANSACTION;
    UPDATE `club` SET `club_stat` = 2, `league_id` = IF(p_leave_league = 1, 0, `league_id`)
        WHERE `club_id` = p_club_id AND `club_stat` = 1;
    IF ROW_COUNT() = 0 THEN
        SET v_err = 1;
    ELSE
        -- Locks the rows, so that no fund changes between the test and the move.
        SELECT COUNT(*) INTO v_held FROM `club_members`
            WHERE `club_id` = p_club_id AND (`club_fund` > 0 OR `agent_fund` > 0) FOR UPDATE;
        IF p_refuse_held = 1 AND v_held > 0 THEN
            SET v_err = 2;
            SET v_held = 0;
        ELSE
            INSERT INTO `former_member_fund`(`club_id`, `mid`, `club_fund`, `agent_fund`, `reason`, `event_id`)
                SELECT `club_id`, `mid`, `club_fund`, `agent_fund`, 3, p_event FROM `club_members`
                WHERE `club_id` = p_club_id AND (`club_fund` <> 0 OR `agent_fund` <> 0);
            SET v_held = ROW_COUNT();
            UPDATE `club_members` SET `club_fund` = 0, `agent_fund` = 0
                WHERE `club_id` = p_club_id AND (`club_fund` <> 0 OR `agent_fund` <> 0);
        END IF;
    END IF;
    IF v_err <> 0 THEN
        ROLLBACK;
        START TRANSACTION;
    END IF;
    CALL `JournalMoneyMove`(p_event, p_kind, p_note, v_err, 0, p_club_id, 0, 0.0, v_held, 0.0, 0.0);
    COMMIT;
    SELECT v_err AS `err`, v_held AS `held`;
END //
DELIMITER ;
-- ---- daily tasks, the task lottery and the share reward
-- The targets of the daily task chains: a chain is one type's targets in
-- ascending id order (types 1 to 5; 5 is the lottery task). Ids do not
-- repeat across types.
CREATE TABLE IF NOT EXISTS `task_info` (
    `id` INT NOT NULL,
    `type` INT NOT NULL,
    `value` INT NOT NULL DEFAULT 0,
    `reward` INT NOT NULL DEFAULT 0,
    `name` VARCHAR(64) NOT NULL DEFAULT '',
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The lottery's prizes; ActualProbability is the width of a prize's band of
-- draw numbers out of 10000, PublicityProbability what players are shown.
CREATE TABLE IF NOT EXISTS `lottery_info` (
    `ID` INT NOT NULL,
    `Reward` INT NOT NULL DEFAULT 0,
    `ActualProbability` INT NOT NULL DEFAULT 0,
    `PublicityProbability` INT NOT NULL DEFAULT 0,
    `Name` VARCHAR(64) NOT NULL DEFAULT '',
    PRIMARY KEY (`ID`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Each player's daily tasks: per type the progress and the current target id
-- (the *_reward columns; 0 once the chain is done for the day).
CREATE TABLE IF NOT EXISTS `task` (
    `playerid` INT NOT NULL,
    -- Progress in the game servers' units, not a time (BIGINT like the
    -- columns of Unix seconds, which share its name's ending).
    `game_time` BIGINT NOT NULL DEFAULT 0,
    `game_time_reward` INT NOT NULL DEFAULT 0,
    `game_count` INT NOT NULL DEFAULT 0,
    `game_count_reward` INT NOT NULL DEFAULT 0,
    `win_count` INT NOT NULL DEFAULT 0,
    `win_count_reward` INT NOT NULL DEFAULT 0,
    `recharge_count` INT NOT NULL DEFAULT 0,
    `recharge_count_reward` INT NOT NULL DEFAULT 0,
    `play_count` INT NOT NULL DEFAULT 0,
    `play_count_reward` INT NOT NULL DEFAULT 0,
    `win_play_count` INT NOT NULL DEFAULT 0,
    `update_time` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
    PRIMARY KEY (`playerid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Unix seconds of the player's last paid share.
ALTER TABLE `user` ADD COLUMN IF NOT EXISTS `last_share` BIGINT NOT NULL DEFAULT 0;
