/*
 * Collects the gateway entries in a local vector and moves it over the old list at the end, so a
 * reload replaces the list instead of adding to it.
 */
#include "CfgReader/GatewayCfgReader.h"

#include <glog/logging.h>
#include <tinyxml.h>

#include <stdexcept>

#include "CfgReader/CfgRead.h"
#include "brenlox2/configure.h"

void GatewayCfgReader::LoadCfg(Configure& cfg) {
    const TiXmlElement* node = cfg.GetElement("GateWay");
    if (node == nullptr) throw std::invalid_argument("ASSERT(node == nullptr)");

    std::vector<IpItem> items;
    cfgread::ForEachEntry(node, [&](const TiXmlElement* entry, int index) {
        IpItem item;
        // A port that is present but has no digits passes this test and is stored as 0.
        if (!cfgread::EntryText(entry, "host", item.host) || !cfgread::EntryInt(entry, "port", item.port)) {
            LOG(ERROR) << "(ERROR) LoadCfg|GateWay[" << index << "] without host or port, skipped";
            return;
        }
        items.push_back(item);
    });
    gateway_items_ = std::move(items);
}
