// Club requests against a generated club service, at a small size (100 clubs)
// and a large one (100,000 clubs and 1,000,000 members by default) in one
// run, and a mixed load of lobby and club requests on the large one.
//
// Each service gets a 1,000-member club with 500 members online, a player in
// ten clubs and a 50-club league on top of the generated clubs. For each of
// login (with its logout), my clubs (1177), a member page of 50 (1165), the
// league's clubs (1244) and a chat post to the big club (1199), one request
// in flight at a time, it prints requests per second, p50, p99 and the hall's
// CPU time per request beside the hall's own user-data request (1144) in the
// same run. A 1144 probe of its own player runs beside each of them in a
// second window of the same length: its p99 alone and while the club
// requests run are printed, and each request's p50 beside it. The probe logs
// in through a second gateway, as a service spreads its players over
// gateways: its frames do not queue in the stand-in gateway behind the 500
// pushes of a chat post, so its figure counts what the hall makes it wait
// (KESTO_BENCH_PROBE_OWN_GATEWAY=0: through the players' gateway). Its
// gateway times its frames, so each answer is also split there: beyond the
// gateway (the hall and the servers it waits on) and on its way to the gateway
// and back (stand-ins and benchmark, which share this machine). In a third,
// shorter window of each club request, and once while the hall idles, it
// sends echoes to an echo server at its gateway instead: the same trip
// without the hall, under club load and idle. The cost
// figures and the ratios come from the windows without the probe, as the
// 1144 row's do: beside the probe a request's time also counts the probe's
// own work, which the hall does while the request waits.
// Then 520 players send a mix of 20 lobby and club requests, chat posts
// included, with the probe alongside: at a person's pace (one request every
// 1-3 s each; the goal), then in a closed loop without pause (the capacity).
// Last, the goals as ratios of this run, each with PASS or MISS (the figures
// are printed, never asserted).
//
// Settings (environment): KESTO_BENCH_LARGE_CLUBS (clubs of the large
// service, 100000), KESTO_BENCH_WINDOW_MS (measuring time of one window
// of a request kind, 3000), KESTO_BENCH_MIX_MS (of the mixed load, 20000),
// KESTO_BENCH_GATEWAY_THREADS (the stand-in gateway's threads for the
// players' sockets, 3; 0 sends every push from its routing thread),
// KESTO_BENCH_PROBE_OWN_GATEWAY (1).
//
// Needs the MariaDB of scripts/test-servers.sh (its KESTO_MYSQL_* variables)
// and redis-server on the PATH; scripts/bench-clubs.sh does it all.
#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "club.pb.h"
#include "club_service.h"
#include "echo_game_server.h"
#include "game_client.pb.h"
#include "gateway_client.h"

namespace {

using benchsupport::Clock;
using std::chrono::milliseconds;

// The shapes added to the generated service. Ids above any generated one.
const int kBigClub = 200001;         // 1,000 members
const int kBigFirstMid = 2000001;    // its members: 2000001 (president) ...
const int kBigMembers = 1000;        // ... to 2001000
const int kPoster = 2001000;         // last member: his own push comes last
const int kOnlineMembers = 500;      // the highest mids, the poster among them
const int kTenClubPlayer = 2002001;  // a member of ten generated clubs
const int kLeague = 20001;           // a league of 50 clubs
const int kLeagueFirstClub = 200002;
const int kLeagueClubs = 50;
const int kLeagueFirstCreator = 2003001;
const int kProbeMid = 21;           // a generated player: in one or two clubs
const int kEchoCmd = 1500;          // the probe's round trips to the echo server
const int kLoginFirstMid = 201;     // logins cycle through generated players
const int kLoginPlayers = 300;      // 201 ... 500
const int kMixExtraFirstMid = 101;  // the mix's players outside the big club
const int kMixExtras = 22;          // 498 big-club members + 22 = 520 players
const int kDriverThreads = 4;
// The stand-in gateway's threads for the players' sockets: a push to 500
// players is 500 socket sends, which one thread makes one after another.
const int kGatewayThreads = 3;
const rlim_t kWantedFiles = 4096;

using benchsupport::BodyOf;
using benchsupport::Describe;
using benchsupport::EnvInt;
using benchsupport::LoadAverage;
using benchsupport::Quantile;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Statements that add the shapes to a generated service of that many clubs.
std::vector<std::string> ShapeStatements(int clubs) {
    const std::string big = std::to_string(kBigClub);
    const int step = std::max(1, clubs / 11);
    return {
        "INSERT INTO `user`(`Id`,`Nike`,`linestate`,`LastLogoutTime`) SELECT " +
            std::to_string(kBigFirstMid - 1) +
            " + seq, CONCAT('member', seq), 0, 1700000000 + seq FROM seq_1_to_" + std::to_string(kBigMembers),
        "INSERT INTO `user`(`Id`,`Nike`,`linestate`,`LastLogoutTime`) SELECT " +
            std::to_string(kLeagueFirstCreator - 1) +
            " + seq, CONCAT('founder', seq), 0, 1700000000 FROM seq_1_to_" + std::to_string(kLeagueClubs),
        "INSERT INTO `user`(`Id`,`Nike`,`linestate`,`LastLogoutTime`) VALUES (" +
            std::to_string(kTenClubPlayer) + ", 'joiner', 0, 1700000000)",
        "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`address`,`Introduction`,`club_img`,"
        "`league_id`,`club_type`) VALUES (" +
            big + ", 'the big club', " + std::to_string(kBigFirstMid) +
            ", 5, 'MYS-MYS-NS-LB-JH-JHB', 'a thousand of us', '1', 0, 0)",
        "INSERT INTO `club`(`club_id`,`club_name`,`creater_mid`,`level`,`address`,`Introduction`,`club_img`,"
        "`league_id`,`club_type`) SELECT " +
            std::to_string(kLeagueFirstClub - 1) + " + seq, CONCAT('league club ', seq), " +
            std::to_string(kLeagueFirstCreator - 1) +
            " + seq, 1 + seq % 5, 'MYS-MYS-NS-LB-JH-JHB', 'in the league', "
            "'1', " +
            std::to_string(kLeague) + ", 0 FROM seq_1_to_" + std::to_string(kLeagueClubs),
        "INSERT INTO `club_league`(`league_id`,`name`,`creater_mid`,`creater_clubid`) VALUES (" +
            std::to_string(kLeague) + ", 'the big league', " + std::to_string(kLeagueFirstCreator) + ", " +
            std::to_string(kLeagueFirstClub) + ")",
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) SELECT " + big + ", " +
            std::to_string(kBigFirstMid - 1) + " + seq, IF(seq = 1, 2, IF(seq <= 3, 1, 0)) FROM seq_1_to_" +
            std::to_string(kBigMembers),
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) SELECT " +
            std::to_string(kLeagueFirstClub - 1) + " + seq, " + std::to_string(kLeagueFirstCreator - 1) +
            " + seq, 2 FROM seq_1_to_" + std::to_string(kLeagueClubs),
        // Ten clubs spread over the service, never the official one.
        "INSERT INTO `club_members`(`club_id`,`mid`,`position`) SELECT 1001 + seq * " + std::to_string(step) +
            ", " + std::to_string(kTenClubPlayer) + ", 0 FROM seq_1_to_10",
    };
}

