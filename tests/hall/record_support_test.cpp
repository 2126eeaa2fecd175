// What the record handlers share: replies cut to a frame at a whole element,
// cells of columns a statement lacks, and the checks of clients' ids.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DataLayer.h"
#include "HallEngine.h"
#include "RecordSupport.h"
#include "Replies.h"
#include "RowCells.h"
#include "game_client.pb.h"
#include "hall_db.h"
#include "log_capture.h"

namespace {

typedef proto::CProtoRspHundredRecordList Page;

// A page of deals whose room names have these lengths.
Page PageOf(const std::vector<size_t>& name_lengths) {
    Page page;
    // Both numbers are set so that a test can tell afterwards that cutting the list left the
    // page's other fields in place.
    page.set_m_cur_page(1);
    page.set_m_total_pages(1);
    for (size_t length : name_lengths) page.add_m_info()->set_m_iroommame(std::string(length, 'r'));
    return page;
}

// The largest leading part of the page that fits, found element by element.
int FittingPrefix(Page page) {
    // Measures the whole message again after each removal, a plain search that CutToFit's result
    // can be held against. The page is taken by value, so the caller's stays whole. The loop also
    // ends when the list is empty, even if the rest is still too large.
    while (page.ByteSizeLong() > Replies::ClientBodyLimit() && page.m_info_size() > 0)
        page.mutable_m_info()->RemoveLast();
    return page.m_info_size();
}

TEST(CutToFit, KeepsTheLongestLeadingPartThatFits) {
    const size_t limit = Replies::ClientBodyLimit();
    // The cases below use fixed lengths and rest on the limit lying in this range. For example,
    // names of 100 and 16300 bytes pass 16370 together, so that case has to be cut after its first
    // deal.
    ASSERT_GT(limit, 16300u);
    ASSERT_LT(limit, 16370u);
    // Four deals that together make exactly the limit: the last one grown
    // byte by byte (its length prefix changes size on the way).
    Page exact = PageOf({4000, 4000, 4000, 100});
    while (exact.ByteSizeLong() < limit) exact.mutable_m_info(3)->mutable_m_iroommame()->push_back('r');
    // When a length prefix grows, one more character adds more than one byte and could step over
    // the limit. The first case needs an exact hit, so it is checked here.
    ASSERT_EQ(limit, exact.ByteSizeLong());
    std::vector<size_t> exact_lengths;
    for (const proto::CSubHistoryRoundHundred& d : exact.m_info())
        exact_lengths.push_back(d.m_iroommame().size());
    // The last name is over 4000 characters by now, so one more leaves its length prefixes at two
    // bytes and makes the page exactly one byte too large.
    std::vector<size_t> one_over = exact_lengths;
    ++one_over.back();

    struct Case {
        const char* what;
        std::vector<size_t> lengths;
        int kept;
        bool cut_logged;
    } cases[] = {
        {"exactly the limit", exact_lengths, 4, false},
        {"one byte over", one_over, 3, true},
        {"small deals", {10, 10, 10}, 3, false},
        {"the second of five is large", {100, 16300, 100, 100, 100}, 1, true},
        {"one deal larger than a frame", {20000}, 0, true},
        {"length prefixes of one and two bytes", {127, 128, 16383, 5}, 2, true},
        {"nothing", {}, 0, false},
    };
    for (const Case& c : cases) {
        // A capture for each case, so that the message of an earlier one cannot satisfy a later
        // check.
        testenv::LogCapture log;
        Page page = PageOf(c.lengths);
        const int expected = FittingPrefix(page);
        // The table and the slow search must agree first; a case whose sizes no longer do what its
        // name says stops the test here instead of showing up as a fault of CutToFit.
        ASSERT_EQ(c.kept, expected) << c.what << ": the case is not what it says";
        // True even when no deal is left: after the single deal of 20000 bytes is dropped, the
        // page numbers alone still make a reply that fits.
        EXPECT_TRUE(Replies::CutToFit(&page, "m_info", "Op", 7)) << c.what;
        EXPECT_EQ(c.kept, page.m_info_size()) << c.what;
        EXPECT_LE(page.ByteSizeLong(), limit) << c.what;
        EXPECT_TRUE(page.has_m_cur_page() && page.has_m_total_pages()) << c.what;
        // The message is due only when rows were dropped, and it gives both counts, such as "rows
        // sent:1 of 5" for the case with a large second deal.
        EXPECT_EQ(c.cut_logged,
                  log.Contains("(ERROR) Op|reply cut to fit one frame,mid:7,rows sent:" +
                               std::to_string(c.kept) + " of " + std::to_string(c.lengths.size())))
            << c.what;
    }
}

TEST(CutToFit, RefusesWhatDoesNotFitWithoutTheList) {
    testenv::LogCapture log;
    proto::CProtoRspReplaySSS reply;
    // The long name lies outside the list and passes the limit by itself, so dropping every item
    // cannot help. The result is then false, yet the list has been emptied and the cut is logged.
    reply.mutable_m_users()->add_m_userinfo()->set_m_nickname(std::string(20000, 'n'));
    reply.add_m_items()->set_m_round_id(1);
    EXPECT_FALSE(Replies::CutToFit(&reply, "m_items", "Op", 7));
    EXPECT_EQ(0, reply.m_items_size());
    EXPECT_TRUE(log.Contains("(ERROR) Op|reply cut to fit one frame,mid:7,rows sent:0 of 1"));
    // A field that is no repeated message is a fault of the caller.
    EXPECT_THROW(Replies::CutToFit(&reply, "m_users", "Op", 7), std::logic_error);
    EXPECT_THROW(Replies::CutToFit(&reply, "no_such_field", "Op", 7), std::logic_error);
}

TEST(CutToFit, ARangeDropsFromItsOwnEnd) {
    // Ten deals of 2000 bytes: about eight fit.
    const Page ten = PageOf(std::vector<size_t>(10, 2000));
    // A deal takes about 2006 bytes with its tags and lengths: eight come to about 16050, nine to
    // more than 18000.
    const int fitting = FittingPrefix(ten);
    ASSERT_EQ(8, fitting);
    struct Case {
        const char* what;
        // The range runs from this index up to, but not including, the next field. With 2 and 6,
        // deals 4 and 5 go and everything outside the range stays. An end of 40 counts as the
        // list's own end.
        int from;
        int to;
        // False when the range runs out before the page fits: 4 to 5 gives up one deal, and the
        // nine left are still too large.
        bool fits;
        std::vector<int> kept;  // indexes of the deals left
    } cases[] = {
        {"the whole list", 0, 10, true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a range in the middle", 2, 6, true, {0, 1, 2, 3, 6, 7, 8, 9}},
        {"a range at the start", 0, 3, true, {0, 3, 4, 5, 6, 7, 8, 9}},
        {"a range too short", 4, 5, false, {0, 1, 2, 3, 5, 6, 7, 8, 9}},
        {"an empty range", 5, 5, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"a range past the end", 8, 40, true, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        Page page = ten;
        // Each deal carries its old index as its id, so the check below sees which deals went and
        // not just how many. The ids add too few bytes to change that eight fit.
        for (int i = 0; i < page.m_info_size(); ++i) page.mutable_m_info(i)->set_m_imid(i);
        testenv::LogCapture log;
        EXPECT_EQ(c.fits, Replies::CutToFit(&page, "m_info", c.from, c.to, "Op", 7)) << c.what;
        std::vector<int> kept;
        for (const proto::CSubHistoryRoundHundred& d : page.m_info()) kept.push_back(d.m_imid());
        EXPECT_EQ(c.kept, kept) << c.what;
        if (c.fits) EXPECT_LE(page.ByteSizeLong(), Replies::ClientBodyLimit()) << c.what;
        // Expected in every case, since all ten deals never fit; the empty range drops nothing and
        // logs "10 of 10".
        EXPECT_TRUE(log.Contains("(ERROR) Op|reply cut to fit one frame,mid:7,rows sent:" +
                                 std::to_string(kept.size()) + " of 10"))
            << c.what;
    }
}

// Rows are added while the reply fits: as many as fit, whatever the size of
// each item or of its length prefix, and what is already in the reply counts.
TEST(AddRowsThatFit, AddsAsManyRowsAsFitOneFrame) {
    const struct Case {
        const char* what;
        std::size_t name;  // bytes of each item's name
        std::size_t room;  // bytes of a deal already in the page (0: none)
    } cases[] = {
        {"empty names: many small items", 0, 0},           {"short names", 6, 0},
        {"items of a one-byte length prefix", 100, 0},     {"items of a two-byte length prefix", 200, 0},
        {"the page holds a large deal already", 20, 9000}, {"no item fits", 20000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page = PageOf(c.room > 0 ? std::vector<size_t>{c.room} : std::vector<size_t>{});
        const int before = page.m_info_size();
        // More than can fit even with empty names: an item then takes at least six bytes, so 5000
        // need 30000. It is the frame that has to stop the adding, not the supply of rows, which
        // the last check confirms.
        const std::size_t rows = 5000;
        Replies::AddRowsThatFit(page, page.mutable_m_info(), rows, "Test", 7,
                                [&](proto::CSubHistoryRoundHundred* deal, std::size_t i) {
                                    deal->set_m_iroommame(std::string(c.name, 'n'));
                                    deal->set_m_imid(static_cast<int32_t>(i));
                                });
        EXPECT_LE(page.ByteSizeLong(), Replies::ClientBodyLimit());
        // Adds to a copy the very row that would have come next. Its index matters as well as its
        // name, because an id of 128 or more takes a second byte.
        Page more = page;
        proto::CSubHistoryRoundHundred* next = more.add_m_info();
        next->set_m_iroommame(std::string(c.name, 'n'));
        next->set_m_imid(static_cast<int32_t>(page.m_info_size() - before));
        EXPECT_GT(more.ByteSizeLong(), Replies::ClientBodyLimit()) << "one more would have fitted";
        EXPECT_LT(page.m_info_size() - before, static_cast<int>(rows));
    }
}

TEST(RecordSupport, IdsFromClients) {
    struct Case {
        std::string text;
        // Judges the form alone: one to 20 digits and nothing else. Twenty digits pass even where
        // the value does not fit 64 bits, so passing does not mean the number can be used.
        bool decimal_id;
        // The number the text starts with, after blanks and a sign, whatever follows it. It is 0
        // where there is none or where it overflows, so 0 alone does not tell a bad id from a real
        // one. The last case passes its length of 5 to keep the zero byte inside the string.
        int64_t leading;
    } cases[] = {
        {"12345", true, 12345},
        {"0", true, 0},
        {"", false, 0},
        {"12345xyz", false, 12345},
        {" +12", false, 12},
        {"-5", false, -5},
        {"1 OR 1=1", false, 1},
        {"abc", false, 0},
        {"12345678901234567890", true, 0},    // 20 digits, beyond 64 bits
        {"123456789012345678901", false, 0},  // 21 digits
        {"9223372036854775807", true, 9223372036854775807LL},
        {std::string("12\0 3", 5), false, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.decimal_id, IsDecimalId(c.text)) << "'" << c.text << "'";
        EXPECT_EQ(c.leading, LeadingId(c.text)) << "'" << c.text << "'";
    }
}

TEST(RecordSupport, WindowOfDays) {
    // The result is one less than the limit, so 7 gives 6. It is held between -1, for 0 and
    // everything below, and 36500, which 36501 is the first to reach.
    struct Case {
        int64_t limit_day;
        int days;
    } cases[] = {{1, 0}, {7, 6}, {0, -1}, {-3, -1}, {-2147483648LL, -1}, {2147483647, 36500}, {36501, 36500}};
    for (const Case& c : cases) EXPECT_EQ(c.days, WindowDays(c.limit_day)) << c.limit_day;
}

TEST(RecordSupport, StoredBlobsThatDoNotParseAreLeftEmpty) {
    testenv::LogCapture log;
    proto::CProtoGameBreif brief;
    // A value from before the call, to show that a failed parse leaves nothing of it behind.
    brief.set_pot("1");
    // Damaged; then whole but without a required field of an item.
    EXPECT_FALSE(ParseStored(std::string("\x1a\x7f\x01", 3), &brief, "Op", "row 1"));
    EXPECT_EQ(0u, brief.ByteSizeLong());
    proto::CProtoGameBreif incomplete;
    incomplete.set_pot("9");
    incomplete.add_items()->set_mid(3);
    // SerializePartialAsString skips the check for required fields, so these bytes are well formed
    // and fail only for being incomplete. The pot of 9 they hold must not remain in the brief
    // either.
    EXPECT_FALSE(ParseStored(incomplete.SerializePartialAsString(), &brief, "Op", "row 2"));
    EXPECT_EQ(0u, brief.ByteSizeLong());
    EXPECT_TRUE(log.Contains("(ERROR) Op|row 2,stored CProtoGameBreif does not parse,bytes:"));
    // An empty blob is an empty brief.
    EXPECT_TRUE(ParseStored("", &brief, "Op", "row 3"));
}

TEST(RowCellsTest, ColumnsAStatementLacksReadAsZeroOrEmpty) {
    halltest::HallDatabases dbs;
    DataLayer* dl = DataLayer::getInstance();
    ASSERT_EQ(0, dl->init(halltest::MysqlConfig(dbs.game), dbs.Names()));
    testenv::LogCapture log;
    std::vector<std::string> seen;
    const bool ok =
        RowCells::Walk(dl->Stream("SELECT 7 AS `a`, 'x' AS `t` UNION ALL SELECT 8, 'y'"), "Op",
                       {"a", "t", "gone", "lost"}, [&](const RowCells& cells) {
                           // Joins columns the statement has with ones it lacks: the first row
                           // gives 7 and x, then 0 for the missing number, nothing for the missing
                           // text and 0.000000 for the missing double.
                           seen.push_back(std::to_string(cells.Long("a")) + cells.Text("t") + "|" +
                                          std::to_string(cells.Long("gone")) + "|" + cells.Text("lost") +
                                          "|" + std::to_string(cells.Double("gone")));
                       });
    EXPECT_TRUE(ok);
    EXPECT_EQ((std::vector<std::string>{"7x|0||0.000000", "8y|0||0.000000"}), seen);
    // One message names all the missing columns, in the order in which they were asked for.
    EXPECT_TRUE(log.Contains("(ERROR) Op|missing columns read as 0 or empty:gone,lost"));
    // A failed statement reads no row.
    seen.clear();
    EXPECT_FALSE(RowCells::Walk(dl->Stream("SELECT `a` FROM `no_such_table`"), "Op", {"a"},
                                [&](const RowCells&) { seen.emplace_back("row"); }));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
