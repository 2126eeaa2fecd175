// A mixed lobby load, and what it does to the reads in it. 520 players are
// logged in, each in a closed loop (his next request goes as soon as his last
// is answered), alternating a read-only request, one the hall may serve
// beside a request that waits on a server, and another lobby request, which
// runs in its turn: some of those write (1373 changes the player's row each
// time). Each player starts his cycle at a point of his own. On each fresh
// stand: a warm-up, not measured; a window of the mix; then a shorter window
// of the same players sending only the reads, the reads' baseline of the
// same run. Printed per run: answers per second, the reads' and the others'
// p50 and p99 in the mix, the reads' mean (their p50 falls in the gap
// between reads served beside and reads run in their turn, and jumps across
// it), the reads' p50 and p99 alone, mix read p50 / alone read p50, the
// hall's CPU time per answer, and the standby counts that the hall logs when
// it stops on SIGTERM (the last "(INFO) Standby|" line of Kesto.INFO; "n/a"
// from a hall that logs none). Every kind is asked once first: one that gets
// no answer is left out and named. Answers that carry an error code, and
// 1373s whose row does not hold them, are reported.
//
// Halls compared: KESTO_BENCH_HALLS="label=/path/to/Kesto,label2=/path/to/Kesto"
// (default this build's, labelled "this"); in each of KESTO_BENCH_PAIRS
// rounds (8) every hall runs once, in the order given, so that the machine's
// drift falls on each alike. At the end, per hall, the medians over rounds,
// their ratios to the first hall listed, and the counts summed. Each hall
// runs with the shipped DB limits of Kesto/cfg.xml; the stand-in gateway,
// the logger and the schema are this build's.
// Windows: KESTO_BENCH_WARMUP_MS (3000), KESTO_BENCH_MIX_MS (20000),
// KESTO_BENCH_ALONE_MS (5000). KESTO_BENCH_KEEP_LOGS=<folder> keeps each
// run's hall log there as <label>-<round>.INFO.
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH. Run it from a Release build:
//   scripts/test-servers.sh start /tmp/srv mysql; . /tmp/srv/env; build-rel/bench/bench_mix
#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "game_client.pb.h"
#include "gateway_client.h"