// One kind of request: its body, the command that answers it, and which of
// the frames of that command is the answer (all when accept is empty).
struct Kind {
    std::string name;
    int cmd = 0;
    std::string body;
    int reply = 0;
    std::function<bool(const std::string& body)> accept;
    // The answer's message, to show what was answered (none: not shown).
    std::shared_ptr<google::protobuf::Message> answer;
};

// The kind with the message type of its answer.
template <typename Answer>
Kind Answered(Kind kind) {
    kind.answer = std::make_shared<Answer>();
    return kind;
}

template <typename Msg>
Kind MakeKind(const std::string& name, int cmd, const Msg& msg, int reply) {
    return Kind{name, cmd, msg.SerializeAsString(), reply, nullptr, nullptr};
}

pt_club::CProtoReqAddChatMessage ChatPost(int club_id, int32_t mid) {
    pt_club::CProtoReqAddChatMessage req;
    req.set_club_id(club_id);
    req.mutable_info()->set_type(1);
    req.mutable_info()->set_mid(mid);
    req.mutable_info()->set_text("good game everyone, same table again at nine tonight?");
    return req;
}

// A chat post's answer: the poster's own post pushed back to him.
Kind ChatKind(int club_id, int32_t mid) {
    Kind kind = MakeKind("1199 chat post", pt_club::ReqAddChatMessage, ChatPost(club_id, mid),
                         pt_club::NotifyAddChatMessage);
    kind.accept = [mid](const std::string& body) {
        pt_club::CProtoNotifyAddChatMessage notify;
        return notify.ParsePartialFromString(body) && notify.info().mid() == mid;
    };
    return kind;
}

Kind UserDataKind(int32_t mid) {
    proto::CProtoReqUserData req;
    req.set_m_id(mid);
    return MakeKind("1144 user data", proto::ReqUserData, req, proto::RspUserData);
}

// The mix: ten lobby and ten club requests of a player in club_id.
std::vector<Kind> MixKinds(int32_t mid, int club_id) {
    std::vector<Kind> kinds;
    kinds.push_back(UserDataKind(mid));
    {
        proto::CProtoReqPlayerStat req;
        req.set_mid(mid);
        req.set_limit_day(7);
        kinds.push_back(MakeKind("1146 statistics", proto::ReqPlayerStat, req, proto::RspPlayerStat));
    }
    kinds.push_back(
        MakeKind("1148 my rooms", proto::ReqMyRoomList, proto::CProtoReqMyRoomList(), proto::RspMyRoomList));
    {
        proto::CProtoReqMyCollectionList req;
        req.set_m_gameid(23);
        kinds.push_back(
            MakeKind("1381 collections", proto::ReqMyCollectionList, req, proto::RspMyCollectionList));
    }
    kinds.push_back(
        MakeKind("1386 vip settings", proto::ReqGetVipCfg, proto::CProtoReqGetVipCfg(), proto::RspGetVipCfg));
    {
        proto::CProtoReqUserShieldInfo req;
        req.set_target_mid(mid == kProbeMid ? kProbeMid + 1 : kProbeMid);
        kinds.push_back(
            MakeKind("1157 shield info", proto::ReqUserShieldInfo, req, proto::RspUserShieldInfo));
    }
    {
        proto::CProtoReqTasks req;
        req.set_type(0);
        kinds.push_back(MakeKind("1262 tasks", proto::ReqTasks, req, proto::RspTasks));
    }
    kinds.push_back(
        MakeKind("1360 remark count", proto::ReqRemarkNum, proto::CProtoReqRemarkNum(), proto::RspRemarkNum));
    kinds.push_back(
        Kind{"1120 activities", proto::ReqActivity, std::string(), proto::RspActivity, nullptr, nullptr});
    kinds.push_back(MakeKind("1250 official club", pt_club::ReqGetOfficialClub,
                             pt_club::CProtoReqGetOfficialClub(), pt_club::RspGetOfficialClub));

    kinds.push_back(MakeKind("1177 my clubs", pt_club::ReqMyClubList, pt_club::CProtoReqMyClubList(),
                             pt_club::RspMyClubList));
    {
        pt_club::CProtoReqMemberList req;
        req.set_position(0);
        req.set_club_id(club_id);
        req.set_cur_page(1);
        req.set_page_count(50);
        kinds.push_back(MakeKind("1165 member page", pt_club::ReqMemberList, req, pt_club::RspMemberList));
    }
    {
        pt_club::CProtoReqLeagueClubInfo req;
        req.set_leagure_id(kLeague);
        kinds.push_back(
            MakeKind("1244 league info", pt_club::ReqLeagueClubInfo, req, pt_club::RspLeagueClubInfo));
    }
    kinds.push_back(ChatKind(club_id, mid));
    {
        pt_club::CProtoReqChatMessageList req;
        req.set_club_id(club_id);
        req.set_last_time(0);
        kinds.push_back(
            MakeKind("1201 chat list", pt_club::ReqChatMessageList, req, pt_club::RspChatMessageList));
    }
    {
        pt_club::CProtoReqRoomList req;
        req.set_club_id(club_id);
        kinds.push_back(MakeKind("1179 club rooms", pt_club::ReqRoomList, req, pt_club::RspRoomList));
    }
    {
        pt_club::CProtoReqQueryClubInfo req;
        req.set_club_id(club_id);
        kinds.push_back(
            MakeKind("1224 club info", pt_club::ReqQueryClubInfo, req, pt_club::RspQueryClubInfo));
    }
    {
        pt_club::CProtoReqGetIntroduction req;
        req.set_club_id(club_id);
        kinds.push_back(
            MakeKind("1191 introduction", pt_club::ReqGetIntroduction, req, pt_club::RspGetIntroduction));
    }
    {
        pt_club::CProtoReqGetClubLevelCfg req;
        req.set_club_id(club_id);
        kinds.push_back(
            MakeKind("1222 level settings", pt_club::ReqGetClubLevelCfg, req, pt_club::RspGetClubLevelCfg));
    }
    kinds.push_back(MakeKind("1203 club count", pt_club::ReqCurrentClubNum,
                             pt_club::CProtoReqCurrentClubNum(), pt_club::RspCurrentClubNum));
    return kinds;
}

// What one player of the mix sends, kinds in the failed set left out.
std::vector<benchsupport::Request> MixRequests(int32_t mid, const std::vector<bool>& left_out) {
    const int club_id = mid >= kBigFirstMid ? kBigClub : benchsupport::ClubService::ClubOfPlayer(mid);
    std::vector<benchsupport::Request> requests;
    const std::vector<Kind> kinds = MixKinds(mid, club_id);
    for (size_t i = 0; i < kinds.size(); ++i) {
        benchsupport::Request r;
        if (i < left_out.size() && left_out[i]) {
            requests.push_back(r);
            continue;
        }
        common::head head;
        head.mutable_src()->set_type(common::emEpType_Client);
        head.mutable_src()->set_id(mid);
        head.mutable_dst()->set_type(common::emEpType_Hall);
        r.frame = benchsupport::Frame(kinds[i].cmd, head, kinds[i].body);
        r.reply_cmd = kinds[i].reply;
        if (kinds[i].accept) {
            const std::function<bool(const std::string&)> accept = kinds[i].accept;
            r.accept = [accept](const brenlox2::NativeStream& frame) { return accept(BodyOf(frame)); };
        }
        requests.push_back(r);
    }
    return requests;
}

