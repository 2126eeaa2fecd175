#include "HallTopics.h"

#include <glog/logging.h>

#include "CommandRegistry.h"

const TopicList& HallTopics() {
    static const TopicList topics = {
        &RegisterAccountCommands,     // user types, bans, muting, user data (1131 ... 1155)
        &RegisterDiamondCommands,     // diamond costs, card transfers, the card log (1129, 1142, 1152)
        &RegisterClubFundCommands,    // club-fund reads and transfer logs (1112 ... 1116, 1500)
        &RegisterSessionCommands,     // the gateway's login and logout notices (2, 2002)
        &RegisterPaymentCommands,     // payment notices, agent binding, VIP levels (2005, 1390, 1386)
        &RegisterHistoryCommands,     // room history and hundred-table records (1090)
        &RegisterReplayCommands,      // hands of a desk, replays, text guides (1092, 1110, 1150 ... 1172)
        &RegisterSharingCommands,     // share codes and collections (1105, 1107, 1379, 1381)
        &RegisterShieldCommands,      // the shield list (1157, 1258)
        &RegisterSettingsCommands,    // remarks, personal settings, nicknames, head images (1360 ... 1394)
        &RegisterGmCommands,          // GM and back-end commands (311, 315)
        &RegisterRelayCommands,       // relays to the game servers and the logger (1301, 1302, 1389)
        &RegisterStatisticsCommands,  // a player's statistics (1146)
        &RegisterOperationsCommands,  // the staff's operations board (1118)
        &RegisterBulletinCommands,    // the bulletin board (1400, 1402, 1404)
        &RegisterMyRoomCommands,      // my rooms and score-board applications (1148, 1368, 1370, 1383)
        &RegisterTaskCommands,        // daily tasks and the task lottery (1260 ... 1266)
        &RegisterActivityCommands,    // activity switches and the share reward (1120, 1122, 1124)
        // Clubs
        &RegisterClubInfoCommands,        // creation, settings and items (1161 ... 1228)
        &RegisterClubDirectoryCommands,   // directory, levels, official clubs, dismissal (1203 ... 1250)
        &RegisterClubMembershipCommands,  // applications, positions, removal, exit (1163 ... 1252)
        &RegisterClubMemberCommands,      // member list, search, profiles and notes (1165 ... 1254)
        &RegisterClubRoomCommands,        // club rooms and room records (1179, 1185)
        &RegisterClubNewsCommands,        // club statistics, news and chat (1183, 1197 ... 1201)
        &RegisterClubAgentCommands,       // club funds of agents and the back end (1207 ... 1227, 1392)
        &RegisterClubLeagueCommands,      // leagues of clubs (1230 ... 1248)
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
