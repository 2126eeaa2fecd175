// The club record: its row, members and applicants, the application
// cooldown, the member order and the statements for the logger server.
#include "Club.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "club.pb.h"
#include "club_db.h"

namespace {

using clubtest::ClubDbTest;

// These tests check that a club's memory and its stored row stay in step. Settings, league,
// position and removals go to the row first, and memory changes only when that worked, while
// AddMember and AddApplicant touch memory alone, so a test that needs a row calls Insert_DB
// itself. The first tests need no database and cover member order, cooldown and counts. The last
// ones run the logger server's statements directly and read the stored rows back.
ClubMember MakeMember(int club_id, int mid, int position, int state, int64_t logout) {
    ClubMember m;
    EXPECT_TRUE(m.Init(club_id, mid, "n" + std::to_string(mid), position, state, logout));
    return m;
}

// Gives the player ids of the first n rows. n may exceed the number of rows, in which case the
// list just ends there.
std::vector<int> Order(const std::vector<const Club::MemberRow*>& rows, std::size_t n) {
    std::vector<int> mids;
    for (std::size_t i = 0; i < n && i < rows.size(); ++i) mids.push_back(rows[i]->first);
    return mids;
}

TEST(ClubMemoryTest, MembersAreListedOnlineByIdThenOfflineByLatestLogout) {
    Club club;
    // Online players 1, 3 and 4 come first by id, and the logout time of 900 for player 3 plays no
    // part. Then come 9 (300) and 7 (200), and 2, 5 and 6 share 100 and fall back to id order.
    struct Row {
        int mid, position, state;
        int64_t logout;
    } rows[] = {{5, 0, 0, 100}, {3, 1, 1, 900}, {9, 0, 0, 300}, {1, 0, 1, 0},
                {7, 1, 0, 200}, {4, 0, 1, 50},  {6, 0, 0, 100}, {2, 0, 0, 100}};
    for (const Row& r : rows) club.AddMember(MakeMember(1001, r.mid, r.position, r.state, r.logout));
    const std::vector<int> listed = {1, 3, 4, 9, 7, 2, 5, 6};
    const auto all = [](const Club::MemberRow&) { return true; };
    // However far the order is asked for, that far it is the list's.
    for (std::size_t n = 0; n <= listed.size() + 1; ++n) {
        SCOPED_TRACE(n);
        // Fetched anew each round because ListOrder sorts in place; reusing the vector would hand
        // it rows already ordered by the round before.
        std::vector<const Club::MemberRow*> members = club.MembersWhere(all);
        ASSERT_EQ(listed.size(), members.size());
        Club::ListOrder(members, n);
        // Just the first n places are compared. What stands behind them after a partial sort is
        // not promised.
        EXPECT_EQ(Order(members, n),
                  std::vector<int>(listed.begin(), listed.begin() + std::min(n, listed.size())));
    }

    std::vector<const Club::MemberRow*> officers =
        club.MembersWhere([](const Club::MemberRow& row) { return row.second.GetPosition() == 1; });
    // The order works on any selection of rows: 3 is online and so comes before 7, who is offline.
    Club::ListOrder(officers, officers.size());
    EXPECT_EQ(Order(officers, officers.size()), (std::vector<int>{3, 7}));

    // The rows are pointers into the club, and this temporary club is gone after the statement.
    // That works here because there are no rows to point to.
    std::vector<const Club::MemberRow*> none = Club().MembersWhere(all);
    Club::ListOrder(none, 5);
    EXPECT_TRUE(none.empty());
}

TEST(ClubMemoryTest, ApplicationCooldownCountsTheLastSecondAndTheFuture) {
    Club club;
    club.AddApplyCd(101, 1000);
    club.AddApplyCd(102, 5000);
    club.AddApplyCd(101, 2000);  // overwrites
    // The last second still counts: applied at 2000, the player waits up to 2000 + 86400 = 88400
    // and is free at 88401. The third case, 87401, would be free by the first application at 1000
    // but not by the later one. A time in the future, 5000 seen from 4000, also counts as cooling.
    struct Case {
        int mid;
        int64_t now;
        bool cooling;
    } cases[] = {{101, 2000 + 86400, true}, {101, 2000 + 86401, false},
                 {101, 1000 + 86401, true}, {102, 4000, true},
                 {103, 0, false},           {103, 1 << 30, false}};
    for (const Case& c : cases)
        EXPECT_EQ(club.IsInApplyCd(c.mid, c.now, 86400), c.cooling) << c.mid << "@" << c.now;
    // The short form supplies its own current time and waiting period.
    EXPECT_FALSE(club.IsInApplyCd(103)) << "never applied";
}

TEST(ClubMemoryTest, MembersApplicantsAndCounts) {
    Club club;
    club.Init(1001, 0, "c", 101, false, true, "addr", "img", "intro", 3, 0);
    club.AddMember(MakeMember(1001, 101, 2, 1, 0));
    club.AddMember(MakeMember(1001, 102, 1, 1, 0));
    club.AddMember(MakeMember(1001, 103, 1, 1, 0));
    club.AddMember(MakeMember(1001, 104, 0, 1, 0));
    // 103 goes from vice president to member, so the number of members stays at four and the count
    // of vice presidents drops from two to one.
    club.AddMember(MakeMember(1001, 103, 0, 0, 0));  // replaces
    EXPECT_EQ(club.GetAllMembers().size(), 4u);
    EXPECT_EQ(club.MangerCount(), 1) << "vice presidents only";
    // The ids are added to the caller's set without clearing it, so the 7 put in beforehand must
    // survive.
    std::set<int> mids = {7};
    club.GetClubMemberMids(mids);
    EXPECT_EQ(mids, (std::set<int>{7, 101, 102, 103, 104}));
    ASSERT_NE(club.GetMemberByMid(103), nullptr);
    EXPECT_EQ(club.GetMemberByMid(103)->GetPosition(), 0);
    EXPECT_EQ(club.GetMemberByMid(999), nullptr);

    // The last apply time only moves forward: 300 arriving after 500 leaves it at 500, and 900
    // then raises it.
    struct Apply {
        int mid;
        int64_t time;
        int64_t last;
    } applies[] = {{201, 500, 500}, {202, 300, 500}, {203, 900, 900}};
    for (const Apply& a : applies) {
        ClubApplicant applicant;
        // The player id comes first and the club id second, the reverse of ClubMember::Init. Both
        // are integers, so the compiler will not notice a swap.
        applicant.Init(a.mid, 1001, a.time, "a", "v");
        club.AddApplicant(applicant);
        EXPECT_EQ(club.GetLastApplyTime(), a.last) << a.mid;
    }
    EXPECT_EQ(club.GetApplicantByMid(202)->GetApplyTime(), 300);
    EXPECT_EQ(club.GetApplicantByMid(204), nullptr);
}

// Adds nothing to the base fixture but a suite name of its own.
class ClubDbRowTest : public ClubDbTest {};

TEST_F(ClubDbRowTest, RowIsInsertedWithEscapedTextsAndKeptInStep) {
    Club club;
    // The id is given as 0 because the insert assigns it; the club takes over the id of its new
    // row.
    club.Init(0, 0, "O'Neil \\ club", 101, false, true, "a'ddr", "i\"mg", "not stored", 5, 1);
    ASSERT_TRUE(club.Insert_DB());
    EXPECT_EQ(club.GetClubId(), 1001);
    // The introduction passed to Init is not part of the insert. The closing bar shows that the
    // column is an empty text and not NULL, since CONCAT_WS would leave out a NULL together with
    // its separator.
    EXPECT_EQ(
        Cell("SELECT CONCAT_WS('|', `club_name`, `creater_mid`, `allow_other_create`, `allow_other_search`, "
             "`address`, `club_img`, `league_id`, `club_type`, `level`, `Introduction`) FROM " +
             Game("club")),
        "O'Neil \\ club|101|0|1|a'ddr|i\"mg|0|1|5|");

    // The settings: an unchanged row is a failure; memory follows the row.
    EXPECT_FALSE(club.ClubSetting("O'Neil \\ club", false, true, "ignored"));
    EXPECT_TRUE(club.ClubSetting("New 'name", true, false, "ignored"));
    EXPECT_EQ(club.GetName(), "New 'name");
    // The fourth argument has no effect here: "ignored" was passed and the image is still the old
    // one.
    EXPECT_EQ(club.GetIMG(), "i\"mg");
    EXPECT_TRUE(club.SetIntroduction("it's"));
    EXPECT_TRUE(club.SetIntroduction("it's")) << "an unchanged introduction is no failure";
    // The trigger makes the server reject updates of the table, which stands in for a failing
    // write. It has to be dropped again before the league part, which needs its updates to work.
    ASSERT_EQ(Exec("CREATE TRIGGER `refuse_club` BEFORE UPDATE ON `club` FOR EACH ROW "
                   "SIGNAL SQLSTATE '45000'"),
              0);
    EXPECT_FALSE(club.ClubSetting("Refused", false, true, "ignored"));
    EXPECT_FALSE(club.SetIntroduction("refused"));
    ASSERT_EQ(Exec("DROP TRIGGER `refuse_club`"), 0);
    // After two rejected writes, memory must still show the last accepted values, the same ones
    // the row is found to hold below.
    EXPECT_EQ(club.GetName(), "New 'name");
    EXPECT_TRUE(club.AllowOtherCreate());
    EXPECT_FALSE(club.AllowOtherSearch());
    EXPECT_EQ(club.GetIntroduction(), "it's");
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', `club_name`, `allow_other_create`, `allow_other_search`, "
                   "`Introduction`) FROM " +
                   Game("club")),
              "New 'name|1|0|it's");

    // The league: memory follows only a changed row.
    EXPECT_EQ(club.SetLeagueID(10001), 0);
    // Setting the same league again changes no row, and that is reported as -7, just like a club
    // that has no row at all.
    EXPECT_EQ(club.SetLeagueID(10001), -7);
    EXPECT_EQ(club.GetLeagueID(), 10001);
    // This club exists in memory only. Its update matches nothing, so its league has to stay 0.
    Club missing;
    missing.Init(4242, 0, "x", 1, true, true, "", "", "", 1, 0);
    EXPECT_EQ(missing.SetLeagueID(10002), -7);
    EXPECT_EQ(missing.GetLeagueID(), 0);
    EXPECT_FALSE(missing.Update_DB());
}

