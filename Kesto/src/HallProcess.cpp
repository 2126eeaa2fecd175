#include "HallProcess.h"

#include <glog/logging.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "CommandList.h"
#include "ConfigMgr.h"
#include "SchemaFiles.h"
#include "brenlox2/platform_wrapper.h"
#include "brenlox2/turn_gate.h"

namespace {

// Exit status of a configuration that does not load.
const int kExitConfigFailed = 1;
// Exit status of an engine that does not start.
const int kExitInitFailed = 255;
// Between a stop signal and the end of the process, so that what is queued
// still goes out.
const std::chrono::seconds kShutdownWait(2);

std::string pidfile_name;
bool pidfile_written = false;

void RemovePidFile() {
    if (pidfile_written) unlink(pidfile_name.c_str());
    pidfile_written = false;
}

// A fatal log line ends the process through abort, past the exit handlers.
__attribute__((noreturn)) void OnFatal() {
    RemovePidFile();
    abort();
}

// An exception that escapes ends the process through terminate: say what it
// was and take the PID file with it.
__attribute__((noreturn)) void OnTerminate() {
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
        LOG(ERROR) << "Kesto, terminate without an exception";
    } catch (const std::exception& e) {
        LOG(ERROR) << "Kesto, uncaught exception: " << e.what();
    } catch (...) {
        LOG(ERROR) << "Kesto, uncaught exception of an unknown type";
    }
    google::FlushLogFiles(google::GLOG_INFO);
    RemovePidFile();
    abort();
}

void WritePidFile() {
    pidfile_name = ConfigMgr::getInstance()->GetStartupCfg().pid_file;
    if (pidfile_name.empty()) return;
    std::ofstream out(pidfile_name.c_str(), std::ios::out | std::ios::trunc);
    if (!out) return;
    pidfile_written = true;
    char cwd[512] = {0};
    if (brenlox2::os::GetCurrentDirectory(cwd, sizeof(cwd) - 1) == nullptr) return;
    out << cwd << " " << brenlox2::os::getpid();
}

// The stop signals. The first starts the shutdown wait, during which the loop
// goes on so that queued replies are sent; later ones neither end nor shorten
// it.
class StopSignals {
public:
    explicit StopSignals(boost::asio::io_context& ios) : signals_(ios), wait_(ios) {
        const std::pair<int, const char*> stop_signals[] = {{SIGTERM, "can not catch SIGTERM"},
                                                            {SIGQUIT, "can not catch SIGQUIT"},
                                                            {SIGINT, "can not catch SIGINT"}};
        for (const auto& s : stop_signals) {
            boost::system::error_code ec;
            signals_.add(s.first, ec);
            if (ec) std::cerr << s.second;
        }
        Wait();
    }

    // Runs the exit in its turn: never while a request waits half done.
    void SetRunner(std::function<void(std::function<void()>)> runner) { runner_ = std::move(runner); }

private:
    void Wait() {
        signals_.async_wait([this](const boost::system::error_code& ec, int sig) {
            if (ec) return;
            // Handled once no turn waits; the shutdown wait still counts
            // from the signal.
            const auto at = std::chrono::steady_clock::now();
            brenlox2::TurnGate::Run([this, sig, at] {
                OnSignal(sig, at);
                Wait();
            });
        });
    }

    void OnSignal(int sig, std::chrono::steady_clock::time_point at) {
        TURN_GATE_CHECK("a stop signal");
        if (stopping_) {
            LOG(ERROR) << "Signal " << sig << " handled, already shutting down";
            return;
        }
        stopping_ = true;
        LOG(ERROR) << "Signal " << sig << " handled, shutdown...";
        RemovePidFile();
        // A turn that held the signal up past the wait ends the process at once.
        if (std::chrono::steady_clock::now() >= at + kShutdownWait) {
            Leave();
            return;
        }
        wait_.expires_at(at + kShutdownWait);
        wait_.async_wait(brenlox2::TurnGate::Wrap([this](const boost::system::error_code&) { Leave(); }));
    }

    void Leave() {
        auto leave = [] {
            google::FlushLogFiles(google::GLOG_INFO);
            // The Redis client's threads still run: leave without static destructors.
            _exit(0);
        };
        if (runner_) {
            runner_(leave);
        } else {
            leave();
        }
    }

    boost::asio::signal_set signals_;
    boost::asio::steady_timer wait_;
    bool stopping_ = false;
    std::function<void(std::function<void()>)> runner_;
};

}  // namespace

int RunHall(const char* program, const HallEngine::CommandTable& table) {
    FLAGS_log_dir = "./";
    FLAGS_logbufsecs = 0;
    FLAGS_logbuflevel = -1;
    FLAGS_stderrthreshold = 3;
    google::InitGoogleLogging(program);
    google::InstallFailureFunction(&OnFatal);
    std::set_terminate(&OnTerminate);

    srand(static_cast<unsigned int>(time(nullptr)));
    std::unique_ptr<boost::asio::io_context> ios(new boost::asio::io_context);

    const int ret = ConfigMgr::getInstance()->Load(false);
    if (ret != 0) {
        LOG(ERROR) << "ConfigMgr::getInstance()->Load(FLAGS_cfg) FAILED, FLAGS_cfg:="
                   << ConfigMgr::kAppCfgFile << ", err:=" << ret;
        return kExitConfigFailed;
    }

    StopSignals signals(*ios);
    LOG(INFO) << "Kesto, schema files: " << RegisteredSchemaFilesText();
    LOG(INFO) << "Kesto, command table of " << table.size()
              << " commands (id topic handler request sources):\n"
              << CommandListText(table);

    WritePidFile();
    std::atexit(RemovePidFile);

    std::unique_ptr<HallEngine> engine(new HallEngine(*ios, table));
    if (engine->Initialize() != 0) {
        LOG(ERROR) << "Kesto, HallEngine INIT FAILED.";
        RemovePidFile();
        google::FlushLogFiles(google::GLOG_INFO);
        _exit(kExitInitFailed);
    }

    HallEngine* running = engine.get();
    // The exit, in its turn, says what the standby did.
    signals.SetRunner([running](std::function<void()> fn) {
        running->BetweenTurns([running, fn = std::move(fn)] {
            LOG(INFO) << running->StandbyTotals();
            fn();
        });
    });

    boost::system::error_code ec;
    ios->run(ec);
    LOG(ERROR) << "Kesto, shutdown..., err:=" << ec.value() << ", " << ec.message();
    RemovePidFile();
    google::ShutdownGoogleLogging();
    _exit(0);
}
