#include "RecordSupport.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "CfgReader/PlayTypeCfgReader.h"
#include "LoopBaton.h"
#include "trans.h"

void LogBounded(brenlox2::LogThrottle& throttle, const char* op, const std::string& text) {
    int64_t suppressed = 0;
    if (!throttle.Allow(&suppressed)) return;
    LOG(ERROR) << "(ERROR) " << op << "|" << text
               << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more lines like it not logged)"
                                  : "");
}

bool ParseStored(const std::string& blob, google::protobuf::Message* msg, const char* op,
                 const std::string& what) {
    // A reply may be made of thousands of stored items: each is a step of a
    // read beside a waiting request, which stops there once that one's wait is over.
    LoopBaton::Step();
    if (msg->ParseFromString(blob)) return true;
    // Nothing of it goes on as if it were whole.
    msg->Clear();
    static brenlox2::LogThrottle throttle;
    LogBounded(throttle, op,
               what + ",stored " + msg->GetDescriptor()->name() +
                   " does not parse,bytes:" + std::to_string(blob.size()));
    return false;
}

bool IsDecimalId(const std::string& text) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

int64_t LeadingId(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return 0;
    return value;
}

std::string PlayLogDbOf(int play_type, const char* op) {
    std::string db = PlayTypeCfgReader::getInstance()->GetPlayLogDbByType(play_type);
    if (db.empty()) {
        static brenlox2::LogThrottle throttle;
        LogBounded(throttle, op, "no log database for play type " + std::to_string(play_type));
    }
    return db;
}

int32_t ClampInt32(int64_t value) {
    return static_cast<int32_t>(std::max<int64_t>(
        std::numeric_limits<int32_t>::min(), std::min<int64_t>(std::numeric_limits<int32_t>::max(), value)));
}

int WindowDays(int64_t limit_day) {
    // A century is as far back as any record goes; further back MariaDB's
    // dates end.
    const int64_t kMaxDays = 36500;
    if (limit_day <= 0) return -1;
    return static_cast<int>(std::min(limit_day - 1, kMaxDays));
}

std::vector<std::string> split(const std::string& str, char ch) {
    std::vector<std::string> pieces;
    if (str.empty()) return pieces;
    Trans::SPLITSTR(str[0] == ch ? str.substr(1) : str, pieces, ch);
    return pieces;
}
