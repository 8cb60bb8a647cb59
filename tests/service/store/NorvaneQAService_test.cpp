#include "service/store/NorvaneQAService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>

#include "platform/base/log.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/store/HistoryModel.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/platform/base/unprivileged_child.h"
#include "tests/service/screens/overview_fixture.h"
#include "tests/service/service_environment.h"

namespace {

using service::CalibrationEvent;
using service::CalibrationPoint;
using service::LutData;
using service::NorvaneQAService;
using service::QATestEvent;
using testing_support::TempDir;

// The matches of one calibration: (percentage, level) in entry order.
using Matches = std::vector<std::pair<double, int>>;
const Matches kDefaults = {{0, 0},    {100, 255}, {50, 182},  {75, 221},
                           {25, 134}, {12.5, 98}, {6.25, 72}, {3.125, 53}};
const Matches kBrighter = {{0, 10},   {100, 250},  {50, 190},  {75, 228},
                           {25, 140}, {12.5, 105}, {6.25, 80}, {3.125, 60}};

// A service of its own over files in a fresh directory; restart() starts it again on the
// same store file, as the next launch of the program would.
class ServiceTest : public ::testing::Test {
  protected:
    void restart() { harness_.restart(); }
    std::filesystem::path storeFile() const { return harness_.storeFile(); }
    NorvaneQAService& s() { return harness_.service(); }

    // Stores a calibration the way the calibration screen does.
    std::shared_ptr<CalibrationEvent> storeCalibration(double date, const Matches& matches) {
        auto& c = *s().managedObjectContext();
        auto event = c.insert<CalibrationEvent>();
        event->setDate(base::Date::sinceReferenceDate(date));
        for (auto [first, second] : matches) {
            auto p = c.insert<CalibrationPoint>();
            p->setFirst(first);
            p->setSecond(second);
            event->addCalibrationPoint(p);
        }
        s().calibrationEvents().push_back(event);
        EXPECT_TRUE(c.save());
        return event;
    }

    std::shared_ptr<QATestEvent> storeTest(double date, int calibrated) {
        return overview_testing::storeTest(s(), date, calibrated);
    }

    static std::vector<float> lutOf(const Matches& matches) {
        std::vector<LutData::Point> points;
        for (auto [f, v] : matches)
            points.push_back({f, static_cast<double>(v)});
        LutData lut;
        EXPECT_TRUE(
            lut.calculateDicom(points, service::kCalibrationLmin, service::kCalibrationLmax));
        return std::vector<float>(lut._getLutRef(), lut._getLutRef() + LutData::kEntries);
    }
    std::vector<float> currentLut() {
        return std::vector<float>(s()._getLutRef(), s()._getLutRef() + LutData::kEntries);
    }
    static std::vector<float> identity() {
        const LutData lut;
        return std::vector<float>(lut._getLutRef(), lut._getLutRef() + LutData::kEntries);
    }
    std::vector<std::pair<double, std::int64_t>> pointsInForce() {
        std::vector<std::pair<double, std::int64_t>> out;
        for (auto& p : s().calibrationPoints())
            out.emplace_back(*p->first(), *p->second());
        return out;
    }

