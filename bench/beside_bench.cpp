// How long reads served beside a waiting request hold it up once its own
// wait is over. A player's settings write (1373) that waits 300 ms on MySQL
// (a trigger sleeps) is timed at its player, alone and with, beside it:
//  - another player's room history (1090) of 12,000 hundred-player deals of
//    about 1 kB, asked 250 ms into the write: far more than a read may hold
//    beside it, so it is cut and answered in its turn, whole and in order;
//  - eight players' remark counts (1360) asked 150 ms in, on a table locked
//    meanwhile: each is ended by the standby's statement limit and runs
//    again in its turn, once the table is free.
// The runs of the three take turns, so that the machine's drift falls on
// each alike. Printed: the write's latency (median and max over the runs)
// and its ratio to the write alone, and the hold-up (the latency less the
// median alone). The hall runs with the shipped DB limits.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv; . /tmp/srv/env; build-rel/bench/bench_beside
// KESTO_BENCH_RUNS sets the runs of each (default 7).
#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "game_client.pb.h"
#include "gateway_client.h"

namespace {

using benchsupport::Clock;
using standin::GatewayClient;
using std::chrono::milliseconds;

const int32_t kWriter = 20001;
const int32_t kHistoryReader = 20002;
const int32_t kFirstCounter = 20003;
const int kCounters = 8;
const int kDeals = 12000;
const int kDealsPerPage = 5;
const milliseconds kWrite(300);
const milliseconds kHistoryAt(250);
const milliseconds kCountsAt(150);

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A stored deal of about 1 kB.
std::string DealBlob() {
    proto::CSubHistoryRoundHundred deal;
    deal.set_m_imid(kHistoryReader);
    deal.set_m_itime(1700000000);
    deal.set_m_iroommame(std::string(900, 'r'));
    proto::CSubHistoryRoundHundred::CsubItem* post = deal.add_m_ipostinfo();
    post->set_m_irank(2);
    post->add_m_icards("As");
    post->add_m_icards("Kd");
    post->set_m_iallbet("50.0");
    post->set_m_ipost(1);
    post->set_m_iplayerbet("10.0");
    deal.set_m_id("deal");
    deal.set_m_winbet("20.0");
    std::string hex = "X'";
    char byte[3];
    for (unsigned char c : deal.SerializeAsString()) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex + "'";
}

std::unique_ptr<GatewayClient> Login(benchsupport::HallStand& stand, int32_t mid) {
    auto player = std::make_unique<GatewayClient>();
    std::string why;
    if (!player->Connect("127.0.0.1", stand.gateway().client_port(), milliseconds(5000), &why) ||
        !player->Login(mid, milliseconds(5000), &why))
        throw std::runtime_error("player " + std::to_string(mid) + ": " + why);
    return player;
}

// What one kind of run measured.
struct Figures {
    std::vector<double> write_ms;
    bool whole = true;  // every read was answered as it should be
    std::string fault;
};

class Bench {
public:
    Bench() : stand_(Options()) {
        stand_.WaitRegistered({common::emEpType_Hall, common::emEpType_Logger});
        writer_ = Login(stand_, kWriter);
        history_ = Login(stand_, kHistoryReader);
        for (int i = 0; i < kCounters; ++i) counters_.push_back(Login(stand_, kFirstCounter + i));
        stand_.WaitOnline(2 + kCounters);
        if (!locker_.Connect(stand_.db_config())) throw std::runtime_error(locker_.GetLastError());
        Run("CREATE TRIGGER `" + stand_.game_db() + "`.`slow_sign` BEFORE UPDATE ON `" + stand_.game_db() +
            "`.`user` FOR EACH ROW SET @slow = "
            "IF(NEW.`personal_sign` LIKE 'slow%', SLEEP(" +
            std::to_string(kWrite.count() / 1000.0) + "), 0)");
        // Today's deals, a second apart.
        Run("USE `" + stand_.game_db() + "`");
        Run("INSERT INTO `" + stand_.play_log_db() +
            "`.`player_texas_hundred_log`(`mid`,`desk_guid`,`room_type`,`score`,`data`,`log_time`) SELECT " +
            std::to_string(kHistoryReader) + ", 'D', 1, 1.0, " + DealBlob() +
            ", CURDATE() + INTERVAL (seq % 86000) SECOND FROM seq_1_to_" + std::to_string(kDeals));
    }

