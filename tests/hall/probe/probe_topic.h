#pragma once
// A throwaway topic, to show what adding one takes: a handler and its row.
// It also lets the hall tests move the day clock of the hall they run.
#include "HallTopics.h"

namespace probe {

// Answers kEcho with the user data (1145) whose user type is twice the
// request's id.
const int kEcho = 9001;
// Moves the hall's day clock a day ahead, and past its next local midnight:
// the day timer, never due later than that, fires at once. Answered with the
// user data (1145), error code 0.
const int kNextDay = 9002;
// Push their body (a text notice, 313) back to the sender through
// HallEngine::SendNotice, as is (kNotice) or read as GBK (kNoticeGbk).
const int kNotice = 9003;
const int kNoticeGbk = 9004;

void RegisterProbeCommands(CommandRegistry& registry);

}  // namespace probe
