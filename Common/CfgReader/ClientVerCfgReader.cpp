/*
 * Keeps the minimum client versions and compares a client's versions with them. Both sides pass
 * through VersionToInt64, which makes one integer of a version text, so a comparison is a plain
 * less-than. LoadCfg changes a copy of the current minimums and puts it in use at the end;
 * VersionCompare reads them through the singleton.
 */
#include "CfgReader/ClientVerCfgReader.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <stdexcept>
#include <vector>

#include "CfgReader/CfgRead.h"
#include "brenlox2/configure.h"
#include "brenlox2/string_wrapper.h"
#include "game_client.pb.h"

int64_t ClientMinVersion::VersionToInt64(const std::string& ver, const std::string& sp) {
    std::vector<std::string> pieces;
    brenlox2::SplitString(ver, sp.c_str(), pieces);
    // Unsigned, so that a text of many pieces wraps instead of overflowing.
    uint64_t value = 0;
    // "2024-01-15" split at "-" goes 2024, 20240001, 202400010015. The number of pieces counts:
    // "1.2" gives 10002 but "1.2.0" gives 100020000, so versions to be compared need equally many.
    for (const std::string& piece : pieces) {
        value = value * 10000u + static_cast<uint64_t>(static_cast<int64_t>(brenlox2::atoi_s(piece, 0)));
    }
    return static_cast<int64_t>(value);
}

void ClientVerCfgReader::LoadCfg(Configure& cfg) {
    std::string update_ver_str;
    // When neither file has update_ver the text stays empty and the minimum becomes 0.
    cfgread::ReadText(cfg, "client_min_version", "update_ver", update_ver_str);
    int64_t update_ver = ClientMinVersion::VersionToInt64(update_ver_str, "-");
    LOG(ERROR) << "(ERROR) LoadCfg|update_ver_str:" << update_ver_str;

    const TiXmlElement* node = cfg.GetElement("client_min_version");
    if (node == nullptr) throw std::invalid_argument("ASSERT(node == nullptr)");

    // Starting from the current minimums is what keeps platforms that this load does not mention.
    ClientMinVersion next = min_version_;
    next.update_ver_ = update_ver;
    cfgread::ForEachEntry(node, [&](const TiXmlElement* entry, int index) {
        std::string platform;
        std::string app_ver;
        if (!cfgread::EntryText(entry, "platform", platform) ||
            !cfgread::EntryText(entry, "app_ver", app_ver)) {
            LOG(ERROR) << "(ERROR) LoadCfg|client_min_version[" << index
                       << "] without platform or app_ver, skipped";
            return;
        }
        // A platform named twice takes the version of its last entry.
        next.app_version_[platform] = ClientMinVersion::VersionToInt64(app_ver, ".");
        LOG(ERROR) << "(ERROR) LoadCfg|platform:" << platform << ",app_ver_str:" << app_ver;
    });
    min_version_ = std::move(next);
}

int32_t VersionCompare(const proto::CProtoClientVersion& version) {
    if (version.update_ver().empty() && version.app_ver().empty() && version.platform().empty()) return 0;

    const ClientMinVersion& min = ClientVerCfgReader::getInstance()->GetMinVersion();
    int64_t update_ver = ClientMinVersion::VersionToInt64(version.update_ver(), "-");
    int64_t app_ver = ClientMinVersion::VersionToInt64(version.app_ver(), ".");
    // A platform the configuration does not name has minimum 0; it is not
    // added to the table, which clients could otherwise grow at will.
    auto it = min.app_version_.find(version.platform());
    int64_t min_app_ver = it != min.app_version_.end() ? it->second : 0;

    // The application version is tested first, so a client behind on both counts is told to make
    // the forced update.
    if (app_ver < min_app_ver) return proto::ERROR_NEED_FORCE_UPDATE;
    if (update_ver < min.update_ver_) return proto::ERROR_NEED_AUTO_UPDATE;
    return proto::ERROR_OK;
}