    testing_support::ServiceHarness harness_;
};

TEST_F(ServiceTest, FirstStartOnAnEmptyStore) {
    EXPECT_TRUE(s().managedObjectContext()->hasStore());
    EXPECT_FALSE(s().isCalibrated());
    EXPECT_TRUE(s().calibrationPoints().empty());
    EXPECT_EQ(s().lastCalibrationDate(), std::nullopt);
    EXPECT_EQ(s().lastQATestEvent(), nullptr);
    EXPECT_EQ(s().BrevioData(), nullptr);
    EXPECT_EQ(s().status(), 0);
    EXPECT_EQ(currentLut(), identity());
    // The fallbacks of the service are registered, not stored.
    EXPECT_EQ(harness_.defaults().stringValue(service::defaults::kDepId), "");
    EXPECT_EQ(harness_.defaults().stringValue(service::defaults::kTerminated), "NO");
    EXPECT_FALSE(harness_.defaults().boolValue(service::defaults::kTerminated));
    EXPECT_FALSE(std::filesystem::exists(harness_.dir() / "defaults.plist"));
}

TEST_F(ServiceTest, NewestStoredCalibrationIsInForceAfterARestart) {
    // Stored out of date order: the newer one first.
    storeCalibration(2000, kBrighter);
    storeCalibration(1000, kDefaults);
    restart();
    ASSERT_EQ(s().calibrationEvents().size(), 2u);
    EXPECT_EQ(s().calibrationEvents()[0]->date(), base::Date::sinceReferenceDate(1000));
    EXPECT_EQ(s().lastCalibrationDate(), base::Date::sinceReferenceDate(2000));
    EXPECT_TRUE(s().isCalibrated());
    // The points of the newest, sorted by percentage, and the LUT computed from them.
    EXPECT_EQ(pointsInForce(), (std::vector<std::pair<double, std::int64_t>>{{0, 10},
                                                                             {3.125, 60},
                                                                             {6.25, 80},
                                                                             {12.5, 105},
                                                                             {25, 140},
                                                                             {50, 190},
                                                                             {75, 228},
                                                                             {100, 250}}));
    EXPECT_EQ(currentLut(), lutOf(kBrighter));
    EXPECT_FLOAT_EQ(s().lookup(0.0f), 10.0f / 255.0f);
}

// Apply and Reset hold until the program ends: each start puts the newest stored calibration
// in force again.
TEST_F(ServiceTest, ApplyAndResetHoldUntilTheNextStart) {
    storeCalibration(1000, kDefaults);
    storeCalibration(2000, kBrighter);
    const std::function<void()> choices[] = {[&] { s().apply(s().calibrationEvents().front()); },
                                             [&] { s().reset(); }};
    for (const auto& choose : choices) {
        choose();
        EXPECT_NE(currentLut(), lutOf(kBrighter));
        restart();
        EXPECT_EQ(currentLut(), lutOf(kBrighter));
    }
}

TEST_F(ServiceTest, AnEventWithFewerThanTwoPointsLeavesTheServiceUncalibrated) {
    struct Case {
        const char* name;
        Matches matches;
    };
    const Case cases[] = {{"no points", {}}, {"one point", {{50, 128}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto good = storeCalibration(1000, kDefaults);
        s().apply(good);
        ASSERT_TRUE(s().isCalibrated());
        auto poor = storeCalibration(5000, c.matches);
        const auto before = s().lutData();
        s().apply(poor);
        EXPECT_FALSE(s().isCalibrated());
        EXPECT_NE(s().lutData(), before);
        EXPECT_EQ(currentLut(), identity());
        // And so it is after a restart, the poor one being the newest.
        restart();
        EXPECT_FALSE(s().isCalibrated());
        EXPECT_EQ(currentLut(), identity());
        EXPECT_EQ(s().lastCalibrationDate(), base::Date::sinceReferenceDate(5000));
        s().clearCalibrationHistory();
    }
}

TEST_F(ServiceTest, ApplyNullChangesNothing) {
    s().apply(storeCalibration(1000, kDefaults));
    const auto lut = s().lutData();
    s().apply(nullptr);
    EXPECT_EQ(s().lutData(), lut);
    EXPECT_TRUE(s().isCalibrated());
}

TEST_F(ServiceTest, ResetKeepsOrReplacesTheLut) {
    // Uncalibrated: nothing changes, the same LutData object stays.
    auto lut = s().lutData();
    s().reset();
    EXPECT_EQ(s().lutData(), lut);

    s().apply(storeCalibration(1000, kDefaults));
    lut = s().lutData();
    auto& points = s().calibrationPoints();
    s().reset();
    EXPECT_FALSE(s().isCalibrated());
    EXPECT_NE(s().lutData(), lut);
    EXPECT_EQ(currentLut(), identity());
    EXPECT_EQ(&points, &s().calibrationPoints());  // the same list, emptied
    // The stored calibration stays.
    EXPECT_EQ(s().calibrationEvents().size(), 1u);
    restart();
    EXPECT_EQ(s().calibrationEvents().size(), 1u);
}

TEST_F(ServiceTest, ClearCalibrationHistoryDeletesCalibrationsAndKeepsTests) {
    storeCalibration(1000, kDefaults);
    storeCalibration(2000, kBrighter);
    storeTest(1500, 8);
    restart();
    ASSERT_TRUE(s().isCalibrated());
    const auto lut = s().lutData();
    s().clearCalibrationHistory();
    EXPECT_TRUE(s().calibrationEvents().empty());
    EXPECT_FALSE(s().isCalibrated());
    EXPECT_NE(s().lutData(), lut);
    EXPECT_EQ(currentLut(), identity());
    EXPECT_EQ(s().qaTestEvents().size(), 1u);
    restart();
    EXPECT_TRUE(s().calibrationEvents().empty());
    EXPECT_TRUE(s().managedObjectContext()->fetchAll<CalibrationPoint>().empty());
    EXPECT_EQ(s().qaTestEvents().size(), 1u);
    // Uncalibrated already: the same LutData stays.
    const auto identityLut = s().lutData();
    s().clearCalibrationHistory();
    EXPECT_EQ(s().lutData(), identityLut);
}

TEST_F(ServiceTest, LookupFollowsTheLutAndIsNaNOutsideZeroToOne) {
    for (int i = 0; i <= 255; ++i) {
        const float level = static_cast<float>(i) / 255.0f;
        EXPECT_FLOAT_EQ(s().lookup(level), level) << i;
    }
    for (float outside : {1.5f, -0.1f, 1.0001f, NAN})
        EXPECT_TRUE(std::isnan(s().lookup(outside)));
    s().apply(storeCalibration(1000, kDefaults));
    const auto lut = lutOf(kDefaults);
    EXPECT_FLOAT_EQ(s().lookup(1.0f), lut[255]);
    EXPECT_TRUE(std::isnan(s().lookup(1.5f)));
}

TEST_F(ServiceTest, TestResultsPersistInDateOrderWithTheirUploadedMark) {
    auto late = storeTest(3000, 9);
    auto early = storeTest(1000, 4);
    early->setUploaded(false);
    ASSERT_TRUE(s().managedObjectContext()->save());
    restart();
    ASSERT_EQ(s().qaTestEvents().size(), 2u);
    auto& first = *s().qaTestEvents()[0];
    EXPECT_EQ(first.calibratedScore(), 4);
    EXPECT_EQ(first.uploaded(), false);  // a stored false is a mark …
    auto last = s().lastQATestEvent();
    EXPECT_EQ(last->calibratedScore(), 9);
    EXPECT_EQ(last->uncalibratedScore(), 3);
    EXPECT_EQ(last->goodScore(), 0);
    EXPECT_EQ(last->excellentScore(), 10);
    EXPECT_EQ(last->requester(), "test");
    EXPECT_EQ(last->uploaded(), std::nullopt);  // … unset is not
}

TEST_F(ServiceTest, AnUnreadableStoreIsMovedAsideAndLaterResultsAreKept) {
    harness_.stop();
    const std::string junk = "PK\x03\x04 not a store at all";
    std::ofstream(storeFile(), std::ios::binary) << junk;
    base::LogCapture log;
    restart();
    EXPECT_TRUE(log.contains("moved aside as"));
    EXPECT_FALSE(s().isCalibrated());
    EXPECT_TRUE(s().calibrationEvents().empty());
    EXPECT_TRUE(s().qaTestEvents().empty());
    EXPECT_EQ(currentLut(), identity());
    // Never written over: the file is beside the new store, as it was.
    const auto aside = s().managedObjectContext()->movedAsideTo();
    ASSERT_TRUE(aside.has_value());
    std::ifstream in(*aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
    // The user is told at the start what could not be read and where it is kept, once.
    ui::Application::shared().start({1024, 768}, 1);
    const auto& window = ui::Application::shared().window();
    s().checkStore();
    ASSERT_EQ(window->alerts().size(), 1u);
    const auto alert = window->topAlert();
    EXPECT_EQ(alert->title(), "The history could not be read.");
    EXPECT_EQ(alert->message(), "The history store " + storeFile().string() +
                                    " could not be read: it is not a store (file is not a "
                                    "database). It is kept as " +
                                    aside->string() +
                                    ". The history starts again empty and keeps the results "
                                    "from now on.");
    alert->dismissWithClickedButtonIndex(0, ui::Animated::No);
    s().checkStore();
    EXPECT_EQ(window->topAlert(), nullptr);
    ui::Application::shared().shutdown();
    // Results go into the new store and are there after a restart.
    storeCalibration(1000, kDefaults);
    storeTest(2000, 7);
    restart();
    EXPECT_TRUE(s().isCalibrated());
    EXPECT_EQ(s().qaTestEvents().size(), 1u);
}

// A store that cannot be written (a read-only data folder) is read: the newest calibration is
// in force, and the log says that results cannot be saved.
TEST_F(ServiceTest, AStoreThatCannotBeWrittenKeepsTheCalibrationInForce) {
    storeCalibration(1000, kDefaults);
    storeCalibration(2000, kBrighter);
    harness_.stop();
    namespace fs = std::filesystem;
    fs::permissions(storeFile(), fs::perms(0444));
    fs::permissions(harness_.dir(), fs::perms(0555));
    const auto brighter = lutOf(kBrighter);
    const bool ok = testing_support::inUnprivilegedChild([&] {
        base::LogCapture log;
        restart();
        if (!s().isCalibrated() || currentLut() != brighter || s().calibrationEvents().size() != 2)
            return false;
        if (!log.contains("Results cannot be saved") || !log.contains("cannot be written"))
            return false;
        // Clear History deletes nothing it cannot delete from the file.
        std::string why;
        if (s().clearCalibrationHistory(&why) || s().calibrationEvents().size() != 2 ||
            currentLut() != brighter ||
            why != "the history can be read but not written (its folder cannot be written)")
            return false;
        auto test = s().managedObjectContext()->insert<QATestEvent>();
        s().qaTestEvents().push_back(test);
        return !s().managedObjectContext()->save() && test->hasChanges();
    });
    fs::permissions(harness_.dir(), fs::perms(0700));
    EXPECT_TRUE(ok);
}

// The disk has no room for as long as it lives (the store's seam).
struct DiskWithNoRoom {
    DiskWithNoRoom() { store::setDiskFull(true); }
    ~DiskWithNoRoom() { store::setDiskFull(false); }
    DiskWithNoRoom(const DiskWithNoRoom&) = delete;
    DiskWithNoRoom& operator=(const DiskWithNoRoom&) = delete;
};

// The texts the QA test screen gives its failed save.
const service::SaveFailureTexts kTestTexts{"The QA test result could not be stored.",
                                           "It is not saved yet", "It is not kept"};

// A finished test appended to the history, not saved yet.
std::shared_ptr<QATestEvent> newTest(NorvaneQAService& s, double date) {
    auto test = s.managedObjectContext()->insert<QATestEvent>();
    test->setDate(base::Date::sinceReferenceDate(date));
    test->setCalibratedScore(8);
    s.qaTestEvents().push_back(test);
    return test;
}

// A start on a disk with no room to open the store for writing: the store is read, so the
// newest calibration is in force; the user is told once why results cannot be saved, and a
// result's alert gives the same reason. Nothing stored is lost once there is room.
TEST_F(ServiceTest, ADiskWithNoRoomAtStartKeepsTheCalibrationInForceAndSaysSoOnce) {
    storeCalibration(1000, kDefaults);
    storeCalibration(2000, kBrighter);
    harness_.stop();
    {
        DiskWithNoRoom full;
        base::LogCapture log;
        restart();
        EXPECT_TRUE(s().isCalibrated());
        EXPECT_EQ(currentLut(), lutOf(kBrighter));
        EXPECT_EQ(s().lastCalibrationDate(), base::Date::sinceReferenceDate(2000));
        EXPECT_TRUE(s().managedObjectContext()->isReadOnly());
        EXPECT_TRUE(log.contains("Results cannot be saved"));
        EXPECT_TRUE(log.contains("the disk is full"));

        ui::Application::shared().start({1024, 768}, 1);
        const auto& window = ui::Application::shared().window();
        s().checkStore();
        auto alert = window->topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Results cannot be saved.");
        EXPECT_EQ(alert->message(),
                  "The history can be read but not written: the disk is full. Calibrations and "
                  "QA tests can be done, but their results are not kept.");
        ASSERT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
        alert->dismissWithClickedButtonIndex(0, ui::Animated::No);
        s().checkStore();  // once in a run
        EXPECT_EQ(window->topAlert(), nullptr);

        const auto test = newTest(s(), 3000);
        EXPECT_FALSE(s().saveResult(test, kTestTexts));
        alert = window->topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "The QA test result could not be stored.");
        EXPECT_EQ(alert->message(), "It is not kept: the disk is full.");
        ui::Application::shared().shutdown();
    }
    restart();
    EXPECT_FALSE(s().managedObjectContext()->isReadOnly());
    EXPECT_EQ(s().calibrationEvents().size(), 2u);
    EXPECT_EQ(currentLut(), lutOf(kBrighter));
}

// Clear History where the store cannot be written deletes nothing: the history, the
// calibration in force and the file stay as they are, no delete waits for a later save, and
// why is given. With room, it clears.
TEST_F(ServiceTest, AHistoryThatCannotBeWrittenIsNotCleared) {
    struct Case {
        const char* name;
        bool fullAtStart;  // the store is open for reading only; else the disk fills later
        const char* why;
    };
    const Case cases[] = {
        {"a disk full at the start", true,
         "the history can be read but not written (the disk is full)"},
        {"a disk that fills while the program runs", false,
         "the history store could not be written (the disk is full)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        storeCalibration(1000, kDefaults);
        storeCalibration(2000, kBrighter);
        harness_.stop();
        if (k.fullAtStart) {
            DiskWithNoRoom full;
            restart();
        } else {
            restart();
        }
        const auto events = s().calibrationEvents();
        const auto lut = s().lutData();
        {
            DiskWithNoRoom full;
            std::string why;
            EXPECT_FALSE(s().clearCalibrationHistory(&why));
            EXPECT_EQ(why, k.why);
        }
        EXPECT_EQ(s().calibrationEvents(), events);
        EXPECT_EQ(s().lutData(), lut);
        EXPECT_EQ(currentLut(), lutOf(kBrighter));
        EXPECT_FALSE(s().managedObjectContext()->hasChanges());
        // A later save (the next result's) takes no delete with it.
        s().managedObjectContext()->save();
        restart();
        EXPECT_EQ(s().calibrationEvents().size(), 2u);
        EXPECT_EQ(currentLut(), lutOf(kBrighter));
        EXPECT_TRUE(s().clearCalibrationHistory());
        EXPECT_TRUE(s().calibrationEvents().empty());
        EXPECT_FALSE(s().isCalibrated());
        restart();
        EXPECT_TRUE(s().calibrationEvents().empty());
    }
}

// A result the disk had no room for waits in the store and the alert says when it is saved:
// with the next result, or as the program ends, once there is room. Both do.
TEST(ServiceStore, AResultTheDiskHadNoRoomForIsSavedWithTheNextOrAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(NorvaneQAService&)> then;
        size_t stored;
    };
    const Case cases[] = {
        {"the next result",
         [](NorvaneQAService& s) { EXPECT_TRUE(s.saveResult(newTest(s, 2000), kTestTexts)); }, 2},
        {"the program's end", [](NorvaneQAService& s) { EXPECT_TRUE(s.finish(1.0)); }, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::ServiceHarness harness;
        ui::Application::shared().start({1024, 768}, 1);
        {
            DiskWithNoRoom full;
            EXPECT_FALSE(
                harness.service().saveResult(newTest(harness.service(), 1000), kTestTexts));
        }
        const auto alert = ui::Application::shared().window()->topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(),
                  "It is not saved yet: the disk is full. It will be saved with the next result, "
                  "or as the program ends, once there is room.");
        ui::Application::shared().shutdown();
        k.then(harness.service());
        harness.restart();
        ASSERT_EQ(harness.service().qaTestEvents().size(), k.stored);
        EXPECT_EQ(harness.service().qaTestEvents()[0]->date(),
                  base::Date::sinceReferenceDate(1000));
    }
}

// Runs SQL on a file with a connection of its own, as another program would; true when all of
// it ran.
bool runSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    const bool ran = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                     sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The history as builds before the store marked its files wrote it, statement for statement:
// each table made with its id and its columns added, the index of the points' owner, version
// 1, no mark, WAL mode. It holds one calibration of `matches` at `date` and one test.
std::string earlierBuildsHistory(double date, const Matches& matches) {
    std::string sql =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS \"CalibrationEvent\" (id INTEGER PRIMARY KEY);"
        "ALTER TABLE \"CalibrationEvent\" ADD COLUMN \"uploaded\" INTEGER;"
        "ALTER TABLE \"CalibrationEvent\" ADD COLUMN \"date\" REAL;"
        "ALTER TABLE \"CalibrationEvent\" ADD COLUMN \"requester\" TEXT;"
        "CREATE TABLE IF NOT EXISTS \"CalibrationPoint\" (id INTEGER PRIMARY KEY);"
        "ALTER TABLE \"CalibrationPoint\" ADD COLUMN \"first\" REAL;"
        "ALTER TABLE \"CalibrationPoint\" ADD COLUMN \"second\" INTEGER;"
        "ALTER TABLE \"CalibrationPoint\" ADD COLUMN \"CalibrationEvent_calibrationPoints\" "
        "INTEGER;"
        "CREATE TABLE IF NOT EXISTS \"QATestEvent\" (id INTEGER PRIMARY KEY);"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"uploaded\" INTEGER;"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"date\" REAL;"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"calibratedScore\" INTEGER;"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"uncalibratedScore\" INTEGER;"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"goodScore\" INTEGER;"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"excellentScore\" INTEGER;"
        "ALTER TABLE \"QATestEvent\" ADD COLUMN \"requester\" TEXT;"
        "CREATE INDEX IF NOT EXISTS \"CalibrationPoint_CalibrationEvent_calibrationPoints\" ON "
        "\"CalibrationPoint\" (\"CalibrationEvent_calibrationPoints\");"
        "PRAGMA user_version=1;";
    sql += "INSERT INTO CalibrationEvent (id, date) VALUES (1, " + std::to_string(date) + ");";
    for (auto [first, second] : matches) {
        sql += "INSERT INTO CalibrationPoint (first, second, CalibrationEvent_calibrationPoints) "
               "VALUES (" +
               std::to_string(first) + ", " + std::to_string(second) + ", 1);";
    }
    sql += "INSERT INTO QATestEvent (date, calibratedScore, uncalibratedScore, goodScore, "
           "excellentScore, requester) VALUES (" +
           std::to_string(date + 10) + ", 9, 3, 0, 10, 'test');";
    return sql;
}

// A history an earlier build wrote is the history still: its calibration is in force, both
// histories are there, nothing is moved aside, and the results saved from now on are kept
// beside them, in a file that now carries the store's mark.
TEST_F(ServiceTest, AHistoryAnEarlierBuildWroteOpensAsItDid) {
    harness_.stop();
    std::filesystem::remove(storeFile());
    ASSERT_TRUE(runSql(storeFile(), earlierBuildsHistory(1000, kDefaults)));
    base::LogCapture log;
    restart();
    EXPECT_FALSE(log.contains("moved aside"));
    EXPECT_EQ(s().managedObjectContext()->movedAsideTo(), std::nullopt);
    EXPECT_FALSE(s().managedObjectContext()->isReadOnly());
    ASSERT_EQ(s().calibrationEvents().size(), 1u);
    EXPECT_EQ(s().lastCalibrationDate(), base::Date::sinceReferenceDate(1000));
    EXPECT_EQ(currentLut(), lutOf(kDefaults));
    ASSERT_NE(s().lastQATestEvent(), nullptr);
    EXPECT_EQ(s().lastQATestEvent()->calibratedScore(), 9);
    storeCalibration(2000, kBrighter);
    storeTest(3000, 7);
    restart();
    EXPECT_EQ(s().calibrationEvents().size(), 2u);
    EXPECT_EQ(s().qaTestEvents().size(), 2u);
    EXPECT_EQ(currentLut(), lutOf(kBrighter));
    harness_.stop();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* mark = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &mark, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(mark), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(mark, 0), store::kApplicationId);
    sqlite3_finalize(mark);
    sqlite3_close(db);
}

// A database at the store's path that is not a history of this program is never written into:
// it is moved aside as it is, the start says where it is kept, and a new store keeps the
// results from then on.
TEST_F(ServiceTest, ADatabaseOfAnotherProgramIsMovedAsideAndLaterResultsAreKept) {
    struct Case {
        const char* name;
        std::string sql;
    };
    const Case cases[] = {
        {"a table of the history's name in another layout, and one of another name",
         "CREATE TABLE CalibrationEvent(x TEXT); CREATE TABLE notes(t TEXT);"},
        {"only a table of someone else's",
         "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('mine');"},
        {"the history's tables under another program's mark",
         earlierBuildsHistory(1000, kDefaults) + "PRAGMA application_id=7;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        harness_.stop();
        for (const auto& entry : std::filesystem::directory_iterator(harness_.dir())) {
            if (entry.path().filename().string().rfind("dataStore", 0) == 0)
                std::filesystem::remove(entry.path());
        }
        ASSERT_TRUE(runSql(storeFile(), k.sql));
        const std::string before = bytesOf(storeFile());
        base::LogCapture log;
        restart();
        EXPECT_TRUE(log.contains("not a store of this program"));
        EXPECT_FALSE(log.contains("cannot read"));
        EXPECT_TRUE(s().calibrationEvents().empty());
        EXPECT_TRUE(s().qaTestEvents().empty());
        EXPECT_FALSE(s().isCalibrated());
        const auto aside = s().managedObjectContext()->movedAsideTo();
        ASSERT_TRUE(aside.has_value());
        EXPECT_TRUE(std::regex_match(aside->filename().string(),
                                     std::regex(R"(dataStore-unreadable-\d{8}-\d{6}\.sqlite)")));
        EXPECT_EQ(bytesOf(*aside), before);

        ui::Application::shared().start({1024, 768}, 1);
        const auto& window = ui::Application::shared().window();
        s().checkStore();
        ASSERT_EQ(window->alerts().size(), 1u);
        const auto alert = window->topAlert();
        EXPECT_EQ(alert->title(), "The history could not be read.");
        EXPECT_EQ(alert->message(), "The history store " + storeFile().string() +
                                        " could not be read: it is not a store of this program. "
                                        "It is kept as " +
                                        aside->string() +
                                        ". The history starts again empty and keeps the results "
                                        "from now on.");
        alert->dismissWithClickedButtonIndex(0, ui::Animated::No);
        EXPECT_TRUE(s().saveResult(newTest(s(), 3000), kTestTexts));
        EXPECT_EQ(window->topAlert(), nullptr);
        ui::Application::shared().shutdown();
        restart();
        EXPECT_EQ(s().qaTestEvents().size(), 1u);
        EXPECT_EQ(s().managedObjectContext()->movedAsideTo(), std::nullopt);
        EXPECT_EQ(bytesOf(*aside), before);
    }
}

// A history removed while the program runs (the store file, or its whole folder) is written
// anew with the next result, without a word: the next start has all of it, the result too.
TEST(ServiceStore, AHistoryRemovedWhileTheProgramRunsIsWrittenAnewWithTheNextResult) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> remove;
    };
    const Case cases[] = {
        {"the store file", [](const auto& file) { std::filesystem::remove(file); }},
        {"its folder", [](const auto& file) { std::filesystem::remove_all(file.parent_path()); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testing_support::ServiceHarness harness;
        auto& s = harness.service();
        overview_testing::storeCalibration(s, 1000);
        overview_testing::storeTest(s, 1500, 8);
        const auto lut = std::vector<float>(s._getLutRef(), s._getLutRef() + LutData::kEntries);
        k.remove(harness.storeFile());
        ui::Application::shared().start({1024, 768}, 1);
        EXPECT_TRUE(s.saveResult(newTest(s, 3000), kTestTexts));
        EXPECT_EQ(ui::Application::shared().window()->topAlert(), nullptr);
        ui::Application::shared().shutdown();
        harness.restart();
        auto& again = harness.service();
        EXPECT_EQ(again.calibrationEvents().size(), 1u);
        EXPECT_EQ(again.qaTestEvents().size(), 2u);
        EXPECT_EQ(std::vector<float>(again._getLutRef(), again._getLutRef() + LutData::kEntries),
                  lut);
        EXPECT_EQ(again.managedObjectContext()->leftoversMovedAside().size(), 0u);
    }
}

// When a removed history cannot be written anew (the disk has no room), the result's alert
// says it is not saved yet and why; as the program ends with room again, it is saved with the
// rest of the history.
TEST(ServiceStore, AResultForARemovedHistoryThatCannotBeWrittenAnewIsToldAndSavedLater) {
    testing_support::ServiceHarness harness;
    auto& s = harness.service();
    overview_testing::storeCalibration(s, 1000);
    std::filesystem::remove(harness.storeFile());
    ui::Application::shared().start({1024, 768}, 1);
    {
        DiskWithNoRoom full;
        EXPECT_FALSE(s.saveResult(newTest(s, 2000), kTestTexts));
    }
    const auto alert = ui::Application::shared().window()->topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "The QA test result could not be stored.");
    EXPECT_EQ(alert->message(), "It is not saved yet: the store " + harness.storeFile().string() +
                                    " was removed while it was open, and cannot be written anew "
                                    "there: the disk is full. It will be saved with the next "
                                    "result, or as the program ends, once there is room.");
    ui::Application::shared().shutdown();
    EXPECT_TRUE(s.finish(1.0));
    harness.restart();
    EXPECT_EQ(harness.service().calibrationEvents().size(), 1u);
    EXPECT_EQ(harness.service().qaTestEvents().size(), 1u);
}

// A log and index left without their history (a store removed while a run had it open) are
// never deleted: the start moves them aside, says where they are kept, and a new history keeps
// the results from then on.
TEST_F(ServiceTest, ALogLeftWithoutItsHistoryIsKeptAndToldAtTheStart) {
    harness_.stop();
    std::filesystem::remove(storeFile());
    std::ofstream(storeFile().string() + "-wal", std::ios::binary) << "the last results";
    std::ofstream(storeFile().string() + "-shm", std::ios::binary) << "their index";
    restart();
    const auto left = s().managedObjectContext()->leftoversMovedAside();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(bytesOf(left[0]), "the last results");
    EXPECT_EQ(bytesOf(left[1]), "their index");
    ui::Application::shared().start({1024, 768}, 1);
    const auto& window = ui::Application::shared().window();
    s().checkStore();
    ASSERT_EQ(window->alerts().size(), 1u);
    const auto alert = window->topAlert();
    EXPECT_EQ(alert->title(), "The history could not be read.");
    EXPECT_EQ(alert->message(), "The history store " + storeFile().string() +
                                    " was not there, but its log and index were: they are kept "
                                    "beside it as " +
                                    left[0].filename().string() + " and " +
                                    left[1].filename().string() +
                                    ". The history starts again empty and keeps the results "
                                    "from now on.");
    alert->dismissWithClickedButtonIndex(0, ui::Animated::No);
    ui::Application::shared().shutdown();
    storeTest(2000, 7);
    restart();
    EXPECT_EQ(s().qaTestEvents().size(), 1u);
    EXPECT_EQ(bytesOf(left[0].string()), "the last results");
}

class RecordingDelegate : public ui::AlertViewDelegate {};

TEST_F(ServiceTest, CheckCalibrationAsksOnlyWhenUncalibrated) {
    ui::Application::shared().start({320, 480}, 1);
    auto delegate = std::make_shared<RecordingDelegate>();
    EXPECT_TRUE(s().checkCalibration(nullptr, delegate));
    const auto& window = ui::Application::shared().window();
    auto alert = window->topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "This device is not yet calibrated.");
    EXPECT_EQ(alert->message(), "Do you want to calibrate now?");
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "No");
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Yes");
    EXPECT_EQ(alert->tag(), 1);
    EXPECT_EQ(alert->delegate(), delegate);
    alert->dismissWithClickedButtonIndex(0, ui::Animated::No);

    s().apply(storeCalibration(1000, kDefaults));
    const size_t alerts = window->alerts().size();
    EXPECT_TRUE(s().checkCalibration(nullptr, delegate));
    EXPECT_EQ(window->alerts().size(), alerts);
    ui::Application::shared().shutdown();
}

TEST_F(ServiceTest, SharedInstanceIsOneObjectFromAnyThread) {
    TempDir home;
    setenv("TAVRIX_DATA_DIR", (home / "data").c_str(), 1);
    setenv("TAVRIX_CONFIG_DIR", (home / "config").c_str(), 1);
    NorvaneQAService* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &NorvaneQAService::sharedInstance(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->managedObjectContext()->file(), home / "data" / "dataStore.sqlite");
    EXPECT_TRUE(std::filesystem::exists(home / "data" / "dataStore.sqlite"));
    unsetenv("TAVRIX_DATA_DIR");
    unsetenv("TAVRIX_CONFIG_DIR");
}

}  // namespace