namespace {

using benchsupport::Clock;
using benchsupport::EnvInt;
using benchsupport::Quantile;
using std::chrono::milliseconds;

const int kPlayers = 520;
const int32_t kFirstMid = 20001;
const int32_t kChecker = kFirstMid + kPlayers;  // asks each kind once, before the players' windows
const int kRemarksEach = 5;
const int kDriverThreads = 4;
// The stand-in gateway's threads for the players' sockets, so that its
// routing thread is not what the answers queue behind.
const int kGatewayThreads = 2;
const rlim_t kWantedFiles = 4 * kPlayers + 256;
const char* const kCountNames[] = {"served",     "cut_wait_over", "cut_failed", "cut_held", "links_opened",
                                   "links_aside", "links_lost",    "held_up",    "held_up_ms"};
const size_t kCounts = sizeof(kCountNames) / sizeof(kCountNames[0]);

double Ms(double micros) { return micros / 1000; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One kind of request: the body of a player's n-th, the command that answers
// it and the answer's type.
struct Kind {
    std::string name;
    bool read = false;    // read-only: may be served beside a waiting request
    bool varies = false;  // each request's body differs (a write that must write)
    int cmd = 0;
    int reply = 0;
    std::shared_ptr<const google::protobuf::Message> answer;
    std::function<std::string(int64_t n)> body;
};

template <typename Answer, typename Msg>
Kind MakeKind(const std::string& name, bool read, int cmd, const Msg& msg, int reply) {
    const std::string body = msg.SerializeAsString();
    return Kind{
        name, read, false, cmd, reply, std::make_shared<Answer>(), [body](int64_t) -> const std::string& {
            return body;
        }};
}

// A player's kinds: the reads, then the others.
std::vector<Kind> MixKinds(int32_t mid) {
    std::vector<Kind> kinds;
    {
        proto::CProtoReqUserData req;
        req.set_m_id(mid);
        kinds.push_back(MakeKind<proto::CProtoRspUserData>("1144 user data", true, proto::ReqUserData, req,
                                                           proto::RspUserData));
    }
    {
        proto::CProtoReqPlayerStat req;
        req.set_mid(mid);
        req.set_limit_day(7);
        kinds.push_back(MakeKind<proto::CProtoRspPlayerStat>("1146 statistics", true, proto::ReqPlayerStat,
                                                             req, proto::RspPlayerStat));
    }
    kinds.push_back(MakeKind<proto::CProtoRspRemarkNum>("1360 remark count", true, proto::ReqRemarkNum,
                                                        proto::CProtoReqRemarkNum(), proto::RspRemarkNum));
    kinds.push_back(MakeKind<proto::CProtoRspRemarkList>("1366 remark list", true, proto::ReqRemarkList,
                                                         proto::CProtoReqRemarkList(), proto::RspRemarkList));
    {
        proto::CProtoReqMyCollectionList req;
        req.set_m_gameid(23);
        kinds.push_back(MakeKind<proto::CProtoRspMyCollectionList>(
            "1381 collections", true, proto::ReqMyCollectionList, req, proto::RspMyCollectionList));
    }
    kinds.push_back(MakeKind<proto::CProtoRspGetVipCfg>("1386 vip levels", true, proto::ReqGetVipCfg,
                                                        proto::CProtoReqGetVipCfg(), proto::RspGetVipCfg));

    {
        Kind k{"1373 personal settings",
               false,
               true,
               proto::ReqPersonalInfoSetting,
               proto::RspPersonalInfoSetting,
               std::make_shared<proto::CProtoRspPersonalInfoSetting>(),
               nullptr};
        // A value the row does not hold yet: MySQL writes only a change.
        k.body = [mid](int64_t n) {
            proto::CProtoReqPersonalInfoSetting req;
            req.set_head_img(std::to_string(n % 10));
            req.set_sex(static_cast<int32_t>(n % 2) + 1);
            req.set_personal_sign("mix " + std::to_string(mid) + " " + std::to_string(n));
            return req.SerializeAsString();
        };
        kinds.push_back(k);
    }
    {
        proto::CProtoReqTargetInfo req;
        req.set_mid(mid);
        req.set_gold_type(1);
        kinds.push_back(MakeKind<proto::CProtoRspTargetInfo>("1131 target info", false, proto::ReqTargetInfo,
                                                             req, proto::RspTargetInfo));
    }
    {
        proto::CProtoReqUserShieldInfo req;
        req.set_target_mid(mid == kFirstMid ? kFirstMid + 1 : kFirstMid);
        kinds.push_back(MakeKind<proto::CProtoRspUserShieldInfo>(
            "1157 shield info", false, proto::ReqUserShieldInfo, req, proto::RspUserShieldInfo));
    }
    {
        proto::CProtoReqTasks req;
        req.set_type(0);
        kinds.push_back(
            MakeKind<proto::CProtoRspTasks>("1262 tasks", false, proto::ReqTasks, req, proto::RspTasks));
    }
    kinds.push_back(MakeKind<proto::CProtoRspMyRoomList>("1148 my rooms", false, proto::ReqMyRoomList,
                                                         proto::CProtoReqMyRoomList(), proto::RspMyRoomList));
    return kinds;
}

const size_t kMaxKinds = 16;

// Answers that carried an error code, by kind; counted on the players'
// threads.
struct ErrorCounts {
    std::array<std::atomic<int64_t>, kMaxKinds> by_kind{};
    void Reset() {
        for (auto& c : by_kind) c = 0;
    }
};

std::string HallFrame(int32_t mid, int cmd, const std::string& body) {
    common::head head;
    head.mutable_src()->set_type(common::emEpType_Client);
    head.mutable_src()->set_id(mid);
    head.mutable_dst()->set_type(common::emEpType_Hall);
    return benchsupport::Frame(cmd, head, body);
}

// What one player sends, by kind.
std::vector<benchsupport::Request> MixRequests(int32_t mid, const std::shared_ptr<ErrorCounts>& errors) {
    const std::vector<Kind> kinds = MixKinds(mid);
    if (kinds.size() > kMaxKinds) throw std::runtime_error("more kinds than counted");
    std::vector<benchsupport::Request> requests;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Kind& k = kinds[i];
        benchsupport::Request r(HallFrame(mid, k.cmd, k.body(0)), k.reply);
        const std::shared_ptr<const google::protobuf::Message> answer = k.answer;
        r.accept = [errors, answer, i](const brenlox2::NativeStream& frame) {
            if (benchsupport::AnswerError(*answer, benchsupport::BodyOf(frame)) != 0) ++errors->by_kind[i];
            return true;
        };
        if (k.varies) {
            auto n = std::make_shared<int64_t>(0);
            const int cmd = k.cmd;
            const std::function<std::string(int64_t)> body = k.body;
            r.next_frame = [mid, cmd, body, n]() { return HallFrame(mid, cmd, body(++*n)); };
        }
        requests.push_back(std::move(r));
    }
    return requests;
}

// The players' rows (and the checker's), with remarks on a few others each.
std::string GameRows() {
    const int rows = kPlayers + 1;
    std::string sql = "INSERT INTO `user`(`Id`,`Nike`,`user_type`) VALUES";
    for (int i = 0; i < rows; ++i)
        sql += (i ? ",(" : "(") + std::to_string(kFirstMid + i) + ",'player" + std::to_string(i) + "',0)";
    sql += "; INSERT INTO `user_mark`(`src_mid`,`dst_mid`,`remark`,`playmark`) SELECT " +
           std::to_string(kFirstMid) + " + seq DIV " + std::to_string(kRemarksEach) + ", " +
           std::to_string(kFirstMid) + " + (seq DIV " + std::to_string(kRemarksEach) + " + 1 + seq MOD " +
           std::to_string(kRemarksEach) + ") MOD " + std::to_string(rows) +
           ", CONCAT('plays tight, remark ', seq), 'tight' FROM seq_0_to_" +
           std::to_string(rows * kRemarksEach - 1);
    return sql;
}

// What the reads find: seven days of daily figures and three collected
// hands for each player.
void FillRows(benchsupport::HallStand& stand) {
    brenlox2::Database& admin = stand.admin();
    auto run = [&admin](const std::string& sql) {
        if (admin.PExecute_(sql) < 0) throw std::runtime_error("MariaDB: " + admin.GetLastError());
    };
    const std::string players = "(SELECT " + std::to_string(kFirstMid) + " + seq AS mid FROM seq_0_to_" +
                                std::to_string(kPlayers) + ") p";
    // The sequence tables are found in the default database.
    run("USE `" + stand.game_db() + "`");
    run("INSERT INTO `" + stand.log_db() +
        "`.`record_log`(`mid`,`date`,`room_count`,`score`,`game_count`,`bet_count`,`preflop_count`,"
        "`win_count`,`call_count`,`raise_count`) SELECT mid, CURDATE() - INTERVAL d.seq DAY, 2, "
        "(mid % 7) * 10.5 - 30, 40, 12, 15, 9, 11, 7 FROM " +
        players + ", seq_0_to_6 d");
    run("INSERT INTO `" + stand.play_log_db() +
        "`.`game_log`(`id`,`game_type`,`desk_guid`,`mids`,`game_id`,`brief`,`log_time`) SELECT (mid - " +
        std::to_string(kFirstMid) +
        ") * 3 + h.seq, 23, CONCAT('desk', mid), CONCAT(mid, '|'), h.seq, "
        "REPEAT('b', 200), NOW() - INTERVAL h.seq HOUR FROM " +
        players + ", seq_1_to_3 h");
    run("INSERT INTO `" + stand.play_log_db() + "`.`game_collection`(`Id`,`videoId`) SELECT mid, (mid - " +
        std::to_string(kFirstMid) + ") * 3 + h.seq FROM " + players + ", seq_1_to_3 h");
}

// The standby's counts from the last "(INFO) Standby|" line of a hall's log,
// by name; none when it has no such line.
std::optional<std::map<std::string, int64_t>> StandbyCounts(const std::string& log) {
    const std::string mark = "(INFO) Standby|";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + mark.size();
    std::string line = log.substr(from, log.find('\n', from) - from);
    boost::algorithm::trim(line);
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, boost::algorithm::is_any_of(","));
    std::map<std::string, int64_t> counts;
    for (const std::string& field : fields) {
        const size_t colon = field.find(':');
        int64_t value = 0;
        if (colon == std::string::npos ||
            !boost::conversion::try_lexical_convert(field.substr(colon + 1), value))
            continue;
        counts[field.substr(0, colon)] = value;
    }
    return counts;
}

