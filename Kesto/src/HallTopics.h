#pragma once
// The topics whose commands make up the hall's command table.
#include <vector>

#include "HallEngine.h"

class CommandRegistry;

// Registers the rows of one topic.
typedef void (*TopicRegistration)(CommandRegistry& registry);
typedef std::vector<TopicRegistration> TopicList;

// Every topic of the hall, in the order their rows are registered.
const TopicList& HallTopics();

// The table of the given topics. An id registered twice keeps its first row
// and is logged; *duplicates, when given, gets those ids.
HallEngine::CommandTable BuildCommandTable(const TopicList& topics, std::vector<int>* duplicates = nullptr);

// One per file of handlers/.
void RegisterSessionCommands(CommandRegistry& registry);
void RegisterAccountCommands(CommandRegistry& registry);
void RegisterDiamondCommands(CommandRegistry& registry);
void RegisterClubFundCommands(CommandRegistry& registry);
void RegisterPaymentCommands(CommandRegistry& registry);
void RegisterHistoryCommands(CommandRegistry& registry);
void RegisterReplayCommands(CommandRegistry& registry);
void RegisterSharingCommands(CommandRegistry& registry);
void RegisterShieldCommands(CommandRegistry& registry);
void RegisterSettingsCommands(CommandRegistry& registry);
void RegisterGmCommands(CommandRegistry& registry);
void RegisterRelayCommands(CommandRegistry& registry);
void RegisterStatisticsCommands(CommandRegistry& registry);
void RegisterOperationsCommands(CommandRegistry& registry);
void RegisterTaskCommands(CommandRegistry& registry);
void RegisterActivityCommands(CommandRegistry& registry);
void RegisterClubInfoCommands(CommandRegistry& registry);
void RegisterClubDirectoryCommands(CommandRegistry& registry);
void RegisterClubMembershipCommands(CommandRegistry& registry);
void RegisterBulletinCommands(CommandRegistry& registry);
void RegisterMyRoomCommands(CommandRegistry& registry);
void RegisterClubAgentCommands(CommandRegistry& registry);
void RegisterClubLeagueCommands(CommandRegistry& registry);
void RegisterClubMemberCommands(CommandRegistry& registry);
void RegisterClubRoomCommands(CommandRegistry& registry);
void RegisterClubNewsCommands(CommandRegistry& registry);
