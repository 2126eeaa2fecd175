// XML configuration: load codes and their log lines, the private-then-global
// lookup, typed reads, child-element sets and reloading.
#include "brenlox2/configure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace {

// The tests run Configure against real XML files written to a temporary folder. A private document
// is loaded first and may name a global one through the PATH of its GLOBAL element; attribute
// reads then ask the private document and fall back to the global one. Update rereads the files
// behind an earlier Load and, once they are in place, calls the registered listeners. Most checks
// pair a return code or found flag with a target that must stay untouched on a miss, and failures
// are also matched against the exact ERROR lines captured around the call.
std::vector<std::string> None() { return {}; }
std::vector<std::string> One(const std::string& s) { return {s}; }

// Every test gets its own folder, created before it and removed after it, so files such as
// private.xml can be reused by name without leaking between tests.
class ConfigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / testenv::UniqueName("configure");
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // turn a finished test into a failure.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Writes a file in the test's folder and returns its path.
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = (dir_ / name).string();
        // Binary mode keeps the bytes as given, and trunc replaces an earlier file of that name.
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can load the path.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    // Only builds the path and creates nothing, which lets tests name files that do not exist.
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// The contents overlap the private document on purpose. DB user and redis password exist only
// here, while APP PID and FLAGS bad hold readable values for attributes whose private text cannot
// be converted.
const char kGlobal[] =
    "<config>\n"
    "  <DB host=\"global-host\" user=\"gu\" port=\"3306\"/>\n"
    "  <redis host=\"r2\" port=\"6380\" password=\"pw\"/>\n"
    "  <OnlyGlobal v=\"7\" name=\"\xe4\xb8\xad\xe6\x96\x87\"/>\n"
    "  <APP PID=\"99\" SID=\"1\"/>\n"
    "  <FLAGS bad=\"1\"/>\n"
    "</config>\n";

// The path is pasted into the attribute as it is, so it must not contain characters that XML would
// need escaped, such as a quote or an ampersand.
std::string PrivateXml(const std::string& global_path) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<config>\n"
           "  <GLOBAL PATH=\"" +
           global_path +
           "\"/>\n"
           "  <DB host=\"private-host\" port=\"3307\"/>\n"
           "  <APP SID=\"12abc\" PID=\"abc\" NAME=\"\" BIG=\"99999999999\"/>\n"
           "  <redis host=\"r1\"/>\n"
           "  <FLAGS on=\"1\" off=\"0\" bad=\"yes\" spaced=\" 1\"/>\n"
           "  <SERVERS>\n"
           "    <S id=\"1\"/>\n"
           "    <S id=\"2\" name=\"b\"/>\n"
           "    <T x=\"y\"/>\n"
           "  </SERVERS>\n"
           "</config>\n";
}

}  // namespace