// A hall to compare: its label and program (empty: this build's).
struct Hall {
    std::string label;
    std::string program;
    std::string links;  // attributes of its links element, when not the shipped ones
};

std::vector<Hall> HallsToCompare() {
    const char* env = std::getenv("KESTO_BENCH_HALLS");
    if (env == nullptr || *env == '\0') return {{"this", "", ""}};
    std::vector<std::string> items;
    boost::algorithm::split(items, std::string(env), boost::algorithm::is_any_of(","));
    std::vector<Hall> halls;
    for (std::string item : items) {
        boost::algorithm::trim(item);
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        Hall h = eq == std::string::npos ? Hall{item, item, ""}
                                         : Hall{item.substr(0, eq), item.substr(eq + 1), ""};
        // "path?name=value&name=value": links settings of its own.
        const size_t query = h.program.find('?');
        if (query != std::string::npos) {
            std::vector<std::string> settings;
            const std::string text = h.program.substr(query + 1);
            boost::algorithm::split(settings, text, boost::algorithm::is_any_of("&"));
            for (const std::string& setting : settings) {
                const size_t is = setting.find('=');
                if (is == std::string::npos)
                    throw std::runtime_error("KESTO_BENCH_HALLS: bad setting " + setting);
                h.links += " " + setting.substr(0, is) + "=\"" + setting.substr(is + 1) + "\"";
            }
            h.program.resize(query);
            std::printf("hall %s: links settings not as shipped:%s (compared)\n", h.label.c_str(),
                        h.links.c_str());
        }
        if (access(h.program.c_str(), X_OK) != 0)
            throw std::runtime_error("KESTO_BENCH_HALLS: no hall program " + h.program);
        halls.push_back(h);
    }
    if (halls.empty()) throw std::runtime_error("KESTO_BENCH_HALLS names no hall");
    return halls;
}

