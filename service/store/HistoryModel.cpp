/*
 * Describes the three stored classes to the store and assembles the history schema from them. It
 * also provides two helpers: one reads an event's related points and one converts points into LUT
 * input. Each entity description is a function-local static built on first use. Its factory lambda
 * lets the store create the matching subclass, which calibrationPoints relies on when it casts
 * related objects back.
 */
#include "service/store/HistoryModel.h"

#include "service/store/CalibrationEvent.h"
#include "service/store/CalibrationPoint.h"
#include "service/store/QATestEvent.h"

namespace service {

using store::AttributeType;

// A point has a Double `first`, an Integer `second` and no relations of its own.
const store::Entity& CalibrationPoint::entityDescription() {
    static const store::Entity entity{
        "CalibrationPoint",
        {{"first", AttributeType::Double}, {"second", AttributeType::Integer}},
        {},
        [] { return std::make_shared<CalibrationPoint>(); }};
    return entity;
}

// The single to-many relation calibrationPoints targets CalibrationPoint; in the version-1 layout,
// the owner is held in the point table's column CalibrationEvent_calibrationPoints.
const store::Entity& CalibrationEvent::entityDescription() {
    static const store::Entity entity{"CalibrationEvent",
                                      {{"uploaded", AttributeType::Boolean},
                                       {"date", AttributeType::Date},
                                       {"requester", AttributeType::String}},
                                      {{"calibrationPoints", "CalibrationPoint"}},
                                      [] { return std::make_shared<CalibrationEvent>(); }};
    return entity;
}

const store::Entity& QATestEvent::entityDescription() {
    static const store::Entity entity{"QATestEvent",
                                      {{"uploaded", AttributeType::Boolean},
                                       {"date", AttributeType::Date},
                                       {"calibratedScore", AttributeType::Integer},
                                       {"uncalibratedScore", AttributeType::Integer},
                                       {"goodScore", AttributeType::Integer},
                                       {"excellentScore", AttributeType::Integer},
                                       {"requester", AttributeType::String}},
                                      {},
                                      [] { return std::make_shared<QATestEvent>(); }};
    return entity;
}

// The schema lists all three entity descriptions, so they are registered together under version 1.
const store::Schema& historySchema() {
    // Version 1 is the first file format; later versions add their migrations here. Builds
    // before the store marked its files wrote version 1 with exactly these tables and columns
    // (and the index of the points' owner column), so such a file is still the history.
    static const store::Schema schema{
        1,
        {&CalibrationEvent::entityDescription(), &CalibrationPoint::entityDescription(),
         &QATestEvent::entityDescription()},
        {},
        {{1,
          {{"CalibrationEvent", {"id", "uploaded", "date", "requester"}},
           {"CalibrationPoint", {"id", "first", "second", "CalibrationEvent_calibrationPoints"}},
           {"QATestEvent",
            {"id", "uploaded", "date", "calibratedScore", "uncalibratedScore", "goodScore",
             "excellentScore", "requester"}}}}}};
    return schema;
}

// Related objects that are not CalibrationPoint instances are skipped, so the result can be
// shorter than the relation; the order is that of related().
CalibrationPointList CalibrationEvent::calibrationPoints() const {
    CalibrationPointList out;
    for (const auto& o : related("calibrationPoints")) {
        if (auto p = std::dynamic_pointer_cast<CalibrationPoint>(o))
            out.push_back(p);
    }
    return out;
}

// Null entries and points with an unset field are dropped, e.g. (50.0, 182) gives {50.0, 182.0}
// while (50.0, unset) gives nothing; callers such as apply check the remaining count.
std::vector<LutData::Point> toLutPoints(const CalibrationPointList& points) {
    std::vector<LutData::Point> out;
    for (const auto& p : points) {
        if (!p)
            continue;
        const auto first = p->first();
        const auto second = p->second();
        if (first && second)
            out.push_back({*first, static_cast<double>(*second)});
    }
    return out;
}

}  // namespace service