// A player of his own, logged in through the gateway.
std::unique_ptr<standin::GatewayClient> LoggedIn(uint16_t port, int32_t mid) {
    std::unique_ptr<standin::GatewayClient> c(new standin::GatewayClient());
    std::string why;
    if (!c->Connect("127.0.0.1", port, milliseconds(5000), &why) || !c->Login(mid, milliseconds(5000), &why))
        throw std::runtime_error("player " + std::to_string(mid) + " could not log in: " + why);
    return c;
}

// Sends one request and waits for its answer, other frames dropped.
bool Ask(standin::GatewayClient& c, const Kind& kind, milliseconds limit, std::string* body = nullptr) {
    if (!c.SendToHall(kind.cmd, kind.body)) return false;
    const auto deadline = Clock::now() + limit;
    standin::GatewayClient::Frame frame;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (!c.Receive(&frame, std::max(left, milliseconds(1)))) return false;
        if (frame.cmd == kind.reply && (!kind.accept || kind.accept(frame.body))) {
            if (body != nullptr) *body = frame.body;
            return true;
        }
    }
    return false;
}

// The user-data requests of a player of its own, one after the other, all the
// time; its latencies kept by the time they ended. Held, it can send echoes
// to an echo server at the same gateway instead: the same way through the
// stand-ins and the benchmark without the hall, a baseline of what the load
// on the machine alone does to a round trip.
class Probe {
public:
    // The gateway the probe logs in through times its frames; an echo
    // server is registered there.
    Probe(const standin::StandinGateway& gateway, int32_t mid)
        : gateway_(gateway), client_(LoggedIn(gateway.client_port(), mid)), kind_(UserDataKind(mid)) {
        thread_ = std::thread([this]() { Loop(); });
    }
    ~Probe() {
        stop_ = true;
        thread_.join();
    }

    struct Window {
        std::vector<double> micros;  // sorted
        size_t unanswered = 0;
        double waiting_ms = 0;  // of a probe still without answer (0: none)
        // Each answer split at its gateway, sorted: from the gateway's
        // sending the request on to the answer's arrival there (the hall and
        // the servers it waits on), and the rest (the probe's way to the
        // gateway and back, through the stand-ins and the benchmark).
        std::vector<double> beyond_gateway;
        std::vector<double> to_gateway;
        std::vector<double> echo;  // the echo round trips, sorted
    };
    // Holds the probe (after the answer it waits for), sending echoes
    // meanwhile when asked to, or lets it go on.
    void Pause(bool paused, bool echo = false) {
        echo_ = echo;
        paused_ = paused;
    }

    // The probes that were waiting within [from, to): one that a window
    // held up counts, even when it ended after the window.
    Window Between(Clock::time_point from, Clock::time_point to) const {
        Window w;
        std::vector<Sample> answered;  // of the probe, in the order sent
        {
            // Held briefly: the probe's loop takes the lock between its
            // requests.
            std::lock_guard<std::mutex> lock(mu_);
            for (const Sample& s : samples_) {
                if (s.end < from || s.start >= to) continue;
                if (!s.answered) {
                    ++w.unanswered;
                } else if (s.echo) {
                    w.echo.push_back(s.micros);
                } else {
                    answered.push_back(s);
                }
            }
            if (waiting_ && sent_ < to) w.waiting_ms = Millis(Clock::now() - sent_);
        }
        std::vector<standin::StandinGateway::TimedFrame> timed;
        if (!answered.empty())
            timed = gateway_.TimedFrames(answered.front().start,
                                         answered.back().end + std::chrono::nanoseconds(1));
        // One request in flight: an answer's own frames lie within its time,
        // and both lists run in time order.
        auto next = timed.begin();
        for (const Sample& s : answered) {
            w.micros.push_back(s.micros);
            while (next != timed.end() && next->at < s.start) ++next;
            auto sent = std::find_if(next, timed.end(),
                                     [&s](const auto& f) { return f.from_player || f.at > s.end; });
            if (sent == timed.end() || !sent->from_player) continue;
            auto answer = std::find_if(sent, timed.end(), [this, &s](const auto& f) {
                return f.at > s.end || (!f.from_player && f.cmd == kind_.reply);
            });
            if (answer == timed.end() || answer->at > s.end) continue;
            const double beyond = std::chrono::duration<double, std::micro>(answer->at - sent->at).count();
            w.beyond_gateway.push_back(beyond);
            w.to_gateway.push_back(s.micros - beyond);
            next = answer;
        }
        std::sort(w.micros.begin(), w.micros.end());
        std::sort(w.beyond_gateway.begin(), w.beyond_gateway.end());
        std::sort(w.to_gateway.begin(), w.to_gateway.end());
        std::sort(w.echo.begin(), w.echo.end());
        return w;
    }

private:
    struct Sample {
        Clock::time_point start;
        Clock::time_point end;
        double micros;
        bool answered;
        bool echo;
    };
    void Loop() {
        const std::string echo_body(kind_.body.size(), 'e');
        while (!stop_) {
            const bool echo = paused_ && echo_;
            if (paused_ && !echo) {
                std::this_thread::sleep_for(milliseconds(5));
                continue;
            }
            const auto t0 = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mu_);
                sent_ = t0;
                waiting_ = true;
            }
            // One in flight: the next goes only after this one's answer, however
            // late (an answer given up on would be taken for the next one's);
            // one lost with a link is given up after two minutes.
            const int reply = echo ? kEchoCmd : kind_.reply;
            bool answered = echo ? client_->Send(kEchoCmd, common::emEpType_GameServer, {}, echo_body)
                                 : client_->SendToHall(kind_.cmd, kind_.body);
            const auto deadline = t0 + milliseconds(120000);
            standin::GatewayClient::Frame frame;
            bool waiting = answered;
            answered = false;
            while (waiting && !stop_ && Clock::now() < deadline) {
                if (!client_->Receive(&frame, milliseconds(100))) continue;
                if (frame.cmd == reply) answered = true;
                waiting = !answered;
            }
            if (stop_ && !answered) return;
            const auto t1 = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mu_);
                waiting_ = false;
                samples_.push_back(Sample{t0, t1, std::chrono::duration<double, std::micro>(t1 - t0).count(),
                                          answered, echo});
            }
            if (!answered) std::this_thread::sleep_for(milliseconds(100));
        }
    }

    const standin::StandinGateway& gateway_;
    std::unique_ptr<standin::GatewayClient> client_;
    Kind kind_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> echo_{false};
    mutable std::mutex mu_;
    std::vector<Sample> samples_;
    bool waiting_ = false;
    Clock::time_point sent_;
    std::thread thread_;
};

