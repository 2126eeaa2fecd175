-- The fixed database velmar_pk: the web back end's notices, of which the
-- bulletin list reads the rows of type 4.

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
    PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