// Latencies of one window by kind, and the figures of reads and the others.
struct Window {
    bool ok = false;
    double seconds = 0;
    size_t answers = 0;
    std::vector<double> reads;  // sorted, microseconds
    std::vector<double> writes;
    std::vector<std::vector<double>> by_kind;  // sorted
    double cpu_us = 0;                         // the hall's
};

// Sends the cycle for the window; the latencies split by kind.
Window Measure(benchsupport::Players& players, pid_t hall, const std::vector<int>& cycle,
               const std::vector<Kind>& kinds) {
    Window w;
    std::vector<double> micros;
    std::vector<int> of_kind;
    micros.reserve(1 << 20);
    of_kind.reserve(1 << 20);
    const double cpu = benchsupport::CpuMicros(hall);
    const auto start = Clock::now();
    w.ok = players.RunCycle(cycle, kPlayers, &micros, &of_kind);
    w.seconds = Seconds(Clock::now() - start);
    w.cpu_us = benchsupport::CpuMicros(hall) - cpu;
    w.answers = micros.size();
    w.by_kind.resize(kinds.size());
    for (size_t i = 0; i < micros.size(); ++i) {
        const size_t k = static_cast<size_t>(of_kind[i]);
        (kinds[k].read ? w.reads : w.writes).push_back(micros[i]);
        w.by_kind[k].push_back(micros[i]);
    }
    std::sort(w.reads.begin(), w.reads.end());
    std::sort(w.writes.begin(), w.writes.end());
    for (auto& v : w.by_kind) std::sort(v.begin(), v.end());
    return w;
}

// The figures of a run that the summary gives medians of; latencies in ms.
enum Figure {
    kRate,      // answers per second in the mix
    kReadP50,   // of the reads in the mix
    kReadMean,  // their p50 falls between those served beside and those in turn
    kReadP99,
    kWriteP50,  // of the others in the mix
    kWriteP99,
    kAloneP50,  // of the reads alone
    kAloneP99,
    kMixAlone,  // mix read p50 / alone read p50
    kCpu,       // the hall's CPU time per answer in the mix, microseconds
    kFigures
};
const char* const kFigureNames[kFigures] = {"ans/s",     "read p50",  "read mean", "read p99",  "write p50",
                                            "write p99", "alone p50", "alone p99", "mix/alone", "cpu us"};

// The figures of one run of a hall.
struct Run {
    bool ok = false;
    std::string fault;
    std::array<double, kFigures> figures{};
    double alone_rate = 0;         // answers per second of the reads alone
    std::vector<double> kind_p50;  // ms, in the mix (-1: none answered)
    std::optional<std::map<std::string, int64_t>> standby;
};

// A player of the benchmark's own, logged in.
std::unique_ptr<standin::GatewayClient> LoggedIn(uint16_t port, int32_t mid) {
    auto c = std::make_unique<standin::GatewayClient>();
    std::string why;
    if (!c->Connect("127.0.0.1", port, milliseconds(5000), &why) || !c->Login(mid, milliseconds(5000), &why))
        throw std::runtime_error("player " + std::to_string(mid) + " could not log in: " + why);
    return c;
}

