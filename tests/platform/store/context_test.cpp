#include "platform/store/context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "platform/base/log.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/platform/base/unprivileged_child.h"
#include "tests/support/full_disk.h"

namespace {

using store::AttributeType;
using store::Context;
using store::Object;
using store::Value;
using testing_support::TempDir;

const store::Entity kPoint{"Point", {{"value", AttributeType::Integer}}, {}, nullptr};
const store::Entity kEvent{"Event",
                           {{"name", AttributeType::String},
                            {"when", AttributeType::Date},
                            {"flag", AttributeType::Boolean},
                            {"count", AttributeType::Integer},
                            {"level", AttributeType::Double}},
                           {{"points", "Point"}},
                           nullptr};

store::Schema schema(int version = 1) {
    return store::Schema{version, {&kEvent, &kPoint}, {}, {}};
}

// Reads the file with a connection of its own, as another program would.
class Raw {
  public:
    explicit Raw(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
    ~Raw() { sqlite3_close(db_); }
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            return std::string("error: ") + sqlite3_errmsg(db_);
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i)
                    out += "|";
                const auto* t = sqlite3_column_text(s, i);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out += ";";
        }
        sqlite3_finalize(s);
        return out;
    }
    bool exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

  private:
    sqlite3* db_ = nullptr;
};

std::shared_ptr<Object> addEvent(Context& c, const std::string& name, double when, int points) {
    auto e = c.insert("Event");
    e->setValue("name", name);
    e->setValue("when", base::Date::sinceReferenceDate(when));
    for (int i = 0; i < points; ++i) {
        auto p = c.insert("Point");
        p->setValue("value", std::int64_t{i});
        e->addRelated("points", p);
    }
    return e;
}

TEST(StoreContext, TypedNullableValuesSurviveAReopen) {
    TempDir dir;
    const auto file = dir / "docs" / "dataStore.sqlite";
    {
        auto c = Context::open(file, schema());
        ASSERT_TRUE(c->hasStore());
        auto a = c->insert("Event");
        a->setValue("name", std::string("it's \"quoted\"; DROP TABLE Event;--"));
        a->setValue("when", base::Date::sinceReferenceDate(1234.5));
        a->setValue("flag", false);
        a->setValue("count", std::int64_t{-3});
        a->setValue("level", std::int64_t{2});  // widened to a double
        c->insert("Event");                     // every attribute unset
        ASSERT_TRUE(c->save());
        EXPECT_FALSE(c->hasChanges());
    }
    auto c = Context::open(file, schema());
    auto all = c->fetchAll("Event");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->stringValue("name"), "it's \"quoted\"; DROP TABLE Event;--");
    EXPECT_EQ(all[0]->dateValue("when"), base::Date::sinceReferenceDate(1234.5));
    EXPECT_EQ(all[0]->boolValue("flag"), false);         // a stored false …
    EXPECT_EQ(all[1]->boolValue("flag"), std::nullopt);  // … differs from unset
    EXPECT_EQ(all[0]->integerValue("count"), -3);
    EXPECT_EQ(all[0]->doubleValue("level"), 2.0);
    EXPECT_EQ(all[1]->stringValue("name"), std::nullopt);
    EXPECT_EQ(Raw(file).text("PRAGMA journal_mode"), "wal;");
    // Asking for what the entity does not have is a programming error.
    EXPECT_THROW(all[0]->value("nope"), std::invalid_argument);
    EXPECT_THROW(all[0]->setValue("count", std::string("x")), std::invalid_argument);
}

TEST(StoreContext, ChangesStayPendingUntilSaveAndOneRowIsOneObject) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    auto c = Context::open(file, schema());
    auto e = addEvent(*c, "a", 10, 2);
    EXPECT_TRUE(c->hasChanges());
    EXPECT_TRUE(e->isInserted());
    EXPECT_EQ(c->fetchAll("Event").size(), 1u);  // pending objects are fetched too
    EXPECT_EQ(Raw(file).text("SELECT count(*) FROM Event"), "0;");
    ASSERT_TRUE(c->save());
    EXPECT_FALSE(e->isInserted());
    EXPECT_EQ(Raw(file).text("SELECT count(*) FROM Event"), "1;");
    EXPECT_EQ(Raw(file).text("SELECT count(*) FROM Point"), "2;");

    e->setValue("name", std::string("b"));
    EXPECT_EQ(Raw(file).text("SELECT name FROM Event"), "a;");
    ASSERT_TRUE(c->save());
    EXPECT_EQ(Raw(file).text("SELECT name FROM Event"), "b;");
    EXPECT_EQ(c->fetchAll("Event").front(), e);
    EXPECT_EQ(c->fetchAll("Point").front(), e->related("points").front());
}

TEST(StoreContext, DeletingCascadesToRelatedObjects) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    {
        auto c = Context::open(file, schema());
        addEvent(*c, "keep", 1, 3);
        addEvent(*c, "drop", 2, 8);
        ASSERT_TRUE(c->save());
    }
    {
        auto c = Context::open(file, schema());
        auto events = c->fetchAll("Event", "name");
        ASSERT_EQ(events.size(), 2u);
        ASSERT_EQ(events[0]->stringValue("name"), "drop");
        EXPECT_EQ(events[0]->related("points").size(), 8u);
        c->deleteObject(events[0]);
        EXPECT_TRUE(events[0]->isDeleted());
        EXPECT_EQ(c->fetchAll("Event").size(), 1u);
        EXPECT_EQ(c->fetchAll("Point").size(), 3u);
        EXPECT_EQ(Raw(file).text("SELECT count(*) FROM Point"), "11;");
        ASSERT_TRUE(c->save());
    }
    EXPECT_EQ(Raw(file).text("SELECT name FROM Event"), "keep;");
    EXPECT_EQ(Raw(file).text("SELECT value FROM Point ORDER BY id"), "0;1;2;");
    auto c = Context::open(file, schema());
    EXPECT_EQ(c->fetchAll("Event").front()->related("points").size(), 3u);
}

// A held object changed and saved while its owner is not loaded keeps its place.
TEST(StoreContext, ARelatedObjectKeepsItsOwnerWhenSavedWithoutIt) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    {
        auto c = Context::open(file, schema());
        addEvent(*c, "e", 1, 2);
        ASSERT_TRUE(c->save());
    }
    {
        auto c = Context::open(file, schema());
        auto points = c->fetchAll("Point");  // the event itself is never loaded
        ASSERT_EQ(points.size(), 2u);
        points[0]->setValue("value", std::int64_t{40});
        ASSERT_TRUE(c->save());
    }
    {
        auto c = Context::open(file, schema());
        auto event = c->fetchAll("Event").front();
        auto point = event->related("points").front();
        event.reset();  // the owner object goes away before the save
        point->setValue("value", std::int64_t{41});
        ASSERT_TRUE(c->save());
    }
    auto c = Context::open(file, schema());
    auto event = c->fetchAll("Event").front();
    ASSERT_EQ(event->related("points").size(), 2u);
    EXPECT_EQ(event->related("points")[0]->integerValue("value"), 41);
}

TEST(StoreContext, FetchSortsByAnAttributeWithUnsetFirst) {
    TempDir dir;
    auto c = Context::open(dir / "s.sqlite", schema());
    for (double when : {30.0, 10.0, 20.0})
        addEvent(*c, std::to_string(int(when)), when, 0);
    c->insert("Event")->setValue("name", std::string("unset"));
    ASSERT_TRUE(c->save());
    addEvent(*c, "15", 15, 0);  // pending, sorted in with the stored ones
    auto names = [](const std::vector<std::shared_ptr<Object>>& all) {
        std::string out;
        for (auto& o : all)
            out += *o->stringValue("name") + " ";
        return out;
    };
    EXPECT_EQ(names(c->fetchAll("Event", "when")), "unset 10 15 20 30 ");
    EXPECT_EQ(names(c->fetchAll("Event", "when", store::SortOrder::Descending)),
              "30 20 15 10 unset ");
    EXPECT_EQ(names(c->fetchAll("Event")), "30 10 20 unset 15 ");
}

