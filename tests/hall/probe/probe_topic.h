#pragma once
// A throwaway topic, to show what adding one takes: a handler and its row.
#include "HallTopics.h"

namespace probe {

// Answers kEcho with the user data (1145) whose user type is twice the
// request's id.
const int kEcho = 9001;

void RegisterProbeCommands(CommandRegistry& registry);

}  // namespace probe
