-- The fixed database datacenter: statistics by time, application, site and
-- type, one row each, whose value the record writers add to, take from or
-- set. Its tables are named in the writers' configuration.

CREATE TABLE IF NOT EXISTS `day_stat` (
    `time` BIGINT NOT NULL,
    `appid` INT NOT NULL,
    `sid` INT NOT NULL,
    `type` INT NOT NULL,
    `value` INT NOT NULL DEFAULT 0,
    PRIMARY KEY (`time`, `appid`, `sid`, `type`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
