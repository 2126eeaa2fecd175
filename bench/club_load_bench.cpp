// The club manager's start-up load of a large service (100,000 clubs,
// 1,000,000 members, 50,000 applicants, 1,000 leagues, generated into
// MariaDB), beside baselines measured in the same run on the same rows: the
// four statements streamed with the raw client library (every cell touched,
// nothing kept), and the same read into whole results first. The load runs in
// a child process of its own, which also reports the resident memory that the
// loaded state takes, printed beside the bytes of the rows it came from.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables).
// Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build-rel/bench/bench_club_load
#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <malloc.h>
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClubMgr.h"
#include "DataLayer.h"
#include "bench_support.h"
#include "brenlox2/database.h"
#include "club_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchsupport::Env;

const benchsupport::ClubService kService;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process in bytes.
long RssBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    }
    return 0;
}

// The generated database, made once and dropped at exit.
class Setup {
public:
    Setup() {
        config_.host = Env("KESTO_MYSQL_HOST");
        config_.port = Env("KESTO_MYSQL_PORT");
        config_.user = Env("KESTO_MYSQL_USER");
        config_.passwd = Env("KESTO_MYSQL_PASSWORD");
        // Generating a million rows takes longer than the usual bounds.
        config_.read_timeout_s = config_.write_timeout_s = 600;
        if (!admin_.Connect(config_)) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        db_ = "bench_clubs_" + std::to_string(getpid());
        Run("DROP DATABASE IF EXISTS `" + db_ + "`");
        Run("CREATE DATABASE `" + db_ + "`");
        std::string here = __FILE__;
        const std::string schema = here.substr(0, here.rfind("/bench/")) + "/db/01_game.sql";
        const std::string cmd = "MYSQL_PWD='" + config_.passwd + "' mariadb --no-defaults -h" + config_.host +
                                " -P" + config_.port + " -u" + config_.user + " '" + db_ + "' < '" + schema +
                                "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("loading " + schema);
        config_.db = db_;
        if (!admin_.Connect(config_)) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
        Generate();
    }
    ~Setup() { admin_.PExecute_("DROP DATABASE IF EXISTS `" + db_ + "`"); }

    const brenlox2::DBConfig_type& config() const { return config_; }
    const std::string& db() const { return db_; }
    // The load's four statements, as the data layer words them.
    std::vector<std::string> Statements() const {
        return {"SELECT * FROM `" + db_ + "`.`club`;", "SELECT * FROM `club_league`;",
                "SELECT `club_id`,`mid`,`position`,`Nike`,`linestate`,`LastLogoutTime` FROM `" + db_ +
                    "`.`club_members` LEFT JOIN `" + db_ + "`.`user` ON `mid` = `user`.`Id`;",
                "SELECT `club_id`,`mid`,UNIX_TIMESTAMP(`apply_time`) AS apply_time, `verification`, `Nike` "
                "FROM `" +
                    db_ + "`.`club_applicants` LEFT JOIN `" + db_ + "`.`user` ON `mid` = `user`.`Id`;"};
    }

private:
    void Run(const std::string& sql) {
        if (admin_.PExecute_(sql) < 0) throw std::runtime_error("MariaDB: " + admin_.GetLastError());
    }
    void Generate() {
        const auto start = Clock::now();
        for (const std::string& sql : kService.Statements()) Run(sql);
        std::printf("generated %d clubs, %d members, %d applicants, %d leagues, %d players in %.1f s\n",
                    kService.clubs, kService.members(), kService.applicants, kService.leagues,
                    kService.players, Seconds(start));
    }

