#pragma once
// The minimum client versions (element client_min_version) and the client
// version check.
#include <cstdint>
#include <map>
#include <string>

#include "brenlox2/singleton.h"

class Configure;

namespace proto {
class CProtoClientVersion;
}

struct ClientMinVersion {
    int64_t update_ver_ = 0;                      // minimum update version
    std::map<std::string, int64_t> app_version_;  // platform -> minimum application version

    // Splits ver at every character of sp (empty pieces dropped) and folds the
    // pieces in order: times 10000 plus the piece's decimal value. "1.2.3"
    // with "." gives 100020003; an empty text gives 0.
    static int64_t VersionToInt64(const std::string& ver, const std::string& sp);
};

class ClientVerCfgReader : public Singleton<ClientVerCfgReader> {
public:
    ClientVerCfgReader() = default;

    // Reads update_ver and one minimum per child (platform, app_ver). Throws
    // std::invalid_argument "ASSERT(node == nullptr)" when the element is
    // missing (nothing changes). Platforms of earlier loads stay.
    void LoadCfg(Configure& cfg);
    const ClientMinVersion& GetMinVersion() const { return min_version_; }

private:
    ClientMinVersion min_version_;
};

// 0, ERROR_NEED_FORCE_UPDATE (-42) when the application version is below its
// platform's minimum (0 for a platform not configured), else
// ERROR_NEED_AUTO_UPDATE (-41) when the update version is below the minimum.
// A version with all three texts empty is not checked.
int32_t VersionCompare(const proto::CProtoClientVersion& version);
