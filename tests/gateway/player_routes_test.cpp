// Which link carries a player's frames and whether a push may reach him, after
// the logins and logouts the hall has seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlayerRoutes.h"

namespace {

// Each case replays its events on a fresh object and then looks at the final state alone, apart
// from the players a link going down logged out.
TEST(PlayerRoutes, LoginsAndLogoutsDecideTheLinkAndWhetherAPushMayReachThePlayer) {
    // An event: "in A" a login through A, "out A" a logout told through A,
    // "down A" link A down past the grace, "forget" his logout forgotten
    // (his held line states read again), "asks A" a request of his through
    // A. Player 7 each time; player 8 is
    // logged in through C and stays so.
    const struct Case {
        const char* name;
        std::vector<std::string> events;
        std::string link;
        // The results of MayBeOnline when the held state says online and when it says offline.
        // They differ where the routes know nothing of the player, so that the held state decides;
        // after a login or a logout seen here both are the same.
        bool online_if_held_online;
        bool online_if_held_offline;
        std::vector<int> logged_out_by_down;
    } cases[] = {
        {"nothing_seen_goes_by_the_held_state", {}, "", true, false, {}},
        {"login", {"in A"}, "A", true, true, {}},
        {"login_then_logout", {"in A", "out A"}, "", false, false, {}},
        {"logout_of_a_player_from_before_the_start", {"out A"}, "", false, false, {}},
        {"relogin_elsewhere_moves_the_link", {"in A", "in B"}, "B", true, true, {}},
        {"old_session_closing_after_a_move_changes_nothing", {"in A", "in B", "out A"}, "B", true, true, {}},
        {"logout_through_the_new_link", {"in A", "in B", "out B"}, "", false, false, {}},
        {"login_after_a_logout", {"in A", "out A", "in B"}, "B", true, true, {}},
        {"login_through_an_unknown_link", {"in "}, "", true, true, {}},
        {"logout_when_the_login_link_was_unknown", {"in ", "out A"}, "", false, false, {}},
        {"link_down_logs_its_players_out", {"in A", "down A"}, "", false, false, {7}},
        {"link_down_leaves_players_of_other_links", {"in B", "down A"}, "B", true, true, {}},
        {"link_down_after_a_move", {"in A", "in B", "down A"}, "B", true, true, {}},
        {"logout_forgotten_goes_by_the_held_state", {"in A", "out A", "forget"}, "", true, false, {}},
        {"link_down_forgotten_goes_by_the_held_state", {"in A", "down A", "forget"}, "", true, false, {7}},
        {"forgetting_leaves_a_login", {"in A", "forget"}, "A", true, true, {}},
        {"a_request_of_a_player_from_before_the_start", {"asks A"}, "A", true, true, {}},
        {"a_request_after_a_logout_told_late", {"in A", "out A", "asks A"}, "A", true, true, {}},
        {"a_request_through_another_link_keeps_the_login_link", {"in A", "asks B"}, "A", true, true, {}},
        {"an_old_sessions_request_and_close_after_a_move",
         {"in A", "in B", "asks A", "out A"},
         "B",
         true,
         true,
         {}},
        {"a_request_through_the_login_link", {"in A", "asks A"}, "A", true, true, {}},
        {"a_request_through_an_unknown_link_changes_nothing",
         {"in A", "out A", "asks "},
         "",
         false,
         false,
         {}},
        {"a_request_after_a_link_down", {"in A", "down A", "asks B"}, "B", true, true, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRoutes routes;
        // A bystander on a third link: whatever happens to player 7 must leave him where he is.
        routes.LoggedIn(8, "C");
        // Set by a "down" event and otherwise left empty, which is what the cases without one
        // expect.
        std::vector<int> gone;
        for (const std::string& e : c.events) {
            // The text after the space is the link: "in A" gives "A", and "in " gives the empty
            // name of an unknown link. "forget" has no space, so find returns npos, npos + 1 wraps
            // to 0 and the whole word is taken, which does no harm as that event uses no link.
            const std::string link = e.substr(e.find(' ') + 1);
            // The prefixes include the space and exclude one another, so one event makes one call.
            if (e.compare(0, 3, "in ") == 0) routes.LoggedIn(7, link);
            if (e.compare(0, 4, "out ") == 0) routes.LoggedOut(7, link);
            if (e.compare(0, 5, "down ") == 0) gone = routes.LogOutLink(link);
            if (e == "forget") routes.ForgetLogout(7);
            if (e.compare(0, 5, "asks ") == 0) routes.Seen(7, link);
        }
        // For "in A", "in B", "asks A", "out A" the link stays B: the login at B replaced A, and
        // neither a request nor a logout through A outweighs it.
        EXPECT_EQ(c.link, routes.LinkOf(7));
        EXPECT_EQ(c.online_if_held_online, routes.MayBeOnline(7, true));
        EXPECT_EQ(c.online_if_held_offline, routes.MayBeOnline(7, false));
        EXPECT_EQ(c.logged_out_by_down, gone);
        EXPECT_EQ("C", routes.LinkOf(8));
        // Asked with the held state offline, so the answer can come just from his login.
        EXPECT_TRUE(routes.MayBeOnline(8, false));
    }
}

// The return value tells the caller whether the logout counted. A refused one leaves the player
// logged in at B, as the accepted logout after it shows.
TEST(PlayerRoutes, ALogoutThroughAnotherLinkThanTheLoginIsRefused) {
    PlayerRoutes routes;
    routes.LoggedIn(7, "B");
    EXPECT_FALSE(routes.LoggedOut(7, "A"));
    EXPECT_TRUE(routes.LoggedOut(7, "B"));
    EXPECT_TRUE(routes.LoggedOut(7, "B")) << "a second logout is still a logout";
    // The repeated logout must not upset the count: one login and two accepted logouts end at 0.
    EXPECT_EQ(0u, routes.Online());
}

}  // namespace
