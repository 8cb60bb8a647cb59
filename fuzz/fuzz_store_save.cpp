// Saving into a store file as found on disk, however damaged: opening, fetching, inserting an
// object with its relation, saving and reopening never crash, and a save that reports success
// is there again after the reopen.
// fuzz-deps: platform_store
// fuzz-max-len: 262144
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/input_file.h"
#include "platform/store/context.h"

namespace {

// The entity's factory makes objects of this same entity. Keeping it in a function-local static
// lets the lambda reach it through Point() after construction.
const store::Entity& Point() {
    static const store::Entity e{
        "Point",
        {{"first", store::AttributeType::Double}, {"second", store::AttributeType::Integer}},
        {},
        [] { return std::make_shared<store::Object>(Point()); }};
    return e;
}

// Event has a date, a string and a boolean attribute, and a relation "points" that names the
// entity "Point" by its name.
const store::Entity& Event() {
    static const store::Entity e{"Event",
                                 {{"date", store::AttributeType::Date},
                                  {"requester", store::AttributeType::String},
                                  {"uploaded", store::AttributeType::Boolean}},
                                 {{"points", "Point"}},
                                 [] { return std::make_shared<store::Object>(Event()); }};
    return e;
}

// Version 2, with one migration step to version 2 that fills a null uploaded with 0. The entities
// are the two statics above, so every call hands the store the same objects.
store::Schema Schema() {
    store::Schema s;
    s.version = 2;
    s.entities = {&Event(), &Point()};
    s.migrations = {{2, {"UPDATE Event SET uploaded = 0 WHERE uploaded IS NULL"}}};
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TAVRIX_LOG", "quiet", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each run starts from a directory holding only this file, with no journal left by an earlier
    // input.
    const auto file = fuzzing::writeInputFile("dataStore.sqlite", data, size);
    bool saved = false;
    size_t before = 0;
    {
        // The block ends this context before the file is opened again below, so the reopen reads
        // what the save wrote.
        auto context = store::Context::open(file, Schema());
        bool read = false;
        before = context->fetchAll("Event", "date", store::SortOrder::Ascending, &read).size();
        auto event = context->insert("Event");
        event->setValue("requester", std::string("fuzz"));
        event->setValue("uploaded", false);
        auto point = context->insert("Point");
        point->setValue("first", 50.0);
        point->setValue("second", std::int64_t{124});
        event->addRelated("points", point);
        // A save counts only when the first fetch also reported reading the file. Then a file that
        // could not be read demands nothing back.
        saved = context->save() && read;
    }
    if (saved) {
        auto again = store::Context::open(file, Schema());
        bool read = false;
        auto events = again->fetchAll("Event", "date", store::SortOrder::Ascending, &read);
        bool found = false;
        for (const auto& e : events)
            found = found || (e->stringValue("requester") == std::string("fuzz") &&
                              e->related("points").size() == 1);
        // Checked only when the second fetch read the file too. Finding the object means finding
        // its requester with exactly one related point.
        if (read && !found)
            abort();  // a save that said it succeeded lost its object
        (void)before;
    }
    return 0;
}
