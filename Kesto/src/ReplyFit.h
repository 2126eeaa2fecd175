#pragma once
// Replies that can outgrow a frame. A reply to one player travels in one
// frame; a list that would not fit is cut at a whole element, logged, so the
// player always gets a reply that parses.
#include <google/protobuf/message.h>

#include <cstddef>

// The largest body of a reply to one player: the frame's room for head and
// body less the largest routing head the hall writes to a player.
std::size_t ClientBodyLimit();

// Whether the message fits in a reply to one player.
bool FitsClientFrame(const google::protobuf::Message& msg);

// Drops the last elements of the repeated message field until msg fits in a
// reply to one player; each cut is logged at ERROR with op. False when msg
// does not fit even without any of them (msg then keeps none of them).
bool CutToClientFrame(google::protobuf::Message* msg, const char* field, const char* op);