TEST(StoreContext, AFailedSaveKeepsEveryChangePendingAndWritesNothing) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    auto c = Context::open(file, schema());
    addEvent(*c, "first", 1, 8);
    ASSERT_TRUE(c->save());

    // The disk refuses the fifth point of the next calibration.
    Raw raw(file);
    ASSERT_TRUE(
        raw.exec("CREATE TRIGGER refuse BEFORE UPDATE OF value ON Point WHEN NEW.value = 4 "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto e = addEvent(*c, "second", 2, 8);
    base::LogCapture log;
    EXPECT_FALSE(c->save());
    EXPECT_TRUE(log.contains("save failed"));
    EXPECT_TRUE(log.contains("disk full"));
    EXPECT_TRUE(c->hasChanges());
    EXPECT_TRUE(e->isInserted());
    EXPECT_EQ(raw.text("SELECT count(*) FROM Event"), "1;");
    EXPECT_EQ(raw.text("SELECT count(*) FROM Point"), "8;");

    ASSERT_TRUE(raw.exec("DROP TRIGGER refuse"));
    ASSERT_TRUE(c->save());
    EXPECT_EQ(raw.text("SELECT count(*) FROM Event"), "2;");
    EXPECT_EQ(raw.text("SELECT count(*) FROM Point"), "16;");
}

// The stored events of a file as text ("name:points;"), read by another connection.
std::string storedEvents(const std::filesystem::path& file) {
    return Raw(file).text(
        "SELECT name, (SELECT count(*) FROM Point WHERE Event_points = Event.id) FROM Event "
        "ORDER BY id");
}

// Every step of the store failing in turn, once and for ever. A save that fails leaves each
// object with what it holds either written whole or not at all, and keeps what it did not
// write for the next save, which writes it.
TEST(StoreContext, EveryStepOfASaveCanFailAndTheChangesWait) {
    // What the file may hold after the save below: each of its three parts done or not.
    std::set<std::string> whole;
    for (int done = 0; done < 8; ++done) {
        whole.insert(std::string(done & 1 ? "changed|2;" : "kept|2;") +
                     (done & 2 ? "" : "dropped|1;") + (done & 4 ? "new|3;" : ""));
    }
    for (bool forever : {false, true}) {
        bool reachedTheEnd = false;
        int failures = 0;
        for (long n = 1; n < 400 && !reachedTheEnd; ++n) {
            SCOPED_TRACE(testing::Message() << "step " << n << (forever ? " and on" : ""));
            TempDir dir;
            const auto file = dir / "s.sqlite";
            auto c = Context::open(file, schema());
            auto kept = addEvent(*c, "kept", 1, 2);
            auto dropped = addEvent(*c, "dropped", 2, 1);
            ASSERT_TRUE(c->save());
            // One save that inserts, changes and deletes.
            addEvent(*c, "new", 3, 3);
            kept->setValue("name", std::string("changed"));
            c->deleteObject(dropped);

            base::LogCapture log;
            store::setStepFailure(n, forever);
            const bool saved = c->save();
            const bool again = forever && !saved && c->save();
            reachedTheEnd = store::stepFailureArmed();
            store::setStepFailure(0, false);
            if (!saved) {
                ++failures;
                EXPECT_FALSE(again);
                EXPECT_TRUE(log.contains("save failed"));
                EXPECT_FALSE(c->saveError().empty());
                EXPECT_TRUE(c->hasChanges());
                EXPECT_EQ(whole.count(storedEvents(file)), 1u) << storedEvents(file);
                if (forever) {
                    EXPECT_EQ(storedEvents(file), "kept|2;dropped|1;");
                }
                ASSERT_TRUE(c->save());
            }
            EXPECT_EQ(storedEvents(file), "changed|2;new|3;");
            EXPECT_FALSE(c->hasChanges());
            EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
        }
        EXPECT_TRUE(reachedTheEnd);
        if (forever) {
            EXPECT_GT(failures, 5);  // a save is many steps
        } else {
            EXPECT_EQ(failures, 0);  // one fault is met by writing each object on its own
        }
    }
}

// A save that cannot write one object writes the others, and that object does not take the
// later saves down with it.
TEST(StoreContext, AnObjectThatCannotBeWrittenDoesNotHoldBackTheOthers) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    auto c = Context::open(file, schema());
    Raw raw(file);
    ASSERT_TRUE(
        raw.exec("CREATE TRIGGER refuse BEFORE UPDATE OF value ON Point WHEN NEW.value = 4 "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto refused = addEvent(*c, "refused", 1, 8);
    auto written = addEvent(*c, "written", 2, 2);
    base::LogCapture log;
    EXPECT_FALSE(c->save());
    EXPECT_TRUE(log.contains("disk full"));
    EXPECT_EQ(c->saveError(), "disk full");
    EXPECT_TRUE(refused->isInserted());
    EXPECT_FALSE(written->isInserted());
    EXPECT_EQ(storedEvents(file), "written|2;");

    // A later save of something else goes through, though the refused one still fails.
    auto later = addEvent(*c, "later", 3, 1);
    EXPECT_FALSE(c->save());
    EXPECT_FALSE(later->isInserted());
    EXPECT_EQ(storedEvents(file), "written|2;later|1;");

    // Once the disk takes it, it is written too.
    ASSERT_TRUE(raw.exec("DROP TRIGGER refuse"));
    ASSERT_TRUE(c->save());
    EXPECT_FALSE(c->hasChanges());
    EXPECT_EQ(storedEvents(file), "written|2;later|1;refused|8;");
}

// How many files of a folder an open moved aside.
int asidesIn(const std::filesystem::path& dir) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        n += entry.path().filename().string().find("-unreadable-") != std::string::npos;
    return n;
}

// Stores the events "a" (two points) and "b" (three points) in a new file.
bool storeTwoEvents(const std::filesystem::path& file) {
    auto c = Context::open(file, schema());
    addEvent(*c, "a", 1, 2);
    addEvent(*c, "b", 2, 3);
    return c->save();
}

// Opening with each step failing in turn: the context has the store or has none, the file is
// never harmed, and the next open reads all of it.
TEST(StoreContext, EveryStepOfAnOpenCanFailAndTheFileStays) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    ASSERT_TRUE(storeTwoEvents(file));
    bool reachedTheEnd = false;
    for (long n = 1; n < 200 && !reachedTheEnd; ++n) {
        SCOPED_TRACE(testing::Message() << "step " << n);
        base::LogCapture log;
        store::setStepFailure(n, false);
        // An I/O error is not a damaged file: even an opener that moves those aside keeps it.
        auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
        reachedTheEnd = store::stepFailureArmed();  // every step ran without the fault
        store::setStepFailure(0, false);
        EXPECT_TRUE(n > 4 || !reachedTheEnd);
        EXPECT_EQ(c->hasStore(), reachedTheEnd);
        EXPECT_EQ(log.contains("s.sqlite"), !reachedTheEnd);
        EXPECT_EQ(c->movedAsideTo(), std::nullopt);
        EXPECT_EQ(asidesIn(dir.path()), 0);
        c.reset();
        EXPECT_EQ(storedEvents(file), "a|2;b|3;");
        EXPECT_EQ(Raw(file).text("PRAGMA quick_check"), "ok;");
        auto reopened = Context::open(file, schema());
        ASSERT_TRUE(reopened->hasStore());
        EXPECT_EQ(reopened->fetchAll("Event").size(), 2u);
    }
    EXPECT_TRUE(reachedTheEnd);
    EXPECT_FALSE(store::stepFailureArmed());
}