// Sends the kind's first request and waits for its answer (other frames
// dropped); its body, or none.
std::optional<std::string> Ask(standin::GatewayClient& c, const Kind& kind, milliseconds limit) {
    if (!c.SendToHall(kind.cmd, kind.body(0))) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    standin::GatewayClient::Frame frame;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (!c.Receive(&frame, std::max(left, milliseconds(1)))) return std::nullopt;
        if (frame.cmd == kind.reply) return frame.body;
    }
    return std::nullopt;
}

class Bench {
public:
    Bench(milliseconds warmup, milliseconds mix, milliseconds alone)
        : warmup_(warmup), mix_(mix), alone_(alone), kinds_(MixKinds(kFirstMid)) {}

    // One run of a hall on a fresh stand.
    Run RunHall(const Hall& hall, int round, const std::string& keep_logs) {
        const bool verbose = round == 1;
        Run run;
        auto errors = std::make_shared<ErrorCounts>();
        benchsupport::HallStand::Options options;
        options.game_rows = GameRows();
        options.with_log_db = true;
        options.with_play_log_db = true;
        options.with_logger = true;
        // The remark count answers with the limit of the player's level.
        options.vip_items =
            "<item level=\"0\" create_club_limit=\"1\" room_limit=\"5\" perm=\"0\" perm_cost=\"0\" "
            "remark_limit=\"20\" price=\"0\"/>"
            "<item level=\"1\" create_club_limit=\"2\" room_limit=\"10\" perm=\"0\" perm_cost=\"0\" "
            "remark_limit=\"50\" price=\"100\"/>"
            "<item level=\"2\" create_club_limit=\"5\" room_limit=\"20\" perm=\"1\" perm_cost=\"10\" "
            "remark_limit=\"100\" price=\"500\"/>";
        options.gateway_player_threads = kGatewayThreads;
        options.hall_program = hall.program;
        options.links_attributes = hall.links;
        options.print_db_settings = false;
        benchsupport::RequestStand stand(
            options, kPlayers, kFirstMid, kDriverThreads, warmup_,
            [errors](int32_t mid) { return MixRequests(mid, errors); }, &FillRows);
        benchsupport::HallStand& hs = stand.stand();
        hs.WaitRegistered({common::emEpType_Logger});
        const pid_t pid = hs.hall_pid();

        std::vector<int> reads, writes;
        Check(hs, verbose, &reads, &writes);
        if (reads.empty()) throw std::runtime_error("no read kind was answered");
        if (writes.empty()) std::printf("  no other kind was answered: the mix is of reads alone\n");
        const std::vector<int> mix = Cycle(reads, writes);

        benchsupport::Players& players = stand.players();
        players.SetWindow(warmup_);
        std::vector<double> unused;
        std::vector<int> warm_kinds;
        if (!players.RunCycle(mix, kPlayers, &unused, &warm_kinds))
            run.fault = "an answer did not come in the warm-up";
        errors->Reset();
        const std::string load = benchsupport::LoadAverage();
        players.SetWindow(mix_);
        const Window m = Measure(players, pid, mix, kinds_);
        const std::string mix_errors = ErrorText(*errors);
        errors->Reset();
        // Each player's 1373s carry his count of them: the last one in his
        // row is how many of his were written.
        int64_t settings_sent = 0;
        for (int k : writes) {
            if (kinds_[static_cast<size_t>(k)].cmd != proto::ReqPersonalInfoSetting) continue;
            settings_sent = std::count(warm_kinds.begin(), warm_kinds.end(), k) +
                            static_cast<int64_t>(m.by_kind[static_cast<size_t>(k)].size());
        }
        const int64_t settings_written = WrittenSettings(hs);
        players.SetWindow(alone_);
        const Window a = Measure(players, pid, reads, kinds_);
        const std::string alone_errors = ErrorText(*errors);
        const bool stopped = hs.StopHall();
        const std::string log = hs.HallLog();
        run.standby = StandbyCounts(log);
        if (!keep_logs.empty())
            std::ofstream(keep_logs + "/" + hall.label + "-" + std::to_string(round) + ".INFO") << log;

        auto fault = [&run](const char* what) {
            run.fault += (run.fault.empty() ? "" : "; ") + std::string(what);
        };
        if (!m.ok) fault("an answer did not come in the mix");
        if (!a.ok) fault("an answer did not come alone");
        if (!stopped) fault("the hall did not stop by itself");
        run.ok = m.ok && a.ok;
        std::array<double, kFigures>& f = run.figures;
        f[kRate] = static_cast<double>(m.answers) / m.seconds;
        f[kReadP50] = Ms(Quantile(m.reads, 0.5));
        f[kReadMean] =
            m.reads.empty() ? 0 : Ms(std::accumulate(m.reads.begin(), m.reads.end(), 0.0) / m.reads.size());
        f[kReadP99] = Ms(Quantile(m.reads, 0.99));
        f[kWriteP50] = Ms(Quantile(m.writes, 0.5));
        f[kWriteP99] = Ms(Quantile(m.writes, 0.99));
        f[kAloneP50] = Ms(Quantile(a.reads, 0.5));
        f[kAloneP99] = Ms(Quantile(a.reads, 0.99));
        f[kMixAlone] = f[kAloneP50] > 0 ? f[kReadP50] / f[kAloneP50] : 0;
        f[kCpu] = m.answers > 0 ? m.cpu_us / static_cast<double>(m.answers) : 0;
        run.alone_rate = static_cast<double>(a.answers) / a.seconds;
        for (const auto& v : m.by_kind) run.kind_p50.push_back(v.empty() ? -1 : Ms(Quantile(v, 0.5)));

        std::string unanswered;
        for (const std::vector<int>* list : {&reads, &writes}) {
            for (int k : *list)
                if (m.by_kind[static_cast<size_t>(k)].empty())
                    unanswered += " " + kinds_[static_cast<size_t>(k)].name.substr(0, 4);
        }
        std::printf(
            "  load %s | mix %.0f ans/s, hall cpu %.1f us/ans | read p50 %.2f mean %.2f p99 %.2f ms | "
            "write p50 %.2f p99 %.2f ms\n",
            load.c_str(), f[kRate], f[kCpu], f[kReadP50], f[kReadMean], f[kReadP99], f[kWriteP50],
            f[kWriteP99]);
        std::printf(
            "  reads alone %.0f ans/s, p50 %.2f p99 %.2f ms | mix / alone read p50 %.2f | standby %s\n",
            run.alone_rate, f[kAloneP50], f[kAloneP99], f[kMixAlone], CountsText(run.standby).c_str());
        if (!unanswered.empty()) std::printf("  no answer in the mix window:%s\n", unanswered.c_str());
        if (settings_written != settings_sent)
            std::printf("  1373: the rows hold %lld of the %lld settings answered\n",
                        static_cast<long long>(settings_written), static_cast<long long>(settings_sent));
        if (!mix_errors.empty())
            std::printf("  answers with an error code in the mix:%s\n", mix_errors.c_str());
        if (!alone_errors.empty())
            std::printf("  answers with an error code alone:%s\n", alone_errors.c_str());
        if (!run.fault.empty()) std::printf("  FAULT: %s\n", run.fault.c_str());
        std::fflush(stdout);
        return run;
    }

