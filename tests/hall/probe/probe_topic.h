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
// Replies::SendNotice, as is (kNotice) or read as GBK (kNoticeGbk).
const int kNotice = 9003;
const int kNoticeGbk = 9004;

// Have the club manager tell the game servers to close club rooms (1220):
// the body's room_id holds the club id and the member, its type 1 closes the
// whole club's rooms, 2 the member's. No answer.
const int kDismissClubRoom = 9005;
// Have it tell them that the body's league was reset (1221). No answer.
const int kResetLeague = 9006;

void RegisterProbeCommands(CommandRegistry& registry);

}  // namespace probe