// A fetch with each step failing in turn says it could not read and hands out no half-loaded
// object; the next fetch has everything.
TEST(StoreContext, EveryStepOfAFetchCanFailAndTheNextFetchHasAll) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    ASSERT_TRUE(storeTwoEvents(file));
    bool reachedTheEnd = false;
    for (long n = 1; n < 200 && !reachedTheEnd; ++n) {
        SCOPED_TRACE(testing::Message() << "step " << n);
        auto c = Context::open(file, schema());
        base::LogCapture log;
        bool ok = false;
        store::setStepFailure(n, false);
        const auto events = c->fetchAll("Event", "when", store::SortOrder::Ascending, &ok);
        reachedTheEnd = store::stepFailureArmed();
        store::setStepFailure(0, false);
        EXPECT_TRUE(n > 4 || !reachedTheEnd);  // a fetch of events and points is several steps
        EXPECT_EQ(ok, reachedTheEnd);
        EXPECT_EQ(log.contains("cannot read Event"), !ok);
        for (const auto& e : events)
            EXPECT_EQ(e->related("points").size(), *e->stringValue("name") == "a" ? 2u : 3u);
        const auto all = c->fetchAll("Event", "when", store::SortOrder::Ascending, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0]->related("points").size(), 2u);
        EXPECT_EQ(all[1]->related("points").size(), 3u);
    }
    EXPECT_TRUE(reachedTheEnd);
}

// The bytes of a store of two events whose third page (a table's root) was overwritten with
// zeros: a file SQLite opens, but damaged.
std::string storeWithAZeroedPage() {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    {
        auto c = Context::open(file, schema());
        addEvent(*c, "a", 1, 20);
        addEvent(*c, "b", 2, 20);
        EXPECT_TRUE(c->save());
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_GE(bytes.size(), 4u * 4096);
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\0');
    return bytes;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreContext, AFileThatIsNotAStoreIsLeftAsItIs) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "this is not a database, it is a shopping list\n"},
        {"damaged header", std::string("SQLite format 3\0", 16) + std::string(4080, '\xff')},
        {"a zeroed page", storeWithAZeroedPage()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        std::ofstream(file, std::ios::binary) << k.bytes;
        base::LogCapture log;
        auto c = Context::open(file, schema());
        EXPECT_FALSE(c->hasStore());
        EXPECT_TRUE(log.contains("dataStore.sqlite"));
        bool ok = true;
        EXPECT_TRUE(c->fetchAll("Event", "when", store::SortOrder::Ascending, &ok).empty());
        EXPECT_FALSE(ok);
        auto e = addEvent(*c, "x", 1, 1);  // inserting works in memory
        EXPECT_EQ(c->fetchAll("Event").size(), 1u);
        log.clear();
        EXPECT_FALSE(c->save());
        EXPECT_TRUE(log.contains("save failed"));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), k.bytes);
        EXPECT_FALSE(std::filesystem::exists(dir / "dataStore.sqlite-wal"));
    }
}

// An opener that asks for it gets a new store in place of an unreadable file, which is moved
// aside, whole, under a dated name (a second one beside the first).
TEST(StoreContext, AnUnreadableFileIsMovedAsideAndANewStoreStarted) {
    TempDir dir;
    const auto file = dir / "dataStore.sqlite";
    const std::string damaged = storeWithAZeroedPage();
    std::vector<std::filesystem::path> asides;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        std::ofstream(file.string() + "-wal", std::ios::binary) << "left over";
        base::LogCapture log;
        auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
        ASSERT_TRUE(c->hasStore());
        EXPECT_FALSE(c->isReadOnly());
        EXPECT_TRUE(c->fetchAll("Event").empty());
        ASSERT_TRUE(c->movedAsideTo().has_value());
        const auto aside = *c->movedAsideTo();
        asides.push_back(aside);
        EXPECT_EQ(aside.parent_path(), dir.path());
        EXPECT_TRUE(
            std::regex_match(aside.filename().string(),
                             std::regex(R"(dataStore-unreadable-\d{8}-\d{6}(-2)?\.sqlite)")));
        EXPECT_EQ(contentsOf(aside), damaged);
        EXPECT_EQ(contentsOf(aside.string() + "-wal"), "left over");
        EXPECT_TRUE(log.contains("damaged"));
        EXPECT_TRUE(log.contains("moved aside as " + aside.string()));
        // The new store keeps what is saved in it.
        addEvent(*c, "new", 3, 1);
        ASSERT_TRUE(c->save());
        c.reset();
        EXPECT_EQ(storedEvents(file), "new|1;");
    }
    EXPECT_NE(asides[0], asides[1]);
}

// A store a newer version of the program wrote is read, and never written.
TEST(StoreContext, ANewerStoreIsOpenForReadingOnly) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    {
        auto c = Context::open(file, schema(5));
        addEvent(*c, "from the future", 1, 2);
        ASSERT_TRUE(c->save());
    }
    const std::string before = contentsOf(file);
    base::LogCapture log;
    auto c = Context::open(file, schema(1), {store::Unreadable::MoveAside});
    ASSERT_TRUE(c->hasStore());
    EXPECT_TRUE(c->isReadOnly());
    EXPECT_NE(c->whyReadOnly().find("newer version"), std::string::npos);
    EXPECT_TRUE(log.contains("open for reading only"));
    const auto events = c->fetchAll("Event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->related("points").size(), 2u);
    addEvent(*c, "x", 2, 1);
    EXPECT_FALSE(c->save());
    EXPECT_NE(c->saveError().find("reading only"), std::string::npos);
    c.reset();
    EXPECT_EQ(contentsOf(file), before);
    EXPECT_EQ(Raw(file).text("PRAGMA user_version"), "5;");
}

// A store that cannot be written (a read-only folder or file) is read all the same, and each
// save says why it cannot be kept.
TEST(StoreContext, AStoreThatCannotBeWrittenIsReadAndSaysWhy) {
    struct Case {
        const char* name;
        bool folderReadOnly;
        const char* why;
    };
    for (const Case& k : {Case{"read-only folder", true, "its folder cannot be written"},
                          Case{"read-only file", false, "the file cannot be written"}}) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "s.sqlite";
        {
            auto c = Context::open(file, schema());
            addEvent(*c, "a", 1, 2);
            addEvent(*c, "b", 2, 3);
            ASSERT_TRUE(c->save());
        }  // closed: the file alone holds both
        ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
        std::filesystem::permissions(file, std::filesystem::perms(0444));
        std::filesystem::permissions(dir.path(),
                                     std::filesystem::perms(k.folderReadOnly ? 0555 : 0777));
        const std::string before = contentsOf(file);
        EXPECT_TRUE(testing_support::inUnprivilegedChild([&] {
            auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
            if (!c->hasStore() || !c->isReadOnly() || c->whyReadOnly() != k.why)
                return false;
            const auto events = c->fetchAll("Event", "when");
            if (events.size() != 2 || events[1]->related("points").size() != 3)
                return false;
            addEvent(*c, "c", 3, 1);
            return !c->save() && c->saveError().find(k.why) != std::string::npos;
        }));
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
        EXPECT_EQ(contentsOf(file), before);
        EXPECT_EQ(asidesIn(dir.path()), 0);
    }
}

// Every file of a folder with its bytes: what an open changed or left behind.
std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        out[entry.path().filename().string()] = contentsOf(entry.path());
    return out;
}

// The names of the files, in order.
std::vector<std::string> namesOf(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : files)
        out.push_back(name);
    return out;
}

// The events a context fetches, as storedEvents gives them.
std::string eventsOf(Context& c) {
    std::string out;
    for (const auto& e : c.fetchAll("Event", "when"))
        out += *e->stringValue("name") + "|" + std::to_string(e->related("points").size()) + ";";
    return out;
}