// The figures of one request kind in one service.
struct Row {
    std::string name;
    bool ok = false;        // every request answered (without the probe, for a club request)
    bool beside_ok = true;  // every request answered in the window with the probe
    size_t count = 0;
    double rate = 0;  // per second, one in flight
    double p50_ms = 0;
    double p99_ms = 0;
    double cpu_us = 0;  // the hall's CPU time per request, the probe's share taken out
    double probe_p99_ms = 0;
    size_t probe_count = 0;
    double beside_p50_ms = 0;  // its own p50 while the probe runs beside it
    std::string answer;        // the first answer in short
    // Of the probe's rows: the p99s of its answers split at its gateway.
    double beyond_gateway_p99_ms = 0;
    double to_gateway_p99_ms = 0;
    double echo_p99_ms = 0;  // of the echoes: with the hall idle, or under club load
};

// One service: the stand, the players online and the figures.
class Service {
public:
    Service(const std::string& label, int clubs, milliseconds window, int gateway_threads)
        : label_(label), clubs_(clubs), window_(window) {
        const benchsupport::ClubService service = benchsupport::ClubService::OfClubs(clubs);
        benchsupport::HallStand::Options options;
        options.with_logger = true;  // chat rows go through it
        options.with_log_db = true;
        options.with_play_log_db = true;
        options.admin_timeout_s = 600;
        options.gateway_player_threads = gateway_threads;
        options.second_gateway = EnvInt("KESTO_BENCH_PROBE_OWN_GATEWAY", 1) != 0;
        options.timed_player = kProbeMid;
        options.game_statements = service.Statements();
        for (const std::string& sql : ShapeStatements(clubs)) options.game_statements.push_back(sql);
        options.club_cfg =
            "<club_cfg join_limit=\"1\" official_club_member_limit=\"10000\">"
            "<item level=\"0\" members_limit=\"50\" second_leader_num=\"1\" price=\"0\"/>"
            "<item level=\"1\" members_limit=\"100\" second_leader_num=\"2\" price=\"0\"/>"
            "<item level=\"2\" members_limit=\"300\" second_leader_num=\"4\" price=\"1000\"/>"
            "<item level=\"3\" members_limit=\"500\" second_leader_num=\"6\" price=\"3000\"/>"
            "<item level=\"4\" members_limit=\"1000\" second_leader_num=\"8\" price=\"6000\"/>"
            "<item level=\"5\" members_limit=\"2000\" second_leader_num=\"10\" price=\"10000\"/>"
            "</club_cfg>";
        std::printf("\n== %s: %d clubs, %d members (generating)\n", label.c_str(), clubs, service.members());
        std::fflush(stdout);
        const auto start = Clock::now();
        stand_ = std::make_unique<benchsupport::HallStand>(options);
        std::printf("generated in %.1f s\n", Millis(Clock::now() - start) / 1000);
        const auto loading = Clock::now();
        stand_->WaitRegistered({common::emEpType_Hall, common::emEpType_Logger}, milliseconds(600000));
        std::printf("hall up (clubs loaded) in %.1f s\n", Millis(Clock::now() - loading) / 1000);
        registrations_ = stand_->gateway().Registrations();
        close_lines_ = CloseLines();

        const uint16_t port = stand_->gateway().client_port();
        echo_ = std::make_unique<standin::EchoGameServer>(stand_->second_gateway().server_port());
        benchsupport::WaitOrThrow(
            [this]() {
                for (const auto& server : stand_->second_gateway().Servers())
                    if (server.type == common::emEpType_GameServer) return true;
                return false;
            },
            milliseconds(10000), "the echo server did not register");
        probe_ = std::make_unique<Probe>(stand_->second_gateway(), kProbeMid);
        poster_ = LoggedIn(port, kPoster);
        president_ = LoggedIn(port, kBigFirstMid);
        ten_club_ = LoggedIn(port, kTenClubPlayer);
    }

    ~Service() {
        players_.reset();
        poster_.reset();
        president_.reset();
        ten_club_.reset();
        probe_.reset();
        echo_.reset();
        stand_.reset();
    }

