/*
 * Holds the state and configuration of a service as one flat record, with a Fields list that
 * presents it to a visitor key by key. Text members are marked Omit::Empty, while flags and
 * numbers are not, so false and 0 count as real answers.
 */
#pragma once

#include <cstdint>
#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One system service.
struct Service final : Record<Service> {
  std::string Name;
  std::string DisplayName;
  std::string ExecutablePath;
  std::string StartupType;
  bool IsNewService = false;
  std::string ServiceStatus;
  std::string LogOnAs;
  bool StopEnableAction = false;
  bool DelayedAutoStart = false;
  // On Windows, 0 here means no error, which is why the value is listed below without the omit
  // mark.
  std::uint32_t Win32ExitCode = 0;
  std::uint32_t ServiceSpecificExitCode = 0;
  std::uint64_t WinServiceType = 0;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // The key is serviceName although the member is Name; displayName is a separate key.
    v.Field("serviceName", r.Name, Omit::Empty);
    v.Field("displayName", r.DisplayName, Omit::Empty);
    v.Field("executablePath", r.ExecutablePath, Omit::Empty);
    v.Field("startupType", r.StartupType, Omit::Empty);
    v.Field("isNewService", r.IsNewService);
    v.Field("serviceStatus", r.ServiceStatus, Omit::Empty);
    v.Field("logOnAs", r.LogOnAs, Omit::Empty);
    v.Field("stopEnableAction", r.StopEnableAction);
    v.Field("delayedAutoStart", r.DelayedAutoStart);
    v.Field("win32ExitCode", r.Win32ExitCode);
    v.Field("serviceSpecificExitCode", r.ServiceSpecificExitCode);
    v.Field("winServiceType", r.WinServiceType);
  }

  bool operator==(const Service&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
extern template class Record<asset::Service>;
}  // namespace plugin::resourceModel
