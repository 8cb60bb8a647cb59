// One reporting run of the service, on its upload worker.
#include "service/store/NorvaneQAService.h"

namespace service {

// The reporting run is filled in with the reporting agent; until then a run that the gate
// lets through does nothing.
void NorvaneQAService::doUpload() {}

}  // namespace service
