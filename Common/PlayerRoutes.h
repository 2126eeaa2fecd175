#pragma once
// What the hall has seen of its players' sessions since it started: the
// gateway link each login came through, and the players who logged out. It
// decides which link carries a frame for a player, and whether a push to a
// player may reach anyone at all.
//
// A player the hall has seen nothing of since it started (one logged in
// before a restart) is judged by the line state the caller holds for him.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PlayerRoutes {
public:
    // A login through the named link (empty when the link is not known): a
    // later login through another link replaces it.
    void LoggedIn(int mid, const std::string& link);
    // A logout told through the named link. One told through another link
    // than the player's last login (an older session on another gateway
    // closing) leaves him online; true when he is taken as logged out.
    bool LoggedOut(int mid, const std::string& link);
    // Every player whose last login came through the link, logged out, for a
    // link that stayed down.
    std::vector<int> LogOutLink(const std::string& link);

    // A request of the player came through the link: without a link for him
    // (a login told while the hall was away, a close of an older session told
    // after his newer login) he is online there. A link he has is kept.
    void Seen(int mid, const std::string& link);
    // The link of the player's last login; empty when not known.
    const std::string& LinkOf(int mid) const;
    // Whether a push to the player may reach him: yes after a login, no after
    // a logout, and otherwise as the held line state says.
    bool MayBeOnline(int mid, bool held_online) const;
    // Every line state held for a logged-out player was read again and says
    // offline: his logout need not be remembered any more.
    void ForgetLogout(int mid) { left_.erase(mid); }
    // The logins the hall holds.
    std::size_t Online() const { return links_.size(); }

private:
    std::unordered_map<int, std::string> links_;
    // Cleared again by a login, or once his held line states were read again;
    // without it, a player online before the start would count as online
    // after his logout until then.
    std::unordered_set<int> left_;
};
