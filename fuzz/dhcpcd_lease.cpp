// dhcpcd lease files: DHCP messages through the bounds-checked option
// reader, and the values the record takes from them.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/network/NetworkDal.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::AsBytes(data, size);
  (void)dal::network::ReadDhcpOptions(bytes);
  auto [values, err] = dal::network::DhcpcdLeaseValues(bytes, Time(1714557600, 0, 0));
  if (!err) {
    resourceModel::asset::AssetNetwork record;
    dal::network::applyLeaseValues(record, values);
  }
  return 0;
}