    brenlox2::DBConfig_type config_;
    brenlox2::Database admin_;
    std::string db_;
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// Seconds of each way of reading, and the bytes of the rows, for the summary.
std::map<std::string, double>& Figures() {
    static std::map<std::string, double> figures;
    return figures;
}

MYSQL* RawConnect(benchmark::State& state) {
    const brenlox2::DBConfig_type& c = Shared().config();
    MYSQL* db = mysql_init(nullptr);
    if (mysql_real_connect(db, c.host.c_str(), c.user.c_str(), c.passwd.c_str(), Shared().db().c_str(),
                           static_cast<unsigned>(std::stoi(c.port)), nullptr, 0) == nullptr) {
        state.SkipWithError(mysql_error(db));
        mysql_close(db);
        return nullptr;
    }
    return db;
}

// The four statements with the client library alone: every cell's bytes
// summed, nothing kept. Arg 0 streams (mysql_use_result), 1 buffers each
// whole result first (mysql_store_result).
void BM_Raw(benchmark::State& state) {
    const bool buffered = state.range(0) == 1;
    MYSQL* db = RawConnect(state);
    if (db == nullptr) return;
    double rows = 0, bytes = 0;
    for (auto _ : state) {
        rows = bytes = 0;
        const auto start = Clock::now();
        for (const std::string& sql : Shared().Statements()) {
            if (mysql_real_query(db, sql.data(), sql.size()) != 0) {
                state.SkipWithError(mysql_error(db));
                break;
            }
            MYSQL_RES* res = buffered ? mysql_store_result(db) : mysql_use_result(db);
            const unsigned columns = mysql_num_fields(res);
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                const unsigned long* lengths = mysql_fetch_lengths(res);
                for (unsigned i = 0; i < columns; ++i) bytes += row[i] != nullptr ? lengths[i] : 0;
                ++rows;
            }
            mysql_free_result(res);
        }
        state.SetIterationTime(Seconds(start));
        Figures()[buffered ? "raw buffered" : "raw streamed"] = Seconds(start);
    }
    Figures()["row bytes"] = bytes;
    state.counters["rows"] = rows;
    state.counters["MB"] = bytes / 1e6;
    mysql_close(db);
}

// What the child reports back.
struct LoadOutcome {
    int rc = -1;
    double seconds = 0;
    long rss_before = 0;
    long rss_after = 0;
    long clubs = 0;
};

// ClubMgr::Init on the generated tables, in a child process so that the
// resident memory it reports is the club state's alone.
void BM_HallLoad(benchmark::State& state) {
    const brenlox2::DBConfig_type config = Shared().config();
    const std::string db = Shared().db();
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            LoadOutcome out;
            DataLayer* dl = DataLayer::getInstance();
            // The hall's connection as shipped, not the generator's long bounds.
            brenlox2::DBConfig_type c = config;
            benchsupport::ApplyShippedDbLimits(&c);
            if (dl->init(c, DataLayer::DbNames{db, db, db, db, db}) == 0) {
                boost::asio::io_context ios;
                malloc_trim(0);
                out.rss_before = RssBytes();
                const auto start = Clock::now();
                ClubMgr mgr(ios);
                out.rc = mgr.Init();
                out.seconds = Seconds(start);
                malloc_trim(0);
                out.rss_after = RssBytes();
                out.clubs = static_cast<long>(mgr.GetAllClubs().size());
            }
            if (write(fds[1], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(2);
            _exit(0);  // no destructors: the parent measures, the child only loads
        }
        close(fds[1]);
        LoadOutcome out;
        const bool got = read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!got || out.rc != 0) {
            state.SkipWithError("the club load failed");
            return;
        }
        state.SetIterationTime(out.seconds);
        Figures()["hall load"] = out.seconds;
        Figures()["hall rss"] = static_cast<double>(out.rss_after - out.rss_before);
        state.counters["clubs"] = static_cast<double>(out.clubs);
        state.counters["rss_MB"] = (out.rss_after - out.rss_before) / 1e6;
    }
}

BENCHMARK(BM_Raw)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HallLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
    auto& f = Figures();
    if (f.count("hall load") == 0 || f.count("raw streamed") == 0) return;
    std::printf("\nclub load (%d clubs, %d members)\n", kService.clubs, kService.members());
    std::printf("%s\n", benchsupport::ShippedDbLine().c_str());
    std::printf("%-44s %8.3f  (%.2f s / %.2f s)\n", "hall load / raw stream of the same rows",
                f["hall load"] / f["raw streamed"], f["hall load"], f["raw streamed"]);
    if (f.count("raw buffered") != 0)
        std::printf("%-44s %8.3f  (%.2f s / %.2f s)\n", "raw buffered / raw streamed",
                    f["raw buffered"] / f["raw streamed"], f["raw buffered"], f["raw streamed"]);
    std::printf("%-44s %8.3f  (%.1f MB / %.1f MB)\n", "hall resident memory / bytes of the rows",
                f["hall rss"] / f["row bytes"], f["hall rss"] / 1e6, f["row bytes"] / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_minloglevel = google::GLOG_WARNING;  // the load's INFO lines would swamp the figures
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        Shared();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