TEST_F(ClubDbRowTest, MembersAndApplicantsLeaveMemoryOnlyAfterTheirRow) {
    Club club;
    club.Init(1001, 0, "c", 101, true, true, "", "", "", 1, 0);
    // 101 is stored and held, while 102 is only held. The pair separates a removal that finds its
    // row from one that does not.
    ClubMember stored = MakeMember(1001, 101, 0, 1, 0);
    ASSERT_TRUE(stored.Insert_DB());
    club.AddMember(stored);
    club.AddMember(MakeMember(1001, 102, 0, 1, 0));  // no row
    ClubApplicant applicant;
    applicant.Init(103, 1001, 1700000000, "", "v");
    ASSERT_TRUE(applicant.Insert_DB());
    club.AddApplicant(applicant);

    EXPECT_EQ(-7, club.RemoveMember(999, ClubMember::kRemoved)) << "not a member";
    EXPECT_EQ(-7, club.RemoveMember(102, ClubMember::kRemoved)) << "no row";
    // The delete matched no row, so the member has to stay in memory.
    EXPECT_NE(club.GetMemberByMid(102), nullptr);
    EXPECT_EQ(0, club.RemoveMember(101, ClubMember::kRemoved));
    EXPECT_EQ(club.GetMemberByMid(101), nullptr);
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM " + Game("club_members")), "0");
    // 101 was a member but not an applicant, so there is nothing to remove and the call reports
    // failure.
    EXPECT_FALSE(club.RemoveApply(101));
    EXPECT_TRUE(club.RemoveApply(103));
    EXPECT_TRUE(club.GetAllApplicants().empty());
    EXPECT_EQ(club.GetLastApplyTime(), 1700000000) << "kept after the applicant left";
}