    // Tries each kind of the mix once; those that get no answer are left out
    // of the mix (and named).
    void CheckMix() {
        const std::vector<Kind> kinds = MixKinds(kPoster, kBigClub);
        left_out_.assign(kinds.size(), false);
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (Ask(*poster_, kinds[i], milliseconds(5000))) continue;
            left_out_[i] = true;
            std::printf("mix: %s got no answer, left out\n", kinds[i].name.c_str());
        }
    }

    // The other online members of the big club (the president and the
    // poster are two of them) and the mix's other players.
    void ConnectPlayers() {
        std::vector<int32_t> mids;
        for (int32_t mid = kPoster - kOnlineMembers + 2; mid < kPoster; ++mid) mids.push_back(mid);
        for (int i = 0; i < kMixExtras; ++i) mids.push_back(kMixExtraFirstMid + i);
        const std::vector<bool> left_out = left_out_;
        players_ = std::make_unique<benchsupport::Players>(
            static_cast<int>(mids.size()), kDriverThreads, milliseconds(mix_ms_),
            [left_out](int32_t mid) { return MixRequests(mid, left_out); });
        players_->Connect(stand_->gateway().client_port(), mids);
        mix_players_ = static_cast<int>(mids.size());
        // The gateway passed every login on before this request: its answer
        // comes once the hall has done their work.
        if (!Ask(*poster_, UserDataKind(kPoster), milliseconds(300000)))
            throw std::runtime_error("the hall did not take every login; see " + stand_->dir());
        close_lines_ = CloseLines();
    }

    void set_mix_ms(int ms) { mix_ms_ = ms; }

    // The probe alone, then each request kind without and with the probe.
    void RunRequests() {
        // A short pass first, not kept: the first requests of a fresh hall and
        // database are slower than what follows, whatever the size.
        warming_ = true;
        MeasureAll();
        warming_ = false;
        std::printf("load average before: %s\n", LoadAverage().c_str());
        ProbeAlone();
        MeasureAll();
        std::printf("load average after: %s\n", LoadAverage().c_str());
        PrintRows();
    }

    void MeasureAll() {
        // The divisor of every ratio has no window beside the probe: two
        // loops of the same request, each one in flight, on a hall that
        // serves them one after the other, fall into step in some runs (each
        // waits for the other's statement) and not in others.
        Kind user_data = Answered<proto::CProtoRspUserData>(UserDataKind(kTenClubPlayer));
        user_data.name += " (probe paused)";
        Measure(user_data, *ten_club_, false);
        MeasureLogins();
        Measure(Answered<pt_club::CProtoRspMyClubList>(
                    Named(MixKinds(kTenClubPlayer, kBigClub), "1177 my clubs", "1177 my clubs (10 clubs)")),
                *ten_club_);
        Measure(Answered<pt_club::CProtoRspMemberList>(Named(
                    MixKinds(kBigFirstMid, kBigClub), "1165 member page", "1165 member page (50 of 1,000)")),
                *president_);
        Measure(Answered<pt_club::CProtoRspLeagueClubInfo>(Named(
                    MixKinds(kTenClubPlayer, kBigClub), "1244 league info", "1244 league info (50 clubs)")),
                *ten_club_);
        Kind chat = Answered<pt_club::CProtoNotifyAddChatMessage>(ChatKind(kBigClub, kPoster));
        chat.name = "1199 chat post (1,000 members, 500 on)";
        Measure(chat, *poster_);
    }

    // The mixed load twice, with the probe alongside. First as players use
    // the service: each player sends one request every 1 to 3 s (drawn
    // evenly, 2 s on average, so 520 players offer about 260 per second),
    // the kinds of the mix in turn, so that one request in 20 is a chat post
    // (about 13 posts a second into the 1,000-member club, far more than a
    // club of people writes). A person reading a list or a table between
    // taps does not ask faster; this is the load the probe goal is about.
    // Then the same players with no time between an answer and the next
    // request, every player always waiting: that measures capacity (the
    // rate at saturation), and there a FIFO server makes any one request
    // wait behind one of every player's, so its latencies are not a goal.
    void RunMix() {
        mix_ = RunMixOnce("paced (one request every 1-3 s per player)", true, &mix_closed_);
        capacity_ = RunMixOnce("capacity (closed loop, no think time, every player always waiting)", false,
                               &capacity_closed_);
    }

    Row RunMixOnce(const char* how, bool paced, std::string* closed) {
        std::printf("\n== mixed load on the %s service, %s: %d players, %zu kinds of request, %.0f s\n",
                    label_.c_str(), how, mix_players_,
                    left_out_.size() - std::count(left_out_.begin(), left_out_.end(), true),
                    mix_ms_ / 1000.0);
        std::printf("load average before: %s\n", LoadAverage().c_str());
        close_lines_ = CloseLines();
        registrations_ = stand_->gateway().Registrations();
        if (paced)
            players_->SetPace(milliseconds(1000), milliseconds(3000));
        else
            players_->SetPace(milliseconds(0), milliseconds(0));
        Row row;
        std::vector<double> micros;
        std::unique_ptr<Drainer> drainer(new Drainer(*this, nullptr));
        const double cpu = HallCpu();
        const auto start = Clock::now();
        row.ok = players_->Run(benchsupport::kEveryKind, mix_players_, &micros);
        const int unanswered = players_->Unanswered();
        const double busy = HallCpu() - cpu;
        drainer.reset();
        const auto end = start + milliseconds(mix_ms_);
        const double seconds = Millis(end - start) / 1000;
        std::sort(micros.begin(), micros.end());
        const Probe::Window probe = probe_->Between(start, end);
        row.count = micros.size();
        row.rate = micros.size() / seconds;
        row.p50_ms = Quantile(micros, 0.5) / 1000;
        row.p99_ms = Quantile(micros, 0.99) / 1000;
        // A probe that still waits has waited at least this long.
        std::vector<double> probe_micros = probe.micros;
        if (probe.waiting_ms > 0) probe_micros.push_back(probe.waiting_ms * 1000);
        std::sort(probe_micros.begin(), probe_micros.end());
        row.probe_p99_ms = Quantile(probe_micros, 0.99) / 1000;
        row.probe_count = probe.micros.size();
        // Settle: what the hall still had queued reaches the players.
        std::this_thread::sleep_for(milliseconds(2000));
        *closed = LinksClosed();
        std::printf("load average after: %s\n", LoadAverage().c_str());
        std::printf("offered %.0f requests per second, served %.0f per second (%zu answered)",
                    players_->Offered() / seconds, row.rate, row.count);
        if (paced)
            std::printf(", %lld sent late behind a slow answer",
                        static_cast<long long>(players_->SentLate()));
        std::printf("\nlatency p50 %.1f ms, p99 %.1f ms; hall busy %.0f%% of the time (CPU)\n", row.p50_ms,
                    row.p99_ms, busy / 10000 / seconds);
        if (!row.ok) std::printf("%d players' last request got no answer within 10 s\n", unanswered);
        std::printf("1144 probe: answered %zu times in %.0f s (%zu unanswered), p99 %.1f ms\n",
                    row.probe_count, seconds, probe.unanswered, row.probe_p99_ms);
        if (probe.waiting_ms > 0)
            std::printf("1144 probe: one still waits, for %.1f s now (in its p99)\n",
                        probe.waiting_ms / 1000);
        std::printf("links closed: %s\n", closed->empty() ? "none" : closed->c_str());
        if (!closed->empty()) std::printf("%s", CloseLineText().c_str());
        return row;
    }

    const std::map<std::string, Row>& rows() const { return rows_; }
    const Row& probe_alone() const { return probe_alone_; }
    const Row& probe_under_load() const { return probe_under_load_; }
    const Row& mix() const { return mix_; }
    const Row& capacity() const { return capacity_; }
    const std::string& mix_closed() const { return mix_closed_; }
    int clubs() const { return clubs_; }