// The codes tell the stages apart: -1 when the private file cannot be read or parsed, -2 when it
// parses but has no root element, and -3 when the global file it names fails. The -1 and -2
// messages differ only in the closing full stop.
TEST_F(ConfigureTest, LoadReturnsACodeAndLogsOneFixedLinePerFailure) {
    struct Case {
        const char* name;
        const char* private_xml;  // null: no file; "/": a folder
        const char* global_xml;   // null: no file
        int32_t code;
        std::vector<std::string> error;
    };
    // An @ in the XML stands for the test's folder, which is known only at run time. A missing
    // PATH is not an error: the attribute name is case-sensitive, so a lower-case path counts as
    // no global file.
    const Case cases[] = {
        {"missing file", nullptr, nullptr, -1, One("Load. FAILED READ config.xml")},
        {"empty file", "", nullptr, -1, One("Load. FAILED READ config.xml")},
        {"not well-formed", "<config><DB></config>", nullptr, -1, One("Load. FAILED READ config.xml")},
        {"declaration only", "<?xml version=\"1.0\"?>\n", nullptr, -2, One("Load. FAILED READ config.xml.")},
        {"GLOBAL without PATH", "<c><GLOBAL path=\"x\"/><DB host=\"h\"/></c>", nullptr, 0, None()},
        {"no GLOBAL", "<c><DB host=\"h\"/></c>", nullptr, 0, None()},
        {"global file missing", "<c><GLOBAL PATH=\"@/global.xml\"/><DB host=\"h\"/></c>", nullptr, -3,
         One("ConfigMgr::update. FAILED READ GLOBAL CONFIG!")},
        {"global file broken", "<c><GLOBAL PATH=\"@/global.xml\"/><DB host=\"h\"/></c>", "<g><DB>", -3,
         One("ConfigMgr::update. FAILED READ GLOBAL CONFIG!")},
        {"global file fine", "<c><GLOBAL PATH=\"@/global.xml\"/><DB host=\"h\"/></c>", "<g/>", 0, None()},
        // Folders are not files: they must fail like a missing file, not bring the process down.
        {"private path is a folder", "/", nullptr, -1, One("Load. FAILED READ config.xml")},
        {"global path is a folder", "<c><GLOBAL PATH=\"@\"/><DB host=\"h\"/></c>", nullptr, -3,
         One("ConfigMgr::update. FAILED READ GLOBAL CONFIG!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared so that a null entry really means no file, whatever the previous
        // case left, be it a file or a folder. Neither call fails when there is nothing to remove.
        fs::remove_all(PathOf("private.xml"));
        fs::remove(PathOf("global.xml"));
        if (c.private_xml && std::string(c.private_xml) == "/") {
            fs::create_directory(PathOf("private.xml"));
        } else if (c.private_xml) {
            std::string xml = c.private_xml;
            size_t at = xml.find('@');
            // Replaces the first @ only, which is enough because no case has more than one.
            // "@/global.xml" becomes a file in the folder, and a bare "@" becomes the folder
            // itself.
            if (at != std::string::npos) xml.replace(at, 1, dir_.string());
            Write("private.xml", xml);
        }
        if (c.global_xml) Write("global.xml", c.global_xml);

        testenv::LogCapture capture;
        // A new object per case matters because a later Load keeps an earlier global document,
        // which could otherwise answer the lookups below.
        Configure cfg;
        EXPECT_EQ(cfg.Load(PathOf("private.xml")), c.code);
        EXPECT_EQ(capture.At(google::GLOG_ERROR), c.error);
        if (c.code == 0 || c.code == -3) {
            // The private document answers even when its global file failed.
            std::string host;
            EXPECT_TRUE(cfg.getConfig("DB", "host", host));
            EXPECT_EQ(host, "h");
            std::string nothing = "unchanged";
            // None of the documents has a DB user, so this also shows that a miss leaves the
            // caller's string as it was.
            EXPECT_FALSE(cfg.getConfig("DB", "user", nothing));
            EXPECT_EQ(nothing, "unchanged");
        }
    }
}

TEST_F(ConfigureTest, LooksInThePrivateDocumentThenInTheGlobalOne) {
    Configure cfg;
    // The calls nest because the private text needs the global file's path: the inner Write
    // creates the global file and returns the path that PrivateXml embeds.
    ASSERT_EQ(cfg.Load(Write("private.xml", PrivateXml(Write("global.xml", kGlobal)))), 0);

    struct StringCase {
        const char* element;
        const char* attribute;
        bool found;
        std::string want;
    };
    // The fallback works per attribute, not per element. The private redis element has only a
    // host, so its password still comes from the global redis element.
    const StringCase strings[] = {
        {"DB", "host", true, "private-host"},                      // in both: private wins
        {"DB", "user", true, "gu"},                                // private element lacks the attribute
        {"redis", "password", true, "pw"},                         //
        {"OnlyGlobal", "name", true, "\xe4\xb8\xad\xe6\x96\x87"},  // element only in the global file
        {"APP", "NAME", true, ""},                                 // an empty text is a value
        {"APP", "SID", true, "12abc"},                             // strings are taken whole
        {"Nope", "x", false, "unchanged"},
        {"DB", "nope", false, "unchanged"},
        {"GLOBAL", "PATH", true, PathOf("global.xml")},
    };
    for (const StringCase& c : strings) {
        std::string v = "unchanged";
        EXPECT_EQ(cfg.getConfig(c.element, c.attribute, v), c.found) << c.element << "/" << c.attribute;
        EXPECT_EQ(v, c.want) << c.element << "/" << c.attribute;
    }

    struct IntCase {
        const char* element;
        const char* attribute;
        bool found;
        int want;
    };
    // A value that does not convert counts as absent and sends the search on to the global file.
    // "12abc" gives 12 from its leading digits, "abc" gives nothing and the global 99 is used, and
    // the empty NAME has no global counterpart, so it is a miss. The leading space in " 1" is
    // skipped.
    const IntCase ints[] = {
        {"DB", "port", true, 3307},
        {"redis", "port", true, 6380},
        {"OnlyGlobal", "v", true, 7},
        {"APP", "SID", true, 12},  // digits first, the rest ignored
        {"APP", "PID", true, 99},  // "abc" is no int: the global file answers
        {"APP", "NAME", false, -42},
        {"APP", "BIG", false, -42},  // out of range: a miss, the target
                                     // untouched
        {"FLAGS", "spaced", true, 1},
        {"Nope", "v", false, -42},
    };
    for (const IntCase& c : ints) {
        // Neither document contains -42, so finding it afterwards proves that nothing was written.
        int v = -42;
        EXPECT_EQ(cfg.getConfig(c.element, c.attribute, v), c.found) << c.element << "/" << c.attribute;
        EXPECT_EQ(v, c.want) << c.element << "/" << c.attribute;
    }

    struct BoolCase {
        const char* attribute;
        bool found;
        bool want;
    };
    const BoolCase bools[] = {
        {"on", true, true},
        {"off", true, false},
        {"bad", true, true},  // "yes" is no bool; the global file has 1
        {"missing", false, false},
    };
    for (const BoolCase& c : bools) {
        // The start value equals the expected one for "off" and "missing", so in those rows the
        // found flag is what tells a read false from a miss.
        bool v = false;
        EXPECT_EQ(cfg.getConfig("FLAGS", c.attribute, v), c.found) << c.attribute;
        EXPECT_EQ(v, c.want) << c.attribute;
    }
}

TEST_F(ConfigureTest, ElementsComeFromThePrivateDocumentOnly) {
    Configure cfg;
    EXPECT_EQ(cfg.GetElement("DB"), nullptr);  // nothing loaded yet
    ASSERT_EQ(cfg.Load(Write("private.xml", PrivateXml(Write("global.xml", kGlobal)))), 0);

    TiXmlElement* db = cfg.GetElement("DB");
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->Attribute("host"), "private-host");
    // OnlyGlobal can be read through getConfig by name, but no element is handed out for it. Code
    // that walks elements must find them in the private file.
    EXPECT_EQ(cfg.GetElement("OnlyGlobal"), nullptr);
    EXPECT_EQ(cfg.GetElement("Nope"), nullptr);

    // Children of a given element: the first of that name, no fallback.
    TiXmlElement* servers = cfg.GetElement("SERVERS");
    ASSERT_NE(servers, nullptr);
    int id = 0;
    EXPECT_TRUE(cfg.getConfig(servers, "S", "id", id));
    EXPECT_EQ(id, 1);
    std::string name = "unchanged";
    // The lookup stops at the first S, which has only an id. It does not go on to the second S,
    // whose name is "b", so the target keeps its text for the next check.
    EXPECT_FALSE(cfg.getConfig(servers, "S", "name", name));  // only the second S has one
    EXPECT_TRUE(cfg.getConfig(servers, "T", "x", name));
    EXPECT_EQ(name, "y");
    EXPECT_FALSE(cfg.getConfig(servers, "U", "x", name));
    // A null parent is an ordinary miss, so the result of GetElement can be passed on without a
    // check in between.
    EXPECT_FALSE(cfg.getConfig(static_cast<TiXmlElement*>(nullptr), "S", "id", id));
}

TEST_F(ConfigureTest, KeySetsAppendTheAttributesOfEveryChild) {
    Configure cfg;
    Configure::KeySet_type set;
    EXPECT_FALSE(cfg.getConfig("SERVERS", set));  // nothing loaded yet
    ASSERT_EQ(cfg.Load(Write("private.xml", PrivateXml(Write("global.xml", kGlobal)))), 0);

    // An entry already in the set must survive in front, since the call appends and does not
    // clear. Callers that reuse a set have to empty it themselves.
    set.push_back({{"old", "entry"}});
    EXPECT_TRUE(cfg.getConfig("SERVERS", set));
    // Each child gives one entry whatever its tag, so S, S and T follow each other in document
    // order with their attributes.
    const Configure::KeySet_type want = {
        {{"old", "entry"}},
        {{"id", "1"}},
        {{"id", "2"}, {"name", "b"}},
        {{"x", "y"}},
    };
    EXPECT_EQ(set, want);

    Configure::KeySet_type empty;
    // True means that the element exists, not that entries were added; an element without children
    // leaves the set as it was.
    EXPECT_TRUE(cfg.getConfig("DB", empty));  // exists, no children
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(cfg.getConfig("OnlyGlobal", empty));  // sets never come from the global file
    EXPECT_FALSE(cfg.getConfig("Nope", empty));
}

TEST_F(ConfigureTest, NothingIsFoundBeforeLoadAndUpdateThenFailsOnTheEmptyPath) {
    Configure cfg;
    std::string s = "unchanged";
    int i = -1;
    EXPECT_FALSE(cfg.getConfig("DB", "host", s));
    EXPECT_FALSE(cfg.getConfig("DB", "port", i));
    EXPECT_EQ(s, "unchanged");
    EXPECT_EQ(i, -1);

    testenv::LogCapture capture;
    int called = 0;
    cfg.RegisterListener([&] { ++called; });
    // Update reuses the path of an earlier Load, and there has been none, so the reread fails with
    // -1. Its first log line is written before the file is tried and ends where the path would be.
    EXPECT_EQ(cfg.Update(), -1);
    EXPECT_EQ(capture.At(google::GLOG_ERROR),
              (std::vector<std::string>{"Update ", "Update. FAILED READ config.xml"}));
    // Listeners hear only of successful updates.
    EXPECT_EQ(called, 0);
}

TEST_F(ConfigureTest, LoadingAgainRereadsAndKeepsAnEarlierGlobalDocument) {
    Configure cfg;
    std::string global = Write("global.xml", kGlobal);
    ASSERT_EQ(cfg.Load(Write("private.xml", PrivateXml(global))), 0);

    // A second private file without GLOBAL: the global document stays.
    ASSERT_EQ(cfg.Load(Write("second.xml", "<c><DB host=\"second-host\"/></c>")), 0);
    std::string v;
    EXPECT_TRUE(cfg.getConfig("DB", "host", v));
    EXPECT_EQ(v, "second-host");
    EXPECT_TRUE(cfg.getConfig("OnlyGlobal", "v", v));
    EXPECT_EQ(v, "7");
    // The lookup itself may succeed, because the kept global document has a redis host of "r2".
    // What must not come back is "r1", which only the first private file held; the call fills v
    // before the comparison reads it.
    EXPECT_FALSE(cfg.getConfig("redis", "host", v) && v == "r1") << "the first private file is gone";

    // Loading the first file again rereads the global file too.
    Write("global.xml", "<config><OnlyGlobal v=\"8\"/></config>");
    // The private file still names the global path, so the rewritten global content is picked up
    // and v changes from 7 to 8.
    ASSERT_EQ(cfg.Load(PathOf("private.xml")), 0);
    EXPECT_TRUE(cfg.getConfig("OnlyGlobal", "v", v));
    EXPECT_EQ(v, "8");
}

TEST_F(ConfigureTest, UpdateSwapsBothDocumentsOnlyWhenEverythingReads) {
    Configure cfg;
    std::string global = Write("global.xml", kGlobal);
    std::string priv = Write("private.xml", PrivateXml(global));
    ASSERT_EQ(cfg.Load(priv), 0);
    // Each listener adds its own number, so the vector records both how often and in which order
    // they ran.
    std::vector<int> calls;
    cfg.RegisterListener([&] { calls.push_back(1); });
    cfg.RegisterListener([&] { calls.push_back(2); });

    // Starts from a fresh marker on every call, so a miss shows as "<miss>" and cannot be mistaken
    // for a value left by an earlier read.
    auto value = [&](const char* element, const char* attribute) {
        std::string v = "<miss>";
        cfg.getConfig(element, attribute, v);
        return v;
    };

    // A failing reread leaves the documents from before.
    struct Failure {
        const char* name;
        std::string private_xml, global_xml;
        int32_t code;
        std::string line;
    };
    // The cases break one side at a time. With -3 the private file has already been read when the
    // global one fails, and even then the global values from before must still answer.
    const Failure failures[] = {
        {"broken global", PrivateXml(global), "<config><DB", -3,
         "ConfigMgr::update. FAILED READ GLOBAL CONFIG!"},
        {"broken private", "<config><DB", kGlobal, -1, "Update. FAILED READ config.xml"},
        {"private without root", "<?xml version=\"1.0\"?>", kGlobal, -2, "Load. FAILED READ config.xml."},
        {"global is a folder", PrivateXml(dir_.string()), kGlobal, -3,
         "ConfigMgr::update. FAILED READ GLOBAL CONFIG!"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // Both files are rewritten for every case, so no case depends on what the previous one
        // broke.
        Write("private.xml", f.private_xml);
        Write("global.xml", f.global_xml);
        testenv::LogCapture capture;
        EXPECT_EQ(cfg.Update(), f.code);
        // The "Update" line with the path is logged on every attempt, successful ones included,
        // and the reason follows only on failure.
        EXPECT_EQ(capture.At(google::GLOG_ERROR), (std::vector<std::string>{"Update " + priv, f.line}));
        EXPECT_EQ(value("DB", "host"), "private-host");
        EXPECT_EQ(value("DB", "user"), "gu");
        EXPECT_TRUE(calls.empty());
    }

    // A good reread installs both and then calls the listeners in order.
    Write("private.xml", "<c><GLOBAL PATH=\"" + global + "\"/><DB host=\"new-host\"/></c>");
    Write("global.xml", "<g><DB user=\"new-user\"/></g>");
    testenv::LogCapture capture;
    EXPECT_EQ(cfg.Update(), 0);
    EXPECT_EQ(capture.At(google::GLOG_ERROR), One("Update " + priv));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(value("DB", "host"), "new-host");
    EXPECT_EQ(value("DB", "user"), "new-user");
    // The new global document replaces the old one outright. Nothing is merged, so an element
    // missing from the new file is gone.
    EXPECT_EQ(value("OnlyGlobal", "v"), "<miss>");

    // Without GLOBAL the reread drops the global document, unlike Load.
    Write("private.xml", "<c><DB host=\"alone\"/></c>");
    EXPECT_EQ(cfg.Update(), 0);
    EXPECT_EQ(value("DB", "host"), "alone");
    EXPECT_EQ(value("DB", "user"), "<miss>");
    // The list was not cleared, so it holds one pair for each of the two successful updates and
    // nothing from the four failures.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(ConfigureTest, ListenersMayRegisterListenersWhileTheyAreCalled) {
    Configure cfg;
    ASSERT_EQ(cfg.Load(Write("private.xml", "<c><DB host=\"h\"/></c>")), 0);
    std::vector<std::string> calls;
    int added = 0;
    // A listener that subscribes another one on each reload and then goes on
    // using its own captures.
    cfg.RegisterListener([&cfg, &calls, &added] {
        // The name is a local, so the new listener captures it by value; a reference would dangle
        // once this call returns.
        const std::string name = "late" + std::to_string(++added);
        cfg.RegisterListener([&calls, name] { calls.push_back(name); });
        // This capture is used after the registration above. If registering could move or destroy
        // the closure that is running, this line would read freed memory, so the test guards the
        // way Update holds its listeners during a round.
        calls.emplace_back("first");
    });
    cfg.RegisterListener([&calls] { calls.emplace_back("second"); });

    // A listener registered during a round is called from the next one on.
    EXPECT_EQ(cfg.Update(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    // The first listener registers "late2" in this round, but only "late1" from the previous round
    // is called.
    EXPECT_EQ(cfg.Update(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "late1"}));
}

TEST_F(ConfigureTest, AnEmptyListenerThrowsAfterTheNewDocumentsAreIn) {
    Configure cfg;
    std::string priv = Write("private.xml", "<c><DB host=\"old\"/></c>");
    ASSERT_EQ(cfg.Load(priv), 0);
    // An empty function is accepted at registration; the standard exception appears only when
    // Update tries to call it.
    cfg.RegisterListener(std::function<void()>());
    Write("private.xml", "<c><DB host=\"new\"/></c>");
    // The exception leaves Update after the swap, so a caller that catches it must not assume that
    // the old configuration is still active.
    EXPECT_THROW(cfg.Update(), std::bad_function_call);
    std::string v;
    EXPECT_TRUE(cfg.getConfig("DB", "host", v));
    EXPECT_EQ(v, "new");
}