// The count is kept as members change, not walked; every step is checked
// against the members' own positions.
TEST_F(ClubDbRowTest, VicePresidentsAreCountedThroughEveryChange) {
    Club club;
    club.Init(1001, 0, "c", 101, true, true, "", "", "", 1, 0);
    // Only the first pair spells out its type; the others take it from there. 103 and 104 start as
    // vice presidents, which gives the opening count of 2.
    for (const auto& [mid, position] : {std::pair<int, int>{101, 2}, {102, 0}, {103, 1}, {104, 1}}) {
        ClubMember m = MakeMember(1001, mid, position, 1, 0);
        ASSERT_TRUE(m.Insert_DB());
        club.AddMember(m);
    }
    // Switches a trigger on and off that makes the server reject updates of member rows.
    auto refuse = [this](bool on) {
        ASSERT_EQ(Exec(on ? "CREATE TRIGGER `refuse_member` BEFORE UPDATE ON `club_members` FOR EACH ROW "
                            "SIGNAL SQLSTATE '45000'"
                          : "DROP TRIGGER `refuse_member`"),
                  0);
    };
    // ok is the result expected of the step and count the number of vice presidents after it. The
    // steps share one club, so their order matters.
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool ok;
        int32_t count;
    } steps[] = {
        {"as added", [] { return true; }, true, 2},
        {"a member made vice president", [&] { return club.SetMemberPosition(102, 1); }, true, 3},
        {"the same position again: no row changes", [&] { return club.SetMemberPosition(102, 1); }, false, 3},
        {"a position out of range", [&] { return club.SetMemberPosition(103, 3); }, false, 3},
        {"not a member", [&] { return club.SetMemberPosition(999, 1); }, false, 3},
        {"a row that refuses the change",
         [&] {
             // The trigger is in place for this one call, so the steps after it can change rows
             // again.
             refuse(true);
             const bool ok = club.SetMemberPosition(103, 0);
             refuse(false);
             return ok;
         },
         false, 3},
        {"a vice president made member", [&] { return club.SetMemberPosition(103, 0); }, true, 2},
        {"an entry replaced by a vice president's",
         [&] {
             // AddMember replaces the entry without touching the row, and the kept count must
             // still rise from 2 to 3.
             club.AddMember(MakeMember(1001, 103, 1, 0, 0));
             return true;
         },
         true, 3},
        {"a vice president removed", [&] { return club.RemoveMember(104, ClubMember::kRemoved) == 0; }, true,
         2},
        {"a removal whose row is gone",
         [&] {
             // 102 was made vice president in an earlier step. With its row deleted behind the
             // club's back the removal fails, so 102 stays in memory and is still counted, along
             // with 103.
             EXPECT_EQ(Exec("DELETE FROM `club_members` WHERE `mid` = 102"), 1);
             return club.RemoveMember(102, ClubMember::kRemoved) == 0;
         },
         false, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(), step.ok);
        int32_t walked = 0;
        // Recounts from the members' positions, so a kept count that drifted would show at the
        // step that caused it.
        for (const auto& [mid, member] : club.GetAllMembers()) walked += member.GetPosition() == 1 ? 1 : 0;
        EXPECT_EQ(walked, step.count);
        EXPECT_EQ(club.MangerCount(), step.count);
    }
}

