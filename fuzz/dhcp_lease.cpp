// DHCP client lease files (dhclient's and systemd-networkd's) and the times
// in them.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/core/UdevDatabase.h"
#include "dal/network/NetworkDal.h"

using namespace plugin;

// Gives one input to the lease readers and to the udev property and speed readers. Values from
// ParseLease go on to the time parser, which also takes the whole text, and the fixed Time keeps a
// replayed input independent of the clock.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  const auto lease = dal::network::ParseLease(text);
  for (const auto& [key, value] : lease) {
    (void)dal::network::ParseLeaseTime(value);
  }
  (void)dal::network::ParseLeaseTime(text);
  (void)dal::network::LastLeaseBlock(text);
  (void)dal::network::NetworkdLeaseValues(text, Time(1714557600, 0, 0));
  (void)dal::network::ParseNetworkdSeconds(text);
  (void)dal::core::ParseUdevProperties(text);
  (void)dal::network::ParseSpeed(text);
  return 0;
}