    // The write, signed the n-th time, with beside run meanwhile on a thread
    // of its own; its latency.
    double Write(int n, const std::function<void()>& beside) {
        proto::CProtoReqPersonalInfoSetting req;
        req.set_head_img("1");
        req.set_sex(1);
        req.set_personal_sign("slow" + std::to_string(n));
        const Clock::time_point start = Clock::now();
        if (!writer_->SendToHall(proto::ReqPersonalInfoSetting, &req))
            throw std::runtime_error("writer link");
        std::thread side([&beside] {
            if (beside) beside();
        });
        proto::CProtoRspPersonalInfoSetting rsp;
        const bool answered =
            writer_->ReceiveMessage(proto::RspPersonalInfoSetting, &rsp, milliseconds(10000));
        const double ms = MsSince(start);
        side.join();
        if (!answered || rsp.err() != 0) throw std::runtime_error("the write was not answered as done");
        return ms;
    }

    void Alone(int n, Figures* f) { f->write_ms.push_back(Write(n, nullptr)); }

    void History(int n, Figures* f) {
        const Clock::time_point start = Clock::now();
        std::string fault;
        std::thread reader([&] {
            std::this_thread::sleep_until(start + kHistoryAt);
            proto::CProtoReqHistoryRecord req;
            req.set_m_usertype(proto::CProtoReqHistoryRecord::emCommon);
            req.set_m_userid(kHistoryReader);
            req.set_m_gameid(23);
            req.set_limit_day(7);
            history_->SendToHall(proto::ReqHistoryRecord, &req);
            fault = ReadHistory();
        });
        f->write_ms.push_back(Write(n, nullptr));
        reader.join();
        if (!fault.empty()) {
            f->whole = false;
            f->fault = fault;
        }
    }

    void Counts(int n, Figures* f) {
        Run("LOCK TABLES `" + stand_.game_db() + "`.`user_mark` WRITE", &locker_);
        f->write_ms.push_back(Write(n, [this] {
            std::this_thread::sleep_for(kCountsAt);
            proto::CProtoReqRemarkNum count;
            for (auto& c : counters_) c->SendToHall(proto::ReqRemarkNum, &count);
            for (auto& c : counters_) c->Poll();
        }));
        Run("UNLOCK TABLES", &locker_);
        for (auto& c : counters_) {
            proto::CProtoRspRemarkNum rsp;
            if (!c->ReceiveMessage(proto::RspRemarkNum, &rsp, milliseconds(10000)) || rsp.err() != 0) {
                f->whole = false;
                f->fault = "a remark count was not answered in its turn (" + rsp.ShortDebugString() + ")";
            }
        }
        for (auto& c : counters_) {
            if (c->Expect(proto::RspRemarkNum, milliseconds(0))) {
                f->whole = false;
                f->fault = "a remark count was answered twice";
            }
        }
    }

private:
    static benchsupport::HallStand::Options Options() {
        FLAGS_minloglevel = 2;
        benchsupport::HallStand::Options options;
        options.with_play_log_db = true;
        options.with_log_db = true;
        options.with_logger = true;
        // A remark count answers with the limit of the player's VIP level.
        options.vip_items =
            "<item level=\"0\" create_club_limit=\"1\" room_limit=\"5\" perm=\"0\" "
            "perm_cost=\"0\" remark_limit=\"20\" price=\"0\"/>";
        std::string users = "INSERT INTO `user`(`Id`,`Nike`) VALUES";
        for (int32_t mid = kWriter; mid < kFirstCounter + kCounters; ++mid)
            users += (mid == kWriter ? "(" : ",(") + std::to_string(mid) + ",'p')";
        options.game_rows = users;
        options.admin_timeout_s = 60;
        // The history's 12 MB come at once, faster than this process reads
        // them: its player would pass the gateway's bound of 4 MB and be
        // closed, which is not what is measured.
        options.gateway_send_queue_limit = 64 * 1024 * 1024;
        return options;
    }