TEST_F(ClubDbRowTest, DailyStatisticsRowIsUpsertedAndOnlyCountedWhenOpen) {
    auto run = [&](const std::string& sql) { return dbs_.Exec(sql); };
    auto row = [&]() {
        return Cell(
            "SELECT CONCAT_WS('|', `total_members_count`, `new_members_count`, `exit_members_count`) FROM " +
            Log("club_stat") + " WHERE `club_id` = 1001 AND `date` = CURDATE()");
    };
    // The delta statement is a plain update and does not open a row by itself.
    ASSERT_EQ(run(dl_->ClubStatDeltaSql(1001, true, 4)), 0) << "no row of the day: nothing changes";
    EXPECT_EQ(row(), "<none>");
    ASSERT_EQ(run(dl_->ClubStatOpenSql(1001, 1)), 1) << dbs_.LastError();
    // At least 1 and not exactly 1, because MariaDB can count a row twice when an insert turns
    // into an update.
    ASSERT_GE(run(dl_->ClubStatOpenSql(1001, 2)), 1) << "a second opening of the day updates";
    // The last argument is the new total, not an amount to add. From a total of 2, the row goes
    // 3|1|0, then 2|1|1, then 3|2|1.
    ASSERT_EQ(run(dl_->ClubStatDeltaSql(1001, true, 3)), 1);
    ASSERT_EQ(run(dl_->ClubStatDeltaSql(1001, false, 2)), 1);
    ASSERT_EQ(run(dl_->ClubStatDeltaSql(1001, true, 3)), 1);
    EXPECT_EQ(row(), "3|2|1");
}