private:
    static Kind Named(const std::vector<Kind>& kinds, const std::string& name, const std::string& label) {
        for (const Kind& k : kinds) {
            if (k.name == name) {
                Kind copy = k;
                copy.name = label;
                return copy;
            }
        }
        throw std::runtime_error("no kind " + name);
    }

    milliseconds WindowTime() const { return warming_ ? std::min(window_, milliseconds(500)) : window_; }

    double HallCpu() const { return benchsupport::CpuMicros(stand_->hall_pid()); }

    void ProbeAlone() {
        // The hall's CPU time while nobody asks anything (its timers), so
        // that the probe's share and the requests' can be told apart. The
        // echoes meanwhile pass the hall by.
        probe_->Pause(true, true);
        std::this_thread::sleep_for(milliseconds(200));
        const double idle_cpu = HallCpu();
        const auto idle_start = Clock::now();
        std::this_thread::sleep_for(milliseconds(1000));
        const auto idle_end = Clock::now();
        idle_cpu_per_s_ = (HallCpu() - idle_cpu) / (Millis(idle_end - idle_start) / 1000);
        probe_->Pause(false);
        const Probe::Window echoes = probe_->Between(idle_start, idle_end);
        probe_alone_.echo_p99_ms = Quantile(echoes.echo, 0.99) / 1000;
        echo_alone_count_ = echoes.echo.size();

        const auto start = Clock::now();
        const double cpu = HallCpu();
        std::this_thread::sleep_for(window_);
        const auto end = Clock::now();
        const Probe::Window w = probe_->Between(start, end);
        probe_alone_.name = "1144 probe alone";
        probe_alone_.ok = w.unanswered == 0 && !w.micros.empty();
        probe_alone_.count = w.micros.size();
        probe_alone_.rate = w.micros.size() / (Millis(end - start) / 1000);
        probe_alone_.p50_ms = Quantile(w.micros, 0.5) / 1000;
        probe_alone_.p99_ms = Quantile(w.micros, 0.99) / 1000;
        probe_alone_.beyond_gateway_p99_ms = Quantile(w.beyond_gateway, 0.99) / 1000;
        probe_alone_.to_gateway_p99_ms = Quantile(w.to_gateway, 0.99) / 1000;
        const double busy = HallCpu() - cpu - idle_cpu_per_s_ * (Millis(end - start) / 1000);
        probe_cpu_us_ = w.micros.empty() ? 0 : std::max(0.0, busy) / w.micros.size();
        probe_alone_.cpu_us = probe_cpu_us_;
    }

    // One window of a request kind, one in flight.
    struct Window {
        bool ok = true;
        std::vector<double> micros;  // sorted
        Clock::time_point start;
        Clock::time_point end;
        double cpu_us = 0;  // the hall's
    };

    // Runs step (one request, or one login with its logout, adding its
    // latency) until the window's time is up; finish after, inside the
    // window's CPU time.
    Window RunWindow(const std::function<bool(std::vector<double>&)>& step,
                     const std::function<void()>& finish, milliseconds length = milliseconds(0)) {
        Window w;
        const double cpu = HallCpu();
        w.start = Clock::now();
        const auto end = w.start + (length.count() > 0 ? length : WindowTime());
        while (Clock::now() < end) {
            if (!step(w.micros)) {
                w.ok = false;
                break;
            }
        }
        w.end = Clock::now();
        if (finish) finish();
        w.cpu_us = HallCpu() - cpu;
        std::sort(w.micros.begin(), w.micros.end());
        return w;
    }

    // A kind's row: its cost from a window with the probe paused, then, with
    // beside, the probe's p99 and the kind's own p50 from a window with the
    // probe running.
    void MeasureKind(Row row, const std::string& key, bool beside,
                     const std::function<bool(std::vector<double>&)>& step,
                     const std::function<void()>& finish = nullptr) {
        probe_->Pause(true);
        std::this_thread::sleep_for(milliseconds(50));  // its answer in flight comes in
        const Window alone = RunWindow(step, finish);
        probe_->Pause(false);
        row.ok = alone.ok;
        Window with_probe;
        Window echoes;
        if (beside && alone.ok) {
            with_probe = RunWindow(step, finish);
            row.beside_ok = with_probe.ok;
            // A shorter window of echoes instead of the probe: the same
            // trip without the hall, under the same load.
            if (!warming_ && with_probe.ok) {
                probe_->Pause(true, true);
                echoes = RunWindow(step, finish, window_ / 3);
                probe_->Pause(false);
            }
        }
        if (warming_) return;
        // The probe's figures under club load count only a whole club load.
        if (beside && !(alone.ok && with_probe.ok)) club_load_whole_ = false;
        // An answer in flight when the probe paused may fall in the window.
        const Probe::Window paused = probe_->Between(alone.start, alone.end);
        row.count = alone.micros.size();
        row.rate = alone.micros.size() / (Millis(alone.end - alone.start) / 1000);
        row.p50_ms = Quantile(alone.micros, 0.5) / 1000;
        row.p99_ms = Quantile(alone.micros, 0.99) / 1000;
        const double busy = alone.cpu_us - probe_cpu_us_ * paused.micros.size() -
                            idle_cpu_per_s_ * (Millis(alone.end - alone.start) / 1000);
        row.cpu_us = alone.micros.empty() ? 0 : std::max(0.0, busy) / alone.micros.size();
        if (beside) {
            const Probe::Window w = probe_->Between(with_probe.start, with_probe.end);
            row.probe_p99_ms = Quantile(w.micros, 0.99) / 1000;
            row.probe_count = w.micros.size();
            row.beside_p50_ms = Quantile(with_probe.micros, 0.5) / 1000;
            under_load_.insert(under_load_.end(), w.micros.begin(), w.micros.end());
            beyond_gateway_.insert(beyond_gateway_.end(), w.beyond_gateway.begin(), w.beyond_gateway.end());
            to_gateway_.insert(to_gateway_.end(), w.to_gateway.begin(), w.to_gateway.end());
            const Probe::Window echoed = probe_->Between(echoes.start, echoes.end);
            echo_under_load_.insert(echo_under_load_.end(), echoed.echo.begin(), echoed.echo.end());
            under_load_unanswered_ += w.unanswered;
        }
        rows_[key] = row;
        order_.push_back(key);
    }

    void Measure(const Kind& kind, standin::GatewayClient& client, bool beside = true) {
        std::unique_ptr<Drainer> drainer(new Drainer(*this, &client));
        Row row;
        row.name = kind.name;
        std::string first;
        MeasureKind(row, kind.name.substr(0, 4), beside, [&](std::vector<double>& micros) {
            const auto t0 = Clock::now();
            if (!Ask(client, kind, milliseconds(10000), first.empty() ? &first : nullptr)) return false;
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            return true;
        });
        auto it = rows_.find(kind.name.substr(0, 4));
        if (it != rows_.end() && it->second.count > 0) it->second.answer = Describe(kind.answer.get(), first);
    }

    // A login, a user-data request right behind it on the same link (answered
    // after the hall has done the login's work) and the logout; the next
    // player's login waits for that logout.
    void MeasureLogins() {
        Row row;
        row.name = "login + logout";
        const uint16_t port = stand_->gateway().client_port();
        // The last Ask below runs on ten_club_'s link: not drained meanwhile.
        std::unique_ptr<Drainer> drainer(new Drainer(*this, ten_club_.get()));
        int next = 0;
        MeasureKind(
            row, "login", true,
            [&](std::vector<double>& micros) {
                const int32_t mid = kLoginFirstMid + next++ % kLoginPlayers;
                standin::GatewayClient c;
                std::string why;
                if (!c.Connect("127.0.0.1", port, milliseconds(5000), &why)) return false;
                const auto t0 = Clock::now();
                if (!c.Login(mid, milliseconds(5000), &why) ||
                    !Ask(c, UserDataKind(mid), milliseconds(10000)))
                    return false;
                micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                c.Close();
                return true;
            },
            [&]() {
                // The last logout done with, inside the figures.
                Kind last = UserDataKind(kTenClubPlayer);
                Ask(*ten_club_, last, milliseconds(10000));
            });
    }

    void PrintRows() {
        // The first five figures without the probe; the last two with it.
        std::printf("\n%-40s %9s %9s %9s %12s %8s %12s %12s  %s\n", "request (one in flight)", "req/s",
                    "p50 ms", "p99 ms", "hall cpu us", "x 1144", "p50 w/ probe", "probe p99 ms", "answer");
        std::printf("%-40s %9.0f %9.2f %9.2f %12.0f %8s %12s %12s\n", probe_alone_.name.c_str(),
                    probe_alone_.rate, probe_alone_.p50_ms, probe_alone_.p99_ms, probe_alone_.cpu_us, "", "",
                    "");
        const double base = rows_.count("1144") != 0 ? rows_["1144"].rate : 0;
        for (const std::string& key : order_) {
            const Row& r = rows_[key];
            if (!r.ok)
                std::printf("%-40s got no answer without the probe (after %zu)\n", r.name.c_str(), r.count);
            if (!r.beside_ok) std::printf("%-40s got no answer beside the probe\n", r.name.c_str());
            if (r.count == 0) continue;
            // The 1144 row has no window beside the probe.
            char beside[32] = "";
            char probe[32] = "";
            if (r.probe_count > 1) {
                std::snprintf(beside, sizeof(beside), "%.2f", r.beside_p50_ms);
                std::snprintf(probe, sizeof(probe), "%.2f", r.probe_p99_ms);
            }
            std::printf("%-40s %9.1f %9.2f %9.2f %12.0f %8.1f %12s %12s  %s\n", r.name.c_str(), r.rate,
                        r.p50_ms, r.p99_ms, r.cpu_us, r.rate > 0 ? base / r.rate : 0, beside, probe,
                        r.answer.c_str());
        }
        std::sort(under_load_.begin(), under_load_.end());
        probe_under_load_.name = "1144 probe under club load";
        probe_under_load_.count = under_load_.size();
        probe_under_load_.p50_ms = Quantile(under_load_, 0.5) / 1000;
        probe_under_load_.p99_ms = Quantile(under_load_, 0.99) / 1000;
        probe_under_load_.ok = under_load_unanswered_ == 0 && club_load_whole_;
        std::sort(beyond_gateway_.begin(), beyond_gateway_.end());
        std::sort(to_gateway_.begin(), to_gateway_.end());
        probe_under_load_.beyond_gateway_p99_ms = Quantile(beyond_gateway_, 0.99) / 1000;
        probe_under_load_.to_gateway_p99_ms = Quantile(to_gateway_, 0.99) / 1000;
        std::sort(echo_under_load_.begin(), echo_under_load_.end());
        probe_under_load_.echo_p99_ms = Quantile(echo_under_load_, 0.99) / 1000;
        std::printf(
            "1144 probe: alone p99 %.2f ms (%zu answers); while the club requests run p99 %.2f ms "
            "(%zu answers, %zu unanswered)\n",
            probe_alone_.p99_ms, probe_alone_.count, probe_under_load_.p99_ms, probe_under_load_.count,
            under_load_unanswered_);
        std::printf(
            "1144 probe split at its gateway: beyond it (the hall and its servers) p99 %.2f ms alone, "
            "%.2f ms under club load; on its way to the gateway and back (stand-ins, benchmark) p99 %.2f "
            "ms alone, %.2f ms under club load\n",
            probe_alone_.beyond_gateway_p99_ms, probe_under_load_.beyond_gateway_p99_ms,
            probe_alone_.to_gateway_p99_ms, probe_under_load_.to_gateway_p99_ms);
        std::printf(
            "echo instead of the probe (its gateway to an echo server and back, no hall): p99 %.2f ms "
            "idle, %.2f ms under club load (%zu and %zu answers)\n",
            probe_alone_.echo_p99_ms, probe_under_load_.echo_p99_ms, echo_alone_count_,
            echo_under_load_.size());
    }

    // Lines of the servers' logs that tell of a closed link.
    int CloseLines() const {
        const std::string cmd =
            "grep -rhE 'OnClose\\||send queue limit' '" + stand_->dir() + "' 2>/dev/null | sort -u | wc -l";
        int lines = 0;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            if (std::fscanf(f, "%d", &lines) != 1) lines = 0;
            pclose(f);
        }
        return lines;
    }

    // The first of those lines.
    std::string CloseLineText() const {
        const std::string cmd = "grep -rhE 'OnClose\\||send queue limit' '" + stand_->dir() +
                                "' 2>/dev/null | sort -u | head -5 | cut -c1-200";
        std::string text;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f) != nullptr) text += std::string("  ") + line;
            pclose(f);
        }
        return text;
    }

    // Links closed since the players came: the hall's or the logger's
    // gateway link (a server registers again when it reconnects, and logs the
    // close), player links.
    std::string LinksClosed() const {
        std::string closed;
        const int again = stand_->gateway().Registrations() - registrations_;
        if (again > 0) closed += "servers registered again " + std::to_string(again) + " times; ";
        const int lines = CloseLines() - close_lines_;
        if (lines > 0) closed += std::to_string(lines) + " link-close lines in the servers' logs; ";
        if (players_ && players_->LinkFailed()) closed += "a player link closed; ";
        return closed;
    }

    // While it lives, drops what this process's players other than the busy
    // one are sent (chat pushes), so that their links never fill.
    class Drainer {
    public:
        Drainer(Service& s, standin::GatewayClient* busy) {
            for (standin::GatewayClient* c : {s.poster_.get(), s.president_.get(), s.ten_club_.get()})
                if (c != busy) idle_.push_back(c);
            thread_ = std::thread([this]() {
                standin::GatewayClient::Frame frame;
                while (!stop_) {
                    for (standin::GatewayClient* c : idle_)
                        while (c->Receive(&frame, milliseconds(1))) {
                        }
                    std::this_thread::sleep_for(milliseconds(20));
                }
            });
        }
        ~Drainer() {
            stop_ = true;
            thread_.join();
        }

    private:
        std::vector<standin::GatewayClient*> idle_;
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

    std::string label_;
    int clubs_;
    milliseconds window_;
    int mix_ms_ = 20000;
    int mix_players_ = 0;
    bool warming_ = false;
    std::unique_ptr<benchsupport::HallStand> stand_;
    int registrations_ = 0;
    int close_lines_ = 0;
    std::unique_ptr<standin::EchoGameServer> echo_;
    std::unique_ptr<Probe> probe_;
    std::unique_ptr<standin::GatewayClient> poster_;
    std::unique_ptr<standin::GatewayClient> president_;
    std::unique_ptr<standin::GatewayClient> ten_club_;
    std::unique_ptr<benchsupport::Players> players_;
    std::vector<bool> left_out_;
    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
    double probe_cpu_us_ = 0;
    double idle_cpu_per_s_ = 0;
    Row probe_alone_;
    Row probe_under_load_;
    std::vector<double> under_load_;
    std::vector<double> beyond_gateway_;  // of the answers under load, split at the gateway
    std::vector<double> to_gateway_;
    std::vector<double> echo_under_load_;
    size_t echo_alone_count_ = 0;
    size_t under_load_unanswered_ = 0;
    bool club_load_whole_ = true;  // every club request answered in both windows
    Row mix_;
    std::string mix_closed_;
    Row capacity_;
    std::string capacity_closed_;
};

