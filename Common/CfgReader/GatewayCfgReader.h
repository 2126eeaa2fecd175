#pragma once
// A static gateway list (element GateWay).
#include <vector>

#include "GwConnector.h"
#include "brenlox2/singleton.h"

class Configure;

class GatewayCfgReader : public Singleton<GatewayCfgReader> {
public:
    typedef GwConnector::IpItem IpItem;

    GatewayCfgReader() = default;

    // One item per child (host, port), in document order; a child without
    // host or port is skipped with an error line. Throws std::invalid_argument
    // "ASSERT(node == nullptr)" when the element is missing (nothing changes).
    void LoadCfg(Configure& cfg);
    const std::vector<IpItem>& GetGateWayItems() const { return gateway_items_; }

private:
    std::vector<IpItem> gateway_items_;
};
