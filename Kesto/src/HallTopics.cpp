#include "HallTopics.h"

#include <glog/logging.h>

#include "CommandRegistry.h"

const TopicList& HallTopics() {
    static const TopicList topics = {
        &RegisterAccountCommands,     // user types, bans, muting, user data (1131 ... 1155)
        &RegisterSessionCommands,     // the gateway's login and logout notices (2, 2002)
        &RegisterStatisticsCommands,  // a player's statistics (1146)
        &RegisterOperationsCommands,  // the staff's operations board (1118)
    };
    return topics;
}

HallEngine::CommandTable BuildCommandTable(const TopicList& topics, std::vector<int>* duplicates) {
    CommandRegistry registry;
    for (TopicRegistration topic : topics) topic(registry);
    for (int cmd : registry.Duplicates()) {
        LOG(ERROR) << "(ERROR) BuildCommandTable|command " << cmd
                   << " is registered more than once, the first row is kept";
    }
    if (duplicates != nullptr) *duplicates = registry.Duplicates();
    return registry.Take();
}