    const std::vector<Kind>& kinds() const { return kinds_; }

    static std::string CountsText(const std::optional<std::map<std::string, int64_t>>& counts) {
        if (!counts) return "n/a";
        std::string text;
        for (const char* name : kCountNames) {
            auto it = counts->find(name);
            text += (text.empty() ? "" : ",") + std::string(name) + ":" +
                    (it == counts->end() ? "?" : std::to_string(it->second));
        }
        return text;
    }

private:
    // The kinds with answers that carried an error code, and how many.
    std::string ErrorText(const ErrorCounts& errors) const {
        std::string text;
        for (size_t i = 0; i < kinds_.size(); ++i) {
            const int64_t n = errors.by_kind[i];
            if (n > 0) text += " " + kinds_[i].name.substr(0, 4) + " x" + std::to_string(n);
        }
        return text;
    }

    // Asks each kind once as a player of its own; the reads and the others
    // that were answered, by index (those that were not are named).
    void Check(benchsupport::HallStand& hs, bool verbose, std::vector<int>* reads, std::vector<int>* writes) {
        const std::vector<Kind> kinds = MixKinds(kChecker);
        std::string answers, left_out;
        {
            std::unique_ptr<standin::GatewayClient> checker = LoggedIn(hs.gateway().client_port(), kChecker);
            hs.WaitOnline(kPlayers + 1);
            for (size_t i = 0; i < kinds.size(); ++i) {
                const std::optional<std::string> body = Ask(*checker, kinds[i], milliseconds(5000));
                if (!body) {
                    left_out += (left_out.empty() ? "" : ", ") + kinds[i].name;
                    continue;
                }
                (kinds[i].read ? reads : writes)->push_back(static_cast<int>(i));
                std::unique_ptr<google::protobuf::Message> answer(kinds[i].answer->New());
                const std::string text = benchsupport::Describe(answer.get(), *body);
                answers += "\n    " + kinds[i].name + ": " + (text.empty() ? "answered" : text);
            }
        }
        if (!left_out.empty()) std::printf("  got no answer, left out: %s\n", left_out.c_str());
        // The settings write landed: the check's sign is in the row.
        const bool settings = std::any_of(writes->begin(), writes->end(), [&kinds](int k) {
            return kinds[static_cast<size_t>(k)].cmd == proto::ReqPersonalInfoSetting;
        });
        std::unique_ptr<brenlox2::IQueryResult> row(
            hs.admin().PQuery("SELECT `personal_sign` FROM `" + hs.game_db() +
                              "`.`user` WHERE `Id` = " + std::to_string(kChecker)));
        const std::string expected = "mix " + std::to_string(kChecker) + " 0";
        if (settings && (!row || row->RowCount() == 0 || row->GetItemString(0, 0u) != expected))
            std::printf("  1373 was answered but its row does not hold the new sign\n");
        if (verbose) std::printf("  each kind's answer:%s\n", answers.c_str());
    }