// A writer that stores the event "c" (one point) and ends without closing the store, as a
// killed program does: its log holds the transaction, not yet in the file, and its index is
// left beside it.
bool killedWriterAddsC(const std::filesystem::path& file) {
    const pid_t child = fork();
    if (child == 0) {
        auto c = Context::open(file, schema());
        addEvent(*c, "c", 3, 1);
        _exit(c->save() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::filesystem::file_size(file.string() + "-wal") > 0;
}

// Hands the folder and its files to the user the unprivileged child runs as, so that the
// child owns them as the program's user owns its own (nothing to do when not run as root).
void giveToTheChild(const std::filesystem::path& dir) {
    if (getuid() != 0)
        return;
    EXPECT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
}

// A disk with no room, made so and given room again: the store's seam, or a small tmpfs of
// the test's own filled to its last byte, which shows that the seam refuses what a real full
// disk refuses. The tmpfs is there only where the test may mount one (as root); tmpfs() is
// null elsewhere.
class NoRoom {
  public:
    static std::unique_ptr<NoRoom> seam(const std::filesystem::path& dir) {
        std::filesystem::create_directory(dir);
        return std::unique_ptr<NoRoom>(new NoRoom(dir, nullptr));
    }
    static std::unique_ptr<NoRoom> tmpfs(const std::filesystem::path& dir) {
        auto disk = support::FullDisk::mount(dir);
        return disk ? std::unique_ptr<NoRoom>(new NoRoom(dir, std::move(disk))) : nullptr;
    }
    ~NoRoom() { makeRoom(); }
    NoRoom(const NoRoom&) = delete;
    NoRoom& operator=(const NoRoom&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    void fill() {
        if (disk_) {
            EXPECT_TRUE(disk_->fill());
        } else {
            store::setDiskFull(true);
        }
    }
    void makeRoom() {
        store::setDiskFull(false);
        if (disk_)
            disk_->makeRoom();
    }

  private:
    NoRoom(std::filesystem::path dir, std::unique_ptr<support::FullDisk> disk)
        : dir_(std::move(dir)), disk_(std::move(disk)) {}

    std::filesystem::path dir_;
    std::unique_ptr<support::FullDisk> disk_;
};

// The disks of the full-disk tests: the seam always, a real tmpfs where it can be had.
std::vector<std::pair<const char*, std::unique_ptr<NoRoom>>> disksWithNoRoom(const TempDir& dir) {
    std::vector<std::pair<const char*, std::unique_ptr<NoRoom>>> out;
    out.emplace_back("the seam", NoRoom::seam(dir / "seam"));
    if (auto real = NoRoom::tmpfs(dir / "tmpfs")) {
        out.emplace_back("a full tmpfs", std::move(real));
    } else {
        std::cout << "[ NOTE     ] no tmpfs of the test's own here: the seam alone is tried\n";
    }
    return out;
}

// A store on a disk with no room to open it for writing is read: everything stored is there,
// in the file or in a log a killed writer left, every save says the disk is full, and no file
// is changed or made, whether the store is in a folder of its own or at the top of the disk.
// With room again, the store is written as ever.
TEST(StoreContext, ADiskWithNoRoomOpensTheStoreForReading) {
    struct Case {
        const char* name;
        bool killedWriter;  // the log holds the event "c", and its index is gone
        const char* events;
        const char* folder;  // the store's, on the disk
    };
    const Case cases[] = {
        {"a store closed cleanly", false, "a|2;b|3;", ""},
        {"a store closed cleanly, in a folder of its own", false, "a|2;b|3;", "data"},
        {"a log a killed writer left", true, "a|2;b|3;c|1;", ""},
        {"a log a killed writer left, in a folder of its own", true, "a|2;b|3;c|1;", "data"},
    };
    for (const Case& k : cases) {
        TempDir dir;
        for (auto& [diskName, disk] : disksWithNoRoom(dir)) {
            SCOPED_TRACE(testing::Message() << k.name << " on " << diskName);
            const auto folder = disk->dir() / k.folder;
            const auto file = folder / "dataStore.sqlite";
            const std::string wal = file.string() + "-wal";
            ASSERT_TRUE(storeTwoEvents(file));
            if (k.killedWriter) {
                ASSERT_TRUE(killedWriterAddsC(file));
                std::filesystem::remove(file.string() + "-shm");
            }
            const std::string before = contentsOf(file);
            const std::string logBefore = k.killedWriter ? contentsOf(wal) : "";
            disk->fill();
            const auto filesBefore = filesIn(folder);
            {
                base::LogCapture log;
                auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
                ASSERT_TRUE(c->hasStore()) << c->whyNoStore();
                EXPECT_TRUE(c->isReadOnly());
                EXPECT_EQ(c->whyReadOnly(), "the disk is full");
                EXPECT_TRUE(log.contains("open for reading only: the disk is full"));
                EXPECT_EQ(c->movedAsideTo(), std::nullopt);
                EXPECT_EQ(eventsOf(*c), k.events);
                addEvent(*c, "d", 4, 1);
                EXPECT_FALSE(c->save());
                EXPECT_EQ(c->saveError(), "the store is open for reading only: the disk is full");
            }
            EXPECT_EQ(contentsOf(file), before);
            if (k.killedWriter) {
                EXPECT_EQ(contentsOf(wal), logBefore);
            }
            EXPECT_EQ(namesOf(filesIn(folder)), namesOf(filesBefore));
            disk->makeRoom();
            auto c = Context::open(file, schema());
            EXPECT_FALSE(c->isReadOnly());
            addEvent(*c, "d", 4, 1);
            ASSERT_TRUE(c->save());
            c.reset();
            EXPECT_EQ(storedEvents(file), std::string(k.events) + "d|1;");
            EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
        }
    }
}

// A new store the disk has no room for is not made: no store, and no empty file left that a
// later start would take for one.
TEST(StoreContext, ANewStoreTheDiskHasNoRoomForIsNotMade) {
    TempDir dir;
    for (auto& [diskName, disk] : disksWithNoRoom(dir)) {
        SCOPED_TRACE(diskName);
        const auto file = disk->dir() / "dataStore.sqlite";
        disk->fill();
        const auto before = filesIn(disk->dir());
        {
            base::LogCapture log;
            auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
            EXPECT_FALSE(c->hasStore());
            EXPECT_EQ(c->whyNoStore(), "cannot be created: the disk is full");
            EXPECT_TRUE(log.contains("cannot be created: the disk is full"));
            addEvent(*c, "a", 1, 1);
            EXPECT_FALSE(c->save());
        }
        EXPECT_EQ(filesIn(disk->dir()), before);
        disk->makeRoom();
        auto c = Context::open(file, schema());
        EXPECT_FALSE(c->isReadOnly());
        addEvent(*c, "a", 1, 1);
        EXPECT_TRUE(c->save());
    }
}

// A disk that fills while the store is open: the save that meets it says so and keeps what
// it could not write, and the first save once there is room writes it.
TEST(StoreContext, ADiskThatFillsKeepsWhatItRefusedForTheNextSave) {
    TempDir dir;
    for (auto& [diskName, disk] : disksWithNoRoom(dir)) {
        SCOPED_TRACE(diskName);
        const auto file = disk->dir() / "dataStore.sqlite";
        auto c = Context::open(file, schema());
        addEvent(*c, "a", 1, 2);
        ASSERT_TRUE(c->save());
        EXPECT_FALSE(c->saveFoundTheDiskFull());
        disk->fill();
        auto refused = addEvent(*c, "b", 2, 8);
        base::LogCapture log;
        EXPECT_FALSE(c->save());
        EXPECT_EQ(c->saveError(), "the disk is full");
        EXPECT_TRUE(c->saveFoundTheDiskFull());
        EXPECT_TRUE(log.contains("save failed: the disk is full"));
        EXPECT_TRUE(refused->isInserted());
        EXPECT_EQ(storedEvents(file), "a|2;");
        disk->makeRoom();
        addEvent(*c, "c", 3, 1);
        ASSERT_TRUE(c->save());
        EXPECT_FALSE(c->hasChanges());
        EXPECT_EQ(storedEvents(file), "a|2;b|8;c|1;");
        EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
    }
}

// Objects deleted at once go from the file together, or, when the file cannot be written,
// nothing changes: the objects are not deleted, no delete waits for a later save, and the
// file holds them all. What else is pending stays pending either way.
TEST(StoreContext, ObjectsDeletedAtOnceGoTogetherOrNotAtAll) {
    struct Attempt {
        const char* name;
        bool written;  // the file takes the delete
    };
    // Deletes both stored events of `file` beside a pending one; true when the file then
    // holds only what the attempt expects, before and after a later save.
    const auto attempt = [](Context& c, const std::filesystem::path& file, bool written) {
        auto events = c.fetchAll("Event", "when");
        EXPECT_EQ(events.size(), 2u);
        auto pending = addEvent(c, "p", 3, 1);
        base::LogCapture log;
        EXPECT_EQ(c.deleteObjectsNow(events), written);
        for (const auto& e : events)
            EXPECT_EQ(e->isDeleted(), written);
        EXPECT_TRUE(pending->isInserted());
        EXPECT_EQ(eventsOf(c), written ? "p|1;" : "a|2;b|3;p|1;");
        EXPECT_EQ(storedEvents(file), written ? "" : "a|2;b|3;");
        if (!written) {
            EXPECT_FALSE(c.saveError().empty());
            EXPECT_TRUE(log.contains("save failed: " + c.saveError()));
        }
        return events;
    };
    const auto later = [](Context& c, const std::filesystem::path& file, bool written) {
        EXPECT_TRUE(c.save());
        EXPECT_FALSE(c.hasChanges());
        EXPECT_EQ(storedEvents(file), written ? "p|1;" : "a|2;b|3;p|1;");
        EXPECT_EQ(Raw(file).text("SELECT count(*) FROM Point"), written ? "1;" : "6;");
    };
    TempDir dir;
    for (auto& [diskName, disk] : disksWithNoRoom(dir)) {
        SCOPED_TRACE(diskName);
        const auto file = disk->dir() / "dataStore.sqlite";
        ASSERT_TRUE(storeTwoEvents(file));
        auto c = Context::open(file, schema());
        disk->fill();
        attempt(*c, file, false);
        EXPECT_TRUE(c->saveFoundTheDiskFull());
        disk->makeRoom();
        later(*c, file, false);
    }
    // Each step of the delete failing in turn: all of it, or none.
    bool reachedTheEnd = false;
    for (long n = 1; n < 100 && !reachedTheEnd; ++n) {
        SCOPED_TRACE(testing::Message() << "step " << n);
        TempDir stepDir;
        const auto file = stepDir / "dataStore.sqlite";
        ASSERT_TRUE(storeTwoEvents(file));
        auto c = Context::open(file, schema());
        auto events = c->fetchAll("Event", "when");
        store::setStepFailure(n, false);
        const bool deleted = c->deleteObjectsNow(events);
        reachedTheEnd = store::stepFailureArmed();
        store::setStepFailure(0, false);
        EXPECT_EQ(storedEvents(file), deleted ? "" : "a|2;b|3;");
        EXPECT_FALSE(c->hasChanges());
        EXPECT_TRUE(c->save());
        EXPECT_EQ(storedEvents(file), deleted ? "" : "a|2;b|3;");
    }
    EXPECT_TRUE(reachedTheEnd);
    // A store open for reading only (a newer version wrote it) deletes nothing, but objects
    // the file never held need no write; a store that can be written takes the delete.
    const Attempt attempts[] = {{"a store open for reading only", false},
                                {"a store that can be written", true}};
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.name);
        TempDir storeDir;
        const auto file = storeDir / "dataStore.sqlite";
        {
            auto c = Context::open(file, schema(a.written ? 1 : 5));
            addEvent(*c, "a", 1, 2);
            addEvent(*c, "b", 2, 3);
            ASSERT_TRUE(c->save());
        }
        auto c = Context::open(file, schema());
        ASSERT_EQ(c->isReadOnly(), !a.written);
        attempt(*c, file, a.written);
        if (a.written) {
            later(*c, file, true);
            continue;
        }
        const auto pending = c->fetchAll("Event", "when").back();
        ASSERT_TRUE(pending->isInserted());
        EXPECT_TRUE(c->deleteObjectsNow({pending}));
        EXPECT_FALSE(c->hasChanges());
        EXPECT_EQ(eventsOf(*c), "a|2;b|3;");
    }
}

// Opened for reading only, the store writes nothing and makes no file, whether its log is
// there or not: the folder holds the same files with the same bytes afterwards, and a log's
// transactions are read with the rest.
TEST(StoreContext, AReadOnlyOpenChangesNoFileAndLeavesNone) {
    struct Case {
        const char* name;
        int folderMode;
        int fileMode;
        int version;        // the store's; the opener knows version 1
        bool killedWriter;  // the log holds the event "c"
    };
    const Case cases[] = {
        {"read-only file", 0777, 0444, 1, false},
        {"read-only file and a killed writer's log", 0777, 0444, 1, true},
        {"read-only folder", 0555, 0644, 1, false},
        {"read-only folder and a killed writer's log", 0555, 0644, 1, true},
        {"written by a newer version", 0777, 0666, 5, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        {
            auto c = Context::open(file, schema(k.version));
            addEvent(*c, "a", 1, 2);
            addEvent(*c, "b", 2, 3);
            ASSERT_TRUE(c->save());
        }
        if (k.killedWriter) {
            ASSERT_TRUE(killedWriterAddsC(file));
        }
        std::filesystem::permissions(file, std::filesystem::perms(k.fileMode));
        std::filesystem::permissions(dir.path(), std::filesystem::perms(k.folderMode));
        const auto before = filesIn(dir.path());
        const std::string events = k.killedWriter ? "a|2;b|3;c|1;" : "a|2;b|3;";
        EXPECT_TRUE(testing_support::inUnprivilegedChild([&] {
            auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
            return c->hasStore() && c->isReadOnly() && eventsOf(*c) == events;
        }));
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

// The log and index a run left that could not write them (a run on a read-only file makes
// them with the file's mode): once the file is writable again, the next start is writable
// too, with every transaction the log held; where they are another user's, it is read and
// says which file to remove, and does so until there is none.
TEST(StoreContext, AWritableStartRecoversTheFilesAReadOnlyRunLeft) {
    // An earlier build's read-only run: SQLite's plain read-only open of the file.
    auto readOnlyRun = [](const std::filesystem::path& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const bool read =
            sqlite3_exec(db, "SELECT count(*) FROM Event", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return read;
    };
    struct Case {
        const char* name;
        bool killedWriter;  // the log holds the event "c", and it and the index are read-only
    };
    for (const Case& k : {Case{"an earlier read-only run", false},
                          Case{"a killed writer's log, made read-only", true}}) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        ASSERT_TRUE(storeTwoEvents(file));
        if (k.killedWriter) {
            ASSERT_TRUE(killedWriterAddsC(file));
        }
        giveToTheChild(dir.path());
        std::filesystem::permissions(file, std::filesystem::perms(0444));
        if (k.killedWriter) {
            for (const char* suffix : {"-wal", "-shm"})
                std::filesystem::permissions(file.string() + suffix, std::filesystem::perms(0444));
        } else {
            ASSERT_TRUE(testing_support::inUnprivilegedChild([&] { return readOnlyRun(file); }));
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            const auto part = file.string() + suffix;
            ASSERT_TRUE(std::filesystem::exists(part)) << suffix;
            ASSERT_EQ(std::filesystem::status(part).permissions(), std::filesystem::perms(0444));
        }
        std::filesystem::permissions(file, std::filesystem::perms(0644));
        const std::string events = k.killedWriter ? "a|2;b|3;c|1;" : "a|2;b|3;";
        EXPECT_TRUE(testing_support::inUnprivilegedChild([&] {
            auto c = Context::open(file, schema());
            if (!c->hasStore() || c->isReadOnly() || eventsOf(*c) != events)
                return false;
            addEvent(*c, "d", 4, 1);
            return c->save();
        }));
        EXPECT_EQ(storedEvents(file), events + std::string("d|1;"));
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));
        EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
    }

    // Another user's: the store is read, and told which file to remove, one after the other.
    if (getuid() != 0) {
        std::cout << "[ NOTE     ] another user's files need root: not tried\n";
        return;
    }
    TempDir dir;
    const auto file = dir / "dataStore.sqlite";
    ASSERT_TRUE(storeTwoEvents(file));
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    ASSERT_TRUE(readOnlyRun(file));  // as root: the log and index are root's
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    for (const std::string part : {"-shm", "-wal"}) {
        SCOPED_TRACE(part);
        const std::string why =
            "its " + std::string(part == "-wal" ? "log" : "index") + " dataStore.sqlite" + part +
            " cannot be written: remove that file" + (part == "-wal" ? " (it is empty)" : "") +
            " while no program has the store open";
        EXPECT_TRUE(testing_support::inUnprivilegedChild([&] {
            auto c = Context::open(file, schema());
            return c->isReadOnly() && c->whyReadOnly() == why && eventsOf(*c) == "a|2;b|3;";
        }));
        std::filesystem::remove(file.string() + part);
    }
    EXPECT_TRUE(testing_support::inUnprivilegedChild([&] {
        auto c = Context::open(file, schema());
        addEvent(*c, "d", 4, 1);
        return !c->isReadOnly() && c->save();
    }));
    EXPECT_EQ(storedEvents(file), "a|2;b|3;d|1;");
}

// Closing checkpoints the write-ahead log: a copy of the file alone holds every save.
TEST(StoreContext, ClosingLeavesEverythingInTheFileItself) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    auto c = Context::open(file, schema());
    addEvent(*c, "a", 1, 2);
    ASSERT_TRUE(c->save());
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
    c->close();
    EXPECT_FALSE(c->hasStore());
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_FALSE(c->save() && c->hasChanges());
    const auto copy = dir / "copy.sqlite";
    std::filesystem::copy_file(file, copy);
    EXPECT_EQ(storedEvents(copy), "a|2;");
}

TEST(StoreContext, MigrationAddsColumnsAndRunsItsSteps) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    const store::Entity v1Point{"Point", {{"value", AttributeType::Integer}}, {}, nullptr};
    const store::Entity v1Event{"Event", {{"name", AttributeType::String}}, {}, nullptr};
    {
        auto c = Context::open(file, store::Schema{1, {&v1Event, &v1Point}, {}, {}});
        c->insert("Event")->setValue("name", std::string("old"));
        ASSERT_TRUE(c->save());
    }
    EXPECT_EQ(Raw(file).text("PRAGMA user_version"), "1;");
    store::Schema v2 = schema(2);
    v2.migrations = {{2, {"UPDATE Event SET count = 7 WHERE count IS NULL"}}};
    {
        auto c = Context::open(file, v2);
        ASSERT_TRUE(c->hasStore());
        auto all = c->fetchAll("Event");
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]->stringValue("name"), "old");
        EXPECT_EQ(all[0]->integerValue("count"), 7);  // the step ran
        EXPECT_EQ(all[0]->boolValue("flag"), std::nullopt);
        EXPECT_TRUE(all[0]->related("points").empty());
    }
    EXPECT_EQ(Raw(file).text("PRAGMA user_version"), "2;");
    // The steps run once: a later open leaves the values alone.
    {
        Raw(file).exec("UPDATE Event SET count = NULL");
        auto c = Context::open(file, v2);
        EXPECT_EQ(c->fetchAll("Event")[0]->integerValue("count"), std::nullopt);
    }
    // A step that fails leaves the file at its version and the context without a store.
    store::Schema v3 = schema(3);
    v3.migrations = {{3, {"UPDATE NoSuchTable SET x = 1"}}};
    base::LogCapture log;
    auto c = Context::open(file, v3);
    EXPECT_FALSE(c->hasStore());
    EXPECT_TRUE(log.contains("migration to version 3"));
    EXPECT_EQ(Raw(file).text("PRAGMA user_version"), "2;");
}

