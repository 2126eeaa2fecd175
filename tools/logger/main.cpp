// kesto-logger: a stand-in logger server for running the hall on one machine.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include "program_util.h"
#include "standin_logger.h"

// Runs the logger as a process of its own. The flags fill a LoggerOptions, Start connects the
// logger, and the main thread then sleeps until a signal arrives, logs the counters and stops. The
// exit code is 0 after a signal, 1 when Start fails and 2 when a password file cannot be read.
DEFINE_int32(id, 1, "server id of the logger");
DEFINE_string(redis_host, "127.0.0.1", "Redis server holding the gateway list");
DEFINE_int32(redis_port, 6379, "Redis port");
DEFINE_string(redis_password_file, "", "file holding the Redis password (none when empty)");
DEFINE_int32(redis_timeout_ms, 3000, "bound on every Redis call");
DEFINE_string(db_host, "127.0.0.1", "MariaDB address");
DEFINE_int32(db_port, 3306, "MariaDB port");
DEFINE_string(db_user, "root", "MariaDB user");
DEFINE_string(db_password_file, "", "file holding the MariaDB password (none when empty)");
DEFINE_string(db_name, "", "default database of the statements");
DEFINE_string(event_table, "logger_action_event", "table of the forwarded action events");

int main(int argc, char** argv) {
    gflags::SetUsageMessage("stand-in logger server: kesto-logger --redis_port=P --db_port=Q --db_name=D");
    gflags::ParseCommandLineFlags(&argc, &argv, true);
    FLAGS_logtostderr = true;
    google::InitGoogleLogging(argv[0]);

    standin::LoggerOptions options;
    options.id = FLAGS_id;
    options.redis.host_ = FLAGS_redis_host;
    options.redis.port_ = FLAGS_redis_port;
    options.redis.timeout_ms_ = FLAGS_redis_timeout_ms;
    options.db.host = FLAGS_db_host;
    options.db.port = std::to_string(FLAGS_db_port);
    options.db.user = FLAGS_db_user;
    options.db.db = FLAGS_db_name;
    options.event_table = FLAGS_event_table;
    // The flags carry only file names, so the passwords themselves do not show in the process's
    // arguments. Both are read before anything connects.
    if (!standin::ReadSecret(FLAGS_redis_password_file, &options.redis.password_) ||
        !standin::ReadSecret(FLAGS_db_password_file, &options.db.passwd)) {
        LOG(ERROR) << "kesto-logger cannot read a password file";
        return 2;
    }

    // Constructed before the logger, and destroyed after it since locals go in reverse order.
    standin::StopSignals signals;

    standin::StandinLogger logger(options);
    std::string why;
    if (!logger.Start(&why)) {
        LOG(ERROR) << "kesto-logger cannot start: " << why;
        return 1;
    }
    const int sig = signals.Wait();
    // The counters are read before Stop, so a statement that runs in between is missing from this
    // line.
    LOG(INFO) << "kesto-logger: signal " << sig << ", stopping; statements executed " << logger.Executed()
              << ", failed " << logger.Failed() << ", events " << logger.Events();
    logger.Stop();
    return 0;
}
