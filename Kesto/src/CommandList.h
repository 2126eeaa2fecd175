#pragma once
// The command table as text, for operators: which id goes to which topic and
// handler, and who may send it.
#include <string>

#include "HallEngine.h"

// One line per command, in id order:
//   "1145 account HallEngine::OnGetUserData proto.CProtoReqUserData from Client"
// A row no handler file registers (a topic of a test build) shows "?" for
// its topic and handler; a bodiless command "-" for its request.
std::string CommandListText(const HallEngine::CommandTable& table);
