/*
 * Finds the machine's chassis types in its SMBIOS structures, with the system information's
 * chassis type as the fallback. CollectChassisTypes calls Info, which goes through getInfoByAPI to
 * getChassisTypes, where the structures are read and filtered. An error travels back up the same
 * way, and CollectChassisTypes returns it beside the fallback value, so a caller can receive a
 * list and an error together.
 */
#include "dal/systemenclosure/SystemEnclosureDal.h"

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"

namespace plugin::dal::systemenclosure {

namespace {

Result<std::vector<std::int32_t>> getChassisTypes(const core::MachineContext& machine) {
  auto [structures, err] = smbios::ReadStructures(machine);
  if (err) {
    return {{}, err};
  }
  // A table with no structures at all is an error, while one that merely lacks a type-3 structure
  // gives an empty list and no error.
  if (structures.empty()) {
    return {{}, MakeError("Received nil structure for chassis type")};
  }
  return {ChassisTypesOf(structures), nullptr};
}

Result<std::vector<std::int32_t>> getInfoByAPI(const core::MachineContext& machine) {
  auto [types, err] = getChassisTypes(machine);
  if (err) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Getting Chassis type information information getInfoByAPI casued error : %+v", err);
    return {{}, Errorf("failed to decode SMBIOS structures: %v", err)};
  }
  return {types, nullptr};
}

}  // namespace

std::vector<std::int32_t> ChassisTypesOf(const std::vector<smbios::Structure>& structures) {
  std::vector<std::int32_t> types;
  for (const smbios::Structure& s : structures) {
    if (s.Header.Type == 3) {
      types.push_back(s.SystemEnclosure.Type);
    }
  }
  return types;
}

Result<std::optional<std::vector<std::int32_t>>> Info(const core::MachineContext& machine) {
  auto [types, err] = getInfoByAPI(machine);
  if (!err && !types.empty()) {
    return {std::move(types), nullptr};
  }
  machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                     "SMBIOS returned error, while fetching systemenclosure information the error is : %v", err);
  return {std::nullopt, err};
}

Result<std::optional<std::vector<std::int32_t>>> CollectChassisTypes(const core::MachineContext& machine) {
  auto [types, err] = Info(machine);
  if (err || !types || types->empty()) {
    // The optional holds nothing when Info failed or found no enclosure, so a list must be made
    // before the append. With a ChassisType of 10 the result is then a list holding just 10.
    if (!types) {
      types.emplace();
    }
    types->push_back(static_cast<std::int32_t>(machine.System->ChassisType));
  }
  return {std::move(types), std::move(err)};
}

}  // namespace plugin::dal::systemenclosure