    void Run(const std::string& sql, brenlox2::Database* db = nullptr) {
        brenlox2::Database& on = db != nullptr ? *db : stand_.admin();
        if (on.PExecute_(sql) < 0) throw std::runtime_error("MariaDB: " + on.GetLastError());
    }

    // The history's reply and its pages: once each, in order; "" when so.
    // Taken as fast as they come and checked after: the gateway holds no
    // more than 4 MB for a player.
    std::string ReadHistory() {
        const int pages = (kDeals + kDealsPerPage - 1) / kDealsPerPage;
        std::vector<GatewayClient::Frame> frames;
        while (static_cast<int>(frames.size()) < 1 + pages) {
            GatewayClient::Frame frame;
            if (!history_->Receive(&frame, milliseconds(20000)))
                return "the history stopped after " + std::to_string(frames.size()) + " frames";
            if (frame.cmd == proto::RspHistoryRecord || frame.cmd == proto::RspHundredRecordList)
                frames.push_back(std::move(frame));
        }
        if (frames[0].cmd != proto::RspHistoryRecord) return "the history's reply came after a page";
        for (int p = 1; p <= pages; ++p) {
            proto::CProtoRspHundredRecordList page;
            const GatewayClient::Frame& frame = frames[static_cast<std::size_t>(p)];
            if (frame.cmd != proto::RspHundredRecordList || !page.ParseFromString(frame.body) ||
                page.m_cur_page() != p || page.m_total_pages() != pages ||
                page.m_info_size() != kDealsPerPage)
                return "page " + std::to_string(p) + " out of order or short";
        }
        if (history_->Expect(proto::RspHundredRecordList, milliseconds(100)) ||
            history_->Expect(proto::RspHistoryRecord, milliseconds(0)))
            return "answered more than once";
        return "";
    }

    benchsupport::HallStand stand_;
    std::unique_ptr<GatewayClient> writer_;
    std::unique_ptr<GatewayClient> history_;
    std::vector<std::unique_ptr<GatewayClient>> counters_;
    brenlox2::Database locker_;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main() {
    const char* runs_env = std::getenv("KESTO_BENCH_RUNS");
    const int runs = runs_env != nullptr ? std::max(1, std::atoi(runs_env)) : 7;
    try {
        Bench bench;
        Figures alone, history, counts;
        // A first write of each kind warms the hall and the server up.
        Figures warm;
        bench.Alone(0, &warm);
        bench.History(0, &warm);
        for (int i = 1; i <= runs; ++i) {
            bench.Alone(i, &alone);
            bench.History(i, &history);
            bench.Counts(i, &counts);
        }
        const double base = Median(alone.write_ms);
        std::printf("\na %lld ms write, at its player over %d runs of each (ms)\n",
                    static_cast<long long>(kWrite.count()), runs);
        std::printf("%-44s %8s %8s  %9s  %14s\n", "beside it", "median", "max", "/ alone", "held up (ms)");
        auto row = [base](const char* what, const Figures& f) {
            const double median = Median(f.write_ms), max = Max(f.write_ms);
            std::printf("%-44s %8.1f %8.1f  %9.3f  %6.1f %6.1f%s%s\n", what, median, max,
                        base > 0 ? median / base : 0, median - base, max - base,
                        f.whole ? "" : "  FAULT: ", f.fault.c_str());
        };
        row("nothing (the write alone)", alone);
        row("a history of 12,000 deals asked 250 ms in", history);
        row("8 remark counts on a locked table, 150 ms in", counts);
        std::printf(
            "(held up: median and max less the median alone; the history and the counts were "
            "answered whole, once and in order unless a FAULT says otherwise)\n");
        return alone.whole && history.whole && counts.whole ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_beside: %s\n", e.what());
        return 1;
    }
}