// A writer killed in the middle of its saves leaves whole saves behind: every stored event has
// all of its points.
TEST(StoreContext, AWriterKilledMidSaveLeavesWholeSaves) {
    TempDir dir;
    const auto file = dir / "s.sqlite";
    Context::open(file, schema());  // create the tables before the race
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto c = Context::open(file, schema());
        for (int i = 0;; ++i) {
            addEvent(*c, "e", i, 8);
            c->save();
        }
    }
    // Let it write for a while, then kill it wherever it is.
    for (int tries = 0; tries < 400; ++tries) {
        usleep(5000);
        if (Raw(file).text("SELECT count(*) >= 20 FROM Event") == "1;")
            break;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    auto c = Context::open(file, schema());
    ASSERT_TRUE(c->hasStore());
    auto events = c->fetchAll("Event");
    EXPECT_GE(events.size(), 1u);
    for (auto& e : events)
        EXPECT_EQ(e->related("points").size(), 8u);
    EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
}

// The schema with the layout its files had before the store marked them: version 1, the
// tables and columns of today.
store::Schema schemaOfEarlierBuilds() {
    store::Schema s = schema();
    s.unmarked = {{1,
                   {{"Event", {"id", "name", "when", "flag", "count", "level"}},
                    {"Point", {"id", "value", "Event_points"}}}}};
    return s;
}

