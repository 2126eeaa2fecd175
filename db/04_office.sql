-- Office database (DB/office_db): the web back end's payment orders.

CREATE TABLE IF NOT EXISTS `paycard` (
    `id` BIGINT NOT NULL AUTO_INCREMENT,
    `user_id` INT NOT NULL,
    `order_num` VARCHAR(64) NOT NULL,
    `fund_after` DECIMAL(20,1) NOT NULL DEFAULT 0.0,
    `create_time` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (`id`),
    UNIQUE KEY `uk_user_order` (`user_id`, `order_num`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