    // The players' settings written, by the counts in their signs.
    static int64_t WrittenSettings(benchsupport::HallStand& hs) {
        std::unique_ptr<brenlox2::IQueryResult> r(hs.admin().PQuery(
            "SELECT COALESCE(SUM(CAST(SUBSTRING_INDEX(`personal_sign`, ' ', -1) AS UNSIGNED)), 0) FROM `" +
            hs.game_db() + "`.`user` WHERE `Id` BETWEEN " + std::to_string(kFirstMid) + " AND " +
            std::to_string(kFirstMid + kPlayers - 1) +
            " AND `personal_sign` LIKE CONCAT('mix ', `Id`, ' %')"));
        return r && r->RowCount() > 0 ? r->GetItemLong(0, 0u) : -1;
    }

    // Reads and the others alternating, each list in its order round and
    // round, until both come back to their starts together.
    static std::vector<int> Cycle(const std::vector<int>& reads, const std::vector<int>& writes) {
        if (writes.empty()) return reads;
        size_t n = reads.size();
        while (n % writes.size() != 0) n += reads.size();
        std::vector<int> cycle;
        for (size_t i = 0; i < n; ++i) {
            cycle.push_back(reads[i % reads.size()]);
            cycle.push_back(writes[i % writes.size()]);
        }
        return cycle;
    }

