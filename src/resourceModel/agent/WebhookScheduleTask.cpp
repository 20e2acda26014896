#include "resourceModel/agent/WebhookScheduleTask.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<agent::WebhookScheduleTask>;
template class Record<agent::TaskInput>;
}  // namespace plugin::resourceModel
