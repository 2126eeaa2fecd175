/*
 * Stores each row under its id; a repeated id is noted instead.
 */
#include "CommandRegistry.h"

void CommandRegistry::Insert(int cmd, HallEngine::msg_cb_t row) {
    if (!table_.emplace(cmd, std::move(row)).second) duplicates_.push_back(cmd);
}