// What earlier builds wrote for that schema, as they wrote it: each table made with its id,
// then its columns added, the owner column's index, version 1, and no mark. With two events.
const char* const kEarlierBuildsStore =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS \"Event\" (id INTEGER PRIMARY KEY);"
    "ALTER TABLE \"Event\" ADD COLUMN \"name\" TEXT;"
    "ALTER TABLE \"Event\" ADD COLUMN \"when\" REAL;"
    "ALTER TABLE \"Event\" ADD COLUMN \"flag\" INTEGER;"
    "ALTER TABLE \"Event\" ADD COLUMN \"count\" INTEGER;"
    "ALTER TABLE \"Event\" ADD COLUMN \"level\" REAL;"
    "CREATE TABLE IF NOT EXISTS \"Point\" (id INTEGER PRIMARY KEY);"
    "ALTER TABLE \"Point\" ADD COLUMN \"value\" INTEGER;"
    "ALTER TABLE \"Point\" ADD COLUMN \"Event_points\" INTEGER;"
    "CREATE INDEX IF NOT EXISTS \"Point_Event_points\" ON \"Point\" (\"Event_points\");"
    "PRAGMA user_version=1;"
    "INSERT INTO Event (id, name, \"when\") VALUES (1, 'a', 1), (2, 'b', 2);"
    "INSERT INTO Point (value, Event_points) VALUES (0, 1), (1, 1), (0, 2), (1, 2), (2, 2);";

// Another program's database in WAL mode, whose writer was killed: its log holds a
// transaction not yet in the file.
void anotherProgramsWriterKilled(const std::filesystem::path& file) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        const int rc = sqlite3_exec(db,
                                    "PRAGMA journal_mode=WAL; CREATE TABLE notes(t TEXT);"
                                    "INSERT INTO notes VALUES ('mine')",
                                    nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(std::filesystem::file_size(file.string() + "-wal"), 0u);
}

// The files of a folder, each with its size and a digest of its bytes, but only the names of
// shared-memory indexes (which SQLite rebuilds as it reads a log, and which hold nothing the
// log does not).
std::map<std::string, std::string> keptIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : filesIn(dir)) {
        out[name] = name.ends_with("-shm") ? ""
                                           : std::to_string(bytes.size()) + " bytes, digest " +
                                                 std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// Beside the file's name, what a moved-aside copy of it is called ("-wal" …), with the name
// of the file itself as "".
std::map<std::string, std::string> bySuffix(const std::map<std::string, std::string>& files,
                                            const std::string& name) {
    std::map<std::string, std::string> out;
    for (const auto& [file, bytes] : files) {
        if (file.rfind(name, 0) == 0)
            out[file.substr(name.size())] = bytes;
    }
    return out;
}

// A database that is not a store of this program is never written into: an opener that leaves
// unreadable files leaves it, one that moves them aside moves it with its log, byte for byte,
// and starts a new store, marked as the program's, that keeps what is saved.
TEST(StoreContext, ADatabaseOfAnotherProgramIsNeverWrittenInto) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const auto sql = [](const char* statements) {
        return [statements](const std::filesystem::path& file) {
            ASSERT_TRUE(Raw(file).exec(statements));
        };
    };
    const Case cases[] = {
        {"a table of the schema's name in another layout, and one of another name",
         sql("CREATE TABLE Event(x TEXT); CREATE TABLE notes(t TEXT);")},
        {"only a table of someone else's", sql("CREATE TABLE notes(t TEXT);"
                                               "INSERT INTO notes VALUES ('mine')")},
        {"the schema's tables one column short, with no mark",
         sql("CREATE TABLE Event(id INTEGER PRIMARY KEY, name TEXT);"
             "CREATE TABLE Point(id INTEGER PRIMARY KEY, value INTEGER, Event_points INTEGER);"
             "PRAGMA user_version=1; INSERT INTO Event (name) VALUES ('older')")},
        {"the schema's own tables under another program's mark",
         [](const std::filesystem::path& file) {
             ASSERT_TRUE(storeTwoEvents(file));
             ASSERT_TRUE(Raw(file).exec("PRAGMA application_id=1234"));
         }},
        {"nothing in it but a version", sql("PRAGMA user_version=3")},
        {"another program's log that holds a transaction", anotherProgramsWriterKilled},
    };
    for (const Case& k : cases) {
        for (const auto unreadable :
             {store::Unreadable::LeaveAsItIs, store::Unreadable::MoveAside}) {
            const bool moveAside = unreadable == store::Unreadable::MoveAside;
            SCOPED_TRACE(testing::Message() << k.name << (moveAside ? ", moved aside" : ", left"));
            TempDir dir;
            const auto file = dir / "dataStore.sqlite";
            k.make(file);
            const auto before = keptIn(dir.path());
            base::LogCapture log;
            auto c = Context::open(file, schema(), {unreadable});
            EXPECT_TRUE(log.contains("not a store of this program"));
            if (!moveAside) {
                EXPECT_FALSE(c->hasStore());
                c.reset();
                EXPECT_EQ(keptIn(dir.path()), before);
                continue;
            }
            ASSERT_TRUE(c->hasStore());
            EXPECT_FALSE(c->isReadOnly());
            ASSERT_TRUE(c->movedAsideTo().has_value());
            EXPECT_EQ(c->whyMovedAside(), "it is not a store of this program");
            EXPECT_EQ(eventsOf(*c), "");
            addEvent(*c, "new", 3, 1);
            ASSERT_TRUE(c->save());
            const std::string aside = c->movedAsideTo()->filename().string();
            c.reset();
            EXPECT_EQ(bySuffix(keptIn(dir.path()), aside), bySuffix(before, "dataStore.sqlite"));
            EXPECT_EQ(storedEvents(file), "new|1;");
            EXPECT_EQ(Raw(file).text("PRAGMA application_id"),
                      std::to_string(store::kApplicationId) + ";");
        }
    }
}