    milliseconds warmup_, mix_, alone_;
    std::vector<Kind> kinds_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The figures of a hall over its runs.
struct Summary {
    size_t runs = 0;  // with every answer: those the medians are of
    std::array<double, kFigures> median{};
    std::vector<double> kind_p50;  // -1: none answered
    std::array<int64_t, kCounts> counts{};
    size_t counted = 0;  // runs whose hall logged its counts
};

Summary Summarize(const std::vector<Run>& runs, size_t kinds) {
    Summary s;
    std::array<std::vector<double>, kFigures> figures;
    std::vector<std::vector<double>> by_kind(kinds);
    for (const Run& r : runs) {
        if (r.standby) {
            ++s.counted;
            for (size_t i = 0; i < kCounts; ++i) {
                auto it = r.standby->find(kCountNames[i]);
                if (it != r.standby->end()) s.counts[i] += it->second;
            }
        }
        if (!r.ok) continue;
        ++s.runs;
        for (size_t i = 0; i < kFigures; ++i) figures[i].push_back(r.figures[i]);
        for (size_t k = 0; k < kinds && k < r.kind_p50.size(); ++k)
            if (r.kind_p50[k] >= 0) by_kind[k].push_back(r.kind_p50[k]);
    }
    for (size_t i = 0; i < kFigures; ++i) s.median[i] = Median(figures[i]);
    for (const auto& v : by_kind) s.kind_p50.push_back(v.empty() ? -1 : Median(v));
    return s;
}

void PrintSummary(const std::vector<Hall>& halls, const std::vector<std::vector<Run>>& runs,
                  const std::vector<Kind>& kinds, int rounds) {
    std::vector<Summary> s;
    s.reserve(runs.size());
    for (const auto& r : runs) s.push_back(Summarize(r, kinds.size()));
    auto header = [](const char* first) {
        std::printf("%-12s %4s", first, "runs");
        for (const char* name : kFigureNames) std::printf(" %9s", name);
        std::printf("\n");
    };
    std::printf("\n== medians over %d rounds (latencies in ms; of the runs with every answer)\n", rounds);
    header("hall");
    for (size_t h = 0; h < halls.size(); ++h) {
        std::printf("%-12s %4zu", halls[h].label.c_str(), s[h].runs);
        for (size_t i = 0; i < kFigures; ++i) std::printf(i == kRate ? " %9.0f" : " %9.2f", s[h].median[i]);
        std::printf("\n");
    }
    if (halls.size() > 1) {
        std::printf("\n== ratios of the medians to %s's (ans/s: above 1 is better; the rest: below 1)\n",
                    halls[0].label.c_str());
        header("hall");
        for (size_t h = 1; h < halls.size(); ++h) {
            std::printf("%-12s %4zu", halls[h].label.c_str(), s[h].runs);
            for (size_t i = 0; i < kFigures; ++i) {
                const double base = s[0].median[i];
                if (base > 0)
                    std::printf(" %9.3f", s[h].median[i] / base);
                else
                    std::printf(" %9s", "-");
            }
            std::printf("\n");
        }
    }
    std::printf("\n== mix p50 by kind (ms, median over rounds; r: read-only)\n%-26s", "kind");
    for (const Hall& h : halls) std::printf(" %10s", h.label.c_str());
    std::printf("\n");
    for (size_t k = 0; k < kinds.size(); ++k) {
        std::printf("%-26s", (kinds[k].name + (kinds[k].read ? " r" : "")).c_str());
        for (const Summary& x : s) {
            if (k < x.kind_p50.size() && x.kind_p50[k] >= 0)
                std::printf(" %10.2f", x.kind_p50[k]);
            else
                std::printf(" %10s", "-");
        }
        std::printf("\n");
    }
    std::printf("\n== standby counts summed over rounds (n/a: the hall logs none)\n%-12s %4s", "hall",
                "runs");
    for (const char* name : kCountNames) std::printf(" %13s", name);
    std::printf("\n");
    for (size_t h = 0; h < halls.size(); ++h) {
        std::printf("%-12s %4zu", halls[h].label.c_str(), s[h].counted);
        for (size_t i = 0; i < kCounts; ++i) {
            if (s[h].counted == 0)
                std::printf(" %13s", "n/a");
            else
                std::printf(" %13lld", static_cast<long long>(s[h].counts[i]));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    google::InitGoogleLogging(argv[0]);
    // The stand-ins' lines would swamp the figures; faults are reported.
    FLAGS_minloglevel = google::GLOG_FATAL;
    benchsupport::RaiseFileLimit(kWantedFiles);
    try {
        const std::vector<Hall> halls = HallsToCompare();
        const int rounds = std::max(1, EnvInt("KESTO_BENCH_PAIRS", 8));
        const milliseconds warmup(std::max(0, EnvInt("KESTO_BENCH_WARMUP_MS", 3000)));
        const milliseconds mix(std::max(100, EnvInt("KESTO_BENCH_MIX_MS", 20000)));
        const milliseconds alone(std::max(100, EnvInt("KESTO_BENCH_ALONE_MS", 5000)));
        std::printf(
            "mixed lobby load: %d players in a closed loop, reads and others alternating; warm-up %lld ms, "
            "mix %lld ms, reads alone %lld ms; %d rounds\n",
            kPlayers, static_cast<long long>(warmup.count()), static_cast<long long>(mix.count()),
            static_cast<long long>(alone.count()), rounds);
        std::printf("%s\n", benchsupport::ShippedDbLine().c_str());
        for (const Hall& h : halls)
            std::printf(
                "hall %s: %s\n", h.label.c_str(),
                h.program.empty() ? (benchsupport::BuildDir() + "/Kesto/Kesto").c_str() : h.program.c_str());
        const char* keep = std::getenv("KESTO_BENCH_KEEP_LOGS");
        const std::string keep_logs = keep != nullptr ? keep : "";
        Bench bench(warmup, mix, alone);
        std::vector<std::vector<Run>> runs(halls.size());
        for (int round = 1; round <= rounds; ++round) {
            for (size_t h = 0; h < halls.size(); ++h) {
                std::printf("\nround %d/%d, %s\n", round, rounds, halls[h].label.c_str());
                std::fflush(stdout);
                try {
                    runs[h].push_back(bench.RunHall(halls[h], round, keep_logs));
                } catch (const std::exception& e) {
                    std::printf("  FAULT: %s\n", e.what());
                    runs[h].push_back(Run());
                }
            }
        }
        PrintSummary(halls, runs, bench.kinds(), rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_mix: %s\n", e.what());
        return 1;
    }
    return 0;
}