// Kept figures of a finished service.
struct Figures {
    int clubs = 0;
    std::map<std::string, Row> rows;
    Row probe_alone;
    Row probe_under_load;
};

Figures Keep(const Service& s) { return Figures{s.clubs(), s.rows(), s.probe_alone(), s.probe_under_load()}; }

// One goal: the ratio by time (what decides) and by the hall's CPU time
// (steadier on a busy machine; 0 when not measured).
void Goal(const std::string& what, double value, double cpu_value, double limit, bool known) {
    if (!known) {
        std::printf("%-58s %9s %9s  <= %5.1f  n/a\n", what.c_str(), "-", "-", limit);
        return;
    }
    char cpu[32] = "-";
    if (cpu_value > 0) std::snprintf(cpu, sizeof cpu, "%.2f", cpu_value);
    std::printf("%-58s %9.2f %9s  <= %5.1f  %s\n", what.c_str(), value, cpu, limit,
                value <= limit ? "PASS" : "MISS");
}

// Cost of a request in a service as the time it takes, one in flight, and
// as the hall's CPU time.
bool Cost(const Figures& f, const std::string& key, double* cost, double* cpu) {
    auto it = f.rows.find(key);
    if (it == f.rows.end() || !it->second.ok || it->second.rate <= 0) return false;
    *cost = 1 / it->second.rate;
    *cpu = it->second.cpu_us;
    return true;
}

