#pragma once

// The task settings the agent sends in request bodies.

#include <cstdint>
#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::agent {

// The settings of a scheduled task, carried by a service request; the
// plugin only reads it.
struct WebhookScheduleTask final : Record<WebhookScheduleTask> {
  std::string SubType;
  std::string Action;
  std::string Webhook;
  std::int32_t ScheduleTimeoutInSeconds = 0;
  std::string DataCompressionType;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("subType", r.SubType);
    v.Field("action", r.Action);
    v.Field("webhook", r.Webhook);
    v.Field("scheduleTimeoutInSeconds", r.ScheduleTimeoutInSeconds);
    v.Field("dataCompressionType", r.DataCompressionType);
  }

  bool operator==(const WebhookScheduleTask&) const = default;
};

// The optional instruction of a full-inventory request: whether the
// endpoint's registration mapping changed, which forces a report.
struct TaskInput final : Record<TaskInput> {
  bool RegIDChangeMappingReq = false;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("regIDChangeMappingReq", r.RegIDChangeMappingReq);
  }

  bool operator==(const TaskInput&) const = default;
};

}  // namespace plugin::resourceModel::agent

namespace plugin::resourceModel {
extern template class Record<agent::WebhookScheduleTask>;
extern template class Record<agent::TaskInput>;
}  // namespace plugin::resourceModel
