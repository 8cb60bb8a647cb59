// The data model of the history store "dataStore.sqlite": the entities CalibrationEvent (with
// its to-many relation calibrationPoints), CalibrationPoint and QATestEvent, at the current
// schema version.
#pragma once

#include "platform/store/schema.h"

namespace service {

const store::Schema& historySchema();

}  // namespace service