void PrintGoals(const Figures& small, const Figures& large, const Row& mix, bool mix_ok,
                const std::string& closed, const Row& capacity) {
    std::printf("\n== goals (ratios of this run; load average now %s)\n", LoadAverage().c_str());
    std::printf("%-58s %9s %9s  %8s\n", "", "by time", "by cpu", "goal");
    const std::vector<std::pair<std::string, std::string> > requests = {
        {"login", "login + logout"},  {"1177", "1177 my clubs"},  {"1165", "1165 member page"},
        {"1244", "1244 league info"}, {"1199", "1199 chat post"}, {"1144", "1144 user data"}};
    for (const auto& r : requests) {
        double a = 0, b = 0, a_cpu = 0, b_cpu = 0;
        const bool known = Cost(large, r.first, &a, &a_cpu) && Cost(small, r.first, &b, &b_cpu);
        Goal(r.second + " at " + std::to_string(large.clubs) + " / at " + std::to_string(small.clubs) +
                 " clubs",
             known ? a / b : 0, known && b_cpu > 0 ? a_cpu / b_cpu : 0, 1.3, known);
    }
    const std::vector<std::pair<std::string, double> > limits = {
        {"1177", 5}, {"1165", 5}, {"1244", 5}, {"login", 10}, {"1199", 20}};
    for (const Figures* f : {&small, &large}) {
        for (const auto& l : limits) {
            double a = 0, base = 0, a_cpu = 0, base_cpu = 0;
            const bool known = Cost(*f, l.first, &a, &a_cpu) && Cost(*f, "1144", &base, &base_cpu);
            std::string name;
            for (const auto& r : requests)
                if (r.first == l.first) name = r.second;
            Goal(name + " / 1144 at " + std::to_string(f->clubs) + " clubs", known ? a / base : 0,
                 known && base_cpu > 0 ? a_cpu / base_cpu : 0, l.second, known);
        }
    }
    // The probe's p99 under club load against alone is no goal: on one
    // machine the stand-ins and the benchmark carry the load beside the hall,
    // and the split below shows the part of it that never touches the hall
    // growing as much. Beyond its gateway is what the hall (and the servers it
    // waits on) made it wait; the way to the gateway and back runs through the
    // stand-ins and the benchmark.
    for (const Figures* f : {&small, &large}) {
        const bool known =
            f->probe_alone.p99_ms > 0 && f->probe_under_load.count > 0 && f->probe_under_load.ok;
        char ratio[32] = "-";
        if (known)
            std::snprintf(ratio, sizeof ratio, "%.2f", f->probe_under_load.p99_ms / f->probe_alone.p99_ms);
        const std::string what =
            "1144 probe p99 under club load / alone at " + std::to_string(f->clubs) + " clubs";
        std::printf("%-58s %9s %9s  %8s  %s\n", what.c_str(), ratio, "", "", "(no goal)");
    }
    for (const Figures* f : {&small, &large}) {
        const Row& alone = f->probe_alone;
        const Row& load = f->probe_under_load;
        const std::string at = " at " + std::to_string(f->clubs) + " clubs";
        const std::pair<const char*, double> parts[] = {
            {"  of it beyond the gateway (hall, servers)",
             alone.beyond_gateway_p99_ms > 0 ? load.beyond_gateway_p99_ms / alone.beyond_gateway_p99_ms : 0},
            {"  of it to the gateway and back",
             alone.to_gateway_p99_ms > 0 ? load.to_gateway_p99_ms / alone.to_gateway_p99_ms : 0},
            {"  echo through its gateway, no hall,",
             alone.echo_p99_ms > 0 ? load.echo_p99_ms / alone.echo_p99_ms : 0}};
        for (const auto& part : parts)
            std::printf("%-58s %9.2f %9s  %8s  %s\n", (part.first + at).c_str(), part.second, "", "",
                        "(no goal)");
    }
    // A mix whose requests were lost leaves the hall idle: the probe's
    // figure then says nothing.
    const bool whole = closed.empty() && mix_ok;
    std::printf("%-58s %9.1f %9s  <  %5.0f  %s\n", "mixed load with chat: 1144 probe p99 (ms)",
                mix.probe_p99_ms, "", 100.0,
                mix.probe_count > 0 && mix.probe_p99_ms < 100 ? (whole ? "PASS" : "MISS (the mix broke off)")
                                                              : "MISS");
    std::printf("%-58s %9s %9s  %8s  %s\n", "mixed load with chat: links closed, every request answered",
                closed.empty() ? "none" : "some", "", "none", whole ? "PASS" : "MISS");
    std::printf("%-58s %9.0f %9s  %8s  %s\n", "capacity (closed loop): requests per second at saturation",
                capacity.rate, "", "", capacity.ok ? "(no goal)" : "(no goal; some went unanswered)");
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    // The stand-ins' lines would swamp the figures; closed links are counted.
    FLAGS_minloglevel = google::GLOG_FATAL;
    (void)argc;
    benchsupport::RaiseFileLimit(kWantedFiles);
    // The players the benchmark logs in exist from 100 clubs on.
    const int large_clubs = std::max(100, EnvInt("KESTO_BENCH_LARGE_CLUBS", 100000));
    const milliseconds window(EnvInt("KESTO_BENCH_WINDOW_MS", 3000));
    const int mix_ms = EnvInt("KESTO_BENCH_MIX_MS", 20000);
    const int gateway_threads = std::max(0, EnvInt("KESTO_BENCH_GATEWAY_THREADS", kGatewayThreads));
    std::printf(
        "club requests: services of 100 and %d clubs, %lld ms per window, mixed load %d ms, "
        "%d gateway threads for players\n",
        large_clubs, static_cast<long long>(window.count()), mix_ms, gateway_threads);
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
    const auto start = Clock::now();
    try {
        Figures small;
        {
            Service s("small", 100, window, gateway_threads);
            s.set_mix_ms(mix_ms);
            s.CheckMix();
            s.ConnectPlayers();
            s.RunRequests();
            small = Keep(s);
        }
        Figures large;
        Row mix;
        Row capacity;
        bool mix_ok = false;
        std::string closed;
        {
            Service s("large", large_clubs, window, gateway_threads);
            s.set_mix_ms(mix_ms);
            s.CheckMix();
            s.ConnectPlayers();
            s.RunRequests();
            s.RunMix();
            large = Keep(s);
            mix = s.mix();
            capacity = s.capacity();
            mix_ok = mix.ok;
            closed = s.mix_closed();
        }
        PrintGoals(small, large, mix, mix_ok, closed, capacity);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("whole run: %.0f s\n", Millis(Clock::now() - start) / 1000);
    return 0;
}