// What the store takes for its own: a file or database with nothing in it (a new store), a
// store from before the mark in the layout the schema names for it, and each of the stores
// it marks. Each opens for writing, keeps what it held and carries the mark from then on.
TEST(StoreContext, AStoreOfThisProgramOpensForWritingWithWhatItHolds) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* events;
    };
    const Case cases[] = {
        {"an empty file", [](const auto& file) { std::ofstream(file, std::ios::binary); }, ""},
        {"an empty database",
         [](const auto& file) { ASSERT_TRUE(Raw(file).exec("PRAGMA page_size=1024; VACUUM")); },
         ""},
        {"a store an earlier build wrote",
         [](const auto& file) { ASSERT_TRUE(Raw(file).exec(kEarlierBuildsStore)); }, "a|2;b|3;"},
        {"a store an earlier build wrote, without its index",
         [](const auto& file) {
             ASSERT_TRUE(Raw(file).exec(kEarlierBuildsStore));
             ASSERT_TRUE(Raw(file).exec("DROP INDEX Point_Event_points"));
         },
         "a|2;b|3;"},
        {"a store this build wrote", [](const auto& file) { ASSERT_TRUE(storeTwoEvents(file)); },
         "a|2;b|3;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        k.make(file);
        {
            auto c = Context::open(file, schemaOfEarlierBuilds(), {store::Unreadable::MoveAside});
            ASSERT_TRUE(c->hasStore()) << c->whyNoStore();
            EXPECT_FALSE(c->isReadOnly());
            EXPECT_EQ(c->movedAsideTo(), std::nullopt);
            EXPECT_EQ(eventsOf(*c), k.events);
            addEvent(*c, "c", 3, 1);
            ASSERT_TRUE(c->save());
        }
        EXPECT_EQ(namesOf(filesIn(dir.path())), std::vector<std::string>{"dataStore.sqlite"});
        EXPECT_EQ(storedEvents(file), k.events + std::string("c|1;"));
        EXPECT_EQ(Raw(file).text("PRAGMA application_id"),
                  std::to_string(store::kApplicationId) + ";");
        EXPECT_EQ(Raw(file).text("PRAGMA user_version"), "1;");
        // Marked, it is the schema's whatever it has become; the layout from before the mark
        // no longer matters.
        auto c = Context::open(file, schema());
        EXPECT_FALSE(c->isReadOnly());
        EXPECT_EQ(eventsOf(*c), k.events + std::string("c|1;"));
    }
}

// Read-only opens know their stores too: a database of another program's that cannot be moved
// aside is left as it is, and so is a newer version's store whose layout lacks what this one
// reads; one that has it all is read.
TEST(StoreContext, AReadOnlyOpenReadsOnlyAStoreItCanRead) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        int folderMode;
        const char* whyNoStore;  // null: read
    };
    const store::Entity newerEvent{"Event", {{"name", AttributeType::String}}, {}, nullptr};
    const store::Entity newerNote{"Note", {{"text", AttributeType::String}}, {}, nullptr};
    const auto newer = [&](std::vector<const store::Entity*> entities) {
        return [&, entities](const std::filesystem::path& file) {
            auto c = Context::open(file, store::Schema{5, entities, {}, {}});
            c->insert("Event")->setValue("name", std::string("from the future"));
            ASSERT_TRUE(c->save());
        };
    };
    const Case cases[] = {
        {"another program's database in a read-only folder",
         [](const auto& file) { ASSERT_TRUE(Raw(file).exec("CREATE TABLE notes(t TEXT)")); },
         0555,
         "not a store of this program (it has the table notes, at version 0); left as it is"},
        {"a newer version's store that lacks a column this one reads",
         newer({&newerEvent, &newerNote}), 0777,
         "a newer version of the program wrote it in a layout this one cannot read (the table "
         "Event has no column when); left as it is"},
        {"a newer version's store with more than this one reads",
         newer({&kEvent, &kPoint, &newerNote}), 0777, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        k.make(file);
        std::filesystem::permissions(dir.path(), std::filesystem::perms(k.folderMode));
        const auto before = filesIn(dir.path());
        EXPECT_TRUE(testing_support::inUnprivilegedChild([&] {
            auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
            if (!k.whyNoStore)
                return c->isReadOnly() && eventsOf(*c) == "from the future|0;";
            return !c->hasStore() && c->whyNoStore() == k.whyNoStore;
        }));
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
        EXPECT_EQ(filesIn(dir.path()), before);
    }
}

// How a store's file can go while the store is open.
struct Removal {
    const char* name;
    std::function<void(const std::filesystem::path& file)> remove;
};
const Removal kRemovals[] = {
    {"the file", [](const auto& file) { std::filesystem::remove(file); }},
    {"the file, its log and its index",
     [](const auto& file) {
         for (const char* suffix : {"", "-wal", "-shm"})
             std::filesystem::remove(file.string() + suffix);
     }},
    {"its folder", [](const auto& file) { std::filesystem::remove_all(file.parent_path()); }},
};

// A store whose file is removed while it is open writes itself anew at the path at the next
// save, with everything it held: what was saved, what is pending and the save's own changes;
// its objects stay the store's (a change to one is written to its row). The folder then holds
// the new store alone, with nothing left of the removed one.
TEST(StoreContext, AStoreRemovedWhileOpenIsWrittenAnewWithAllItHeld) {
    struct Write {
        const char* name;
        std::function<bool(Context&, std::vector<std::shared_ptr<Object>>&)> write;
        const char* events;
    };
    const Write writes[] = {
        {"a save",
         [](Context& c, auto& events) {
             events[0]->setValue("name", std::string("a2"));
             addEvent(c, "c", 3, 1);
             return c.save();
         },
         "a2|2;b|3;p|1;c|1;"},
        {"a delete at once",
         [](Context& c, auto& events) { return c.deleteObjectsNow({events[1]}); }, "a|2;p|1;"},
    };
    for (const Removal& removal : kRemovals) {
        for (const Write& w : writes) {
            SCOPED_TRACE(testing::Message() << removal.name << " removed, then " << w.name);
            TempDir dir;
            const auto folder = dir / "data";
            const auto file = folder / "dataStore.sqlite";
            auto c = Context::open(file, schema());
            addEvent(*c, "a", 1, 2);
            addEvent(*c, "b", 2, 3);
            ASSERT_TRUE(c->save());
            auto events = c->fetchAll("Event", "when");
            // Pending when the file goes, and saved with the next save.
            auto pending = addEvent(*c, "p", 2.5, 1);
            removal.remove(file);
            base::LogCapture log;
            ASSERT_TRUE(w.write(*c, events)) << c->saveError();
            EXPECT_TRUE(log.contains("written anew"));
            if (std::string(w.name) == "a delete at once") {
                EXPECT_TRUE(pending->isInserted());
                ASSERT_TRUE(c->save());
            }
            EXPECT_FALSE(c->hasChanges());
            EXPECT_EQ(c->fetchAll("Event", "when").front(), events[0]);
            c.reset();
            EXPECT_EQ(namesOf(filesIn(folder)), std::vector<std::string>{"dataStore.sqlite"});
            EXPECT_EQ(storedEvents(file), w.events);
            EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
            EXPECT_EQ(Raw(file).text("PRAGMA journal_mode"), "wal;");
            EXPECT_EQ(Raw(file).text("PRAGMA application_id"),
                      std::to_string(store::kApplicationId) + ";");
        }
    }
}

