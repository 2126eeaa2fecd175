#pragma once
// A throwaway topic, to show what adding one takes: a handler and its row.
#include "HallTopics.h"

namespace probe {

// Answers kEcho with the user data (1145) whose user type is twice the
// request's id.
const int kEcho = 9001;
// Push their body (a text notice, 313) back to the sender through
// HallEngine::SendNotice, as is (kNotice) or read as GBK (kNoticeGbk).
const int kNotice = 9002;
const int kNoticeGbk = 9003;

void RegisterProbeCommands(CommandRegistry& registry);

}  // namespace probe