TEST_F(ClubDbRowTest, NewsRowsTakeThreeEscapedParametersPaddedWithZero) {
    struct Case {
        std::vector<std::string> params;
        const char* stored;
    } cases[] = {{{}, "0|0|0"}, {{"it's"}, "it's|0|0"}, {{"a", "b\\", "c", "d", "e"}, "a|b\\|c"}};
    int club_id = 1;
    for (const Case& c : cases) {
        // The statement takes exactly three values. Missing ones keep the "0" set here, and the
        // fourth and later ones are dropped, as "d" and "e" are.
        std::string three[3] = {"0", "0", "0"};
        for (size_t i = 0; i < 3 && i < c.params.size(); ++i) three[i] = c.params[i];
        ASSERT_EQ(dbs_.Exec(dl_->ClubNewsSql(club_id, 2, 7, three)), 1) << dbs_.LastError();
        EXPECT_EQ(Cell("SELECT CONCAT_WS('|', `param1`, `param2`, `param3`) FROM " + Game("club_news") +
                       " WHERE `club_id` = " + std::to_string(club_id)),
                  c.stored);
        // A club id per case, so the query above finds a single row.
        ++club_id;
    }
}

TEST_F(ClubDbRowTest, ChatMessageIsStoredWholeWithItsTime) {
    pt_club::CProtoChatMessage msg;
    msg.set_type(1);
    msg.set_mid(101);
    // The length is given because the text holds a nul byte, at which a plain C string would end.
    msg.set_text(std::string("quote ' backslash \\ nul \0 end", 29));
    msg.set_message_time(-1);  // read as unsigned
    // The cast turns -1 into 4294967295, the largest 32-bit unsigned value, which the time column
    // must store unchanged.
    ASSERT_EQ(dbs_.Exec(dl_->ClubChatSql(1001, msg, static_cast<uint32_t>(msg.message_time()))), 1)
        << dbs_.LastError();
    EXPECT_EQ(Cell("SELECT `log_time` FROM " + Game("club_chat_message")), "4294967295");
    pt_club::CProtoChatMessage back;
    // Parsing the stored bytes again proves that the quote, the backslash and the nul byte all
    // survived the escaping.
    ASSERT_TRUE(back.ParseFromString(Cell("SELECT `content` FROM " + Game("club_chat_message"))));
    EXPECT_EQ(back.text(), msg.text());
}

}  // namespace