// When the store cannot be written anew at the path (no room, no folder to be had, another
// file put there, which is never touched), the save fails and says why, what it held stays
// pending and nothing of the removed store is lost from the folder; once the way is clear,
// the next save writes it all.
TEST(StoreContext, AStoreThatCannotBeWrittenAnewSaysWhyAndWaits) {
    struct Case {
        const char* name;
        // Makes the path unwritable after the file went; returns what clears the way again.
        std::function<std::function<void()>(NoRoom&, const std::filesystem::path& file)> block;
        std::string why;  // after "the store <file> was "
        bool noSpace;
    };
    const Case cases[] = {
        {"a disk with no room",
         [](NoRoom& disk, const auto&) {
             disk.fill();
             return std::function<void()>([&disk] { disk.makeRoom(); });
         },
         "removed while it was open, and cannot be written anew there: the disk is full", true},
        {"a file where its folder was",
         [](NoRoom&, const auto& file) {
             std::filesystem::remove_all(file.parent_path());
             std::ofstream(file.parent_path()) << "in the way";
             return std::function<void()>([file] { std::filesystem::remove(file.parent_path()); });
         },
         "removed while it was open, and cannot be written anew there: its folder cannot be made "
         "again",
         false},
        {"another file put at the path",
         [](NoRoom&, const auto& file) {
             std::ofstream(file) << "someone else's";
             return std::function<void()>([file] {
                 EXPECT_EQ(contentsOf(file), "someone else's");
                 std::filesystem::remove(file);
             });
         },
         "replaced by another file while it was open; that file is left as it is", false},
    };
    TempDir dir;
    for (const Case& k : cases) {
        for (auto& [diskName, disk] : disksWithNoRoom(dir)) {
            if (!k.noSpace && std::string(diskName) != "the seam")
                continue;
            SCOPED_TRACE(testing::Message() << k.name << " on " << diskName);
            const auto folder = disk->dir() / "data";
            const auto file = folder / "dataStore.sqlite";
            auto c = Context::open(file, schema());
            addEvent(*c, "a", 1, 2);
            ASSERT_TRUE(c->save());
            std::filesystem::remove(file);
            const auto leftBeside = namesOf(filesIn(folder));
            const auto clear = k.block(*disk, file);
            auto b = addEvent(*c, "b", 2, 3);
            base::LogCapture log;
            EXPECT_FALSE(c->save());
            const std::string why = "the store " + file.string() + " was " + k.why;
            EXPECT_EQ(c->saveError(), why);
            EXPECT_TRUE(log.contains("save failed: " + why));
            EXPECT_EQ(c->saveFoundTheDiskFull(), k.noSpace);
            EXPECT_TRUE(b->isInserted());
            // A delete at once cannot go either, and changes nothing.
            auto events = c->fetchAll("Event", "when");
            EXPECT_FALSE(c->deleteObjectsNow({events[0]}));
            EXPECT_FALSE(events[0]->isDeleted());
            if (std::filesystem::is_directory(folder) && k.noSpace) {
                EXPECT_EQ(namesOf(filesIn(folder)), leftBeside);
            }
            clear();
            ASSERT_TRUE(c->save()) << c->saveError();
            EXPECT_FALSE(c->hasChanges());
            c.reset();
            EXPECT_EQ(namesOf(filesIn(folder)), std::vector<std::string>{"dataStore.sqlite"});
            EXPECT_EQ(storedEvents(file), "a|2;b|3;");
            EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
            std::filesystem::remove_all(folder);
        }
    }
}

// Writing the removed store anew with each of its steps failing in turn: the save writes all
// of it or none, and the next one writes what is left.
TEST(StoreContext, EveryStepOfWritingARemovedStoreAnewCanFail) {
    bool reachedTheEnd = false;
    for (long n = 1; n < 200 && !reachedTheEnd; ++n) {
        SCOPED_TRACE(testing::Message() << "step " << n);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        auto c = Context::open(file, schema());
        addEvent(*c, "a", 1, 2);
        ASSERT_TRUE(c->save());
        std::filesystem::remove(file);
        addEvent(*c, "b", 2, 3);
        store::setStepFailure(n, false);
        const bool saved = c->save();
        reachedTheEnd = store::stepFailureArmed();
        store::setStepFailure(0, false);
        if (!saved) {
            EXPECT_TRUE(c->hasChanges());
            EXPECT_FALSE(std::filesystem::exists(file) && storedEvents(file) == "a|2;b|3;");
        }
        ASSERT_TRUE(c->save()) << c->saveError();
        c.reset();
        EXPECT_EQ(namesOf(filesIn(dir.path())), std::vector<std::string>{"dataStore.sqlite"});
        EXPECT_EQ(storedEvents(file), "a|2;b|3;");
        EXPECT_EQ(Raw(file).text("PRAGMA integrity_check"), "ok;");
    }
    EXPECT_TRUE(reachedTheEnd);
}

// A log, index or journal with no store beside it (a store removed while a run had it open
// leaves them) is moved aside before a new store starts, whole, and the open says where.
TEST(StoreContext, ALogWithoutItsStoreIsMovedAsideNotDeleted) {
    struct Case {
        const char* name;
        std::vector<const char*> left;  // what is beside the path
        bool emptyFile;                 // an empty file at the path
    };
    const Case cases[] = {
        {"a log and its index", {"-wal", "-shm"}, false},
        {"a log beside an empty file", {"-wal"}, true},
        {"an index alone", {"-shm"}, false},
        {"a journal", {"-journal"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const auto file = dir / "dataStore.sqlite";
        std::map<std::string, std::string> left;
        for (const char* suffix : k.left) {
            left[suffix] = std::string("what the ") + suffix + " held";
            std::ofstream(file.string() + suffix, std::ios::binary) << left[suffix];
        }
        if (k.emptyFile)
            std::ofstream(file, std::ios::binary);
        base::LogCapture log;
        auto c = Context::open(file, schema(), {store::Unreadable::MoveAside});
        ASSERT_TRUE(c->hasStore());
        EXPECT_FALSE(c->isReadOnly());
        EXPECT_EQ(c->movedAsideTo(), std::nullopt);
        ASSERT_EQ(c->leftoversMovedAside().size(), k.left.size());
        std::map<std::string, std::string> kept;
        for (const auto& aside : c->leftoversMovedAside()) {
            const std::string name = aside.filename().string();
            EXPECT_EQ(aside.parent_path(), dir.path());
            std::smatch m;
            ASSERT_TRUE(std::regex_match(
                name, m, std::regex(R"(dataStore-leftover-\d{8}-\d{6}\.sqlite(-wal|-shm|-journal))")))
                << name;
            kept[m[1]] = contentsOf(aside);
            EXPECT_TRUE(log.contains("moved aside as " + aside.string()));
        }
        EXPECT_EQ(kept, left);
        addEvent(*c, "new", 1, 1);
        ASSERT_TRUE(c->save());
        c.reset();
        EXPECT_EQ(storedEvents(file), "new|1;");
    }
}

}  // namespace
