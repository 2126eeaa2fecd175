#include "PlayerRoutes.h"

void PlayerRoutes::LoggedIn(int mid, const std::string& link) {
    left_.erase(mid);
    links_[mid] = link;
}

bool PlayerRoutes::LoggedOut(int mid, const std::string& link) {
    auto it = links_.find(mid);
    if (it != links_.end()) {
        if (!it->second.empty() && !link.empty() && it->second != link) return false;
        links_.erase(it);
    }
    left_.insert(mid);
    return true;
}

std::vector<int> PlayerRoutes::LogOutLink(const std::string& link) {
    std::vector<int> players;
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second != link) {
            ++it;
            continue;
        }
        players.push_back(it->first);
        left_.insert(it->first);
        it = links_.erase(it);
    }
    return players;
}

void PlayerRoutes::Seen(int mid, const std::string& link) {
    // A link a login gave stays: a late request of an older session on
    // another gateway must not take his pushes, nor let that session's close
    // log him out.
    if (link.empty() || links_.count(mid) != 0) return;
    LoggedIn(mid, link);
}

const std::string& PlayerRoutes::LinkOf(int mid) const {
    static const std::string kNone;
    auto it = links_.find(mid);
    return it == links_.end() ? kNone : it->second;
}

bool PlayerRoutes::MayBeOnline(int mid, bool held_online) const {
    if (links_.count(mid) != 0) return true;
    if (left_.count(mid) != 0) return false;
    return held_online;
}
