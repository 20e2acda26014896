// The hardware lister's XML, as each of its readers takes it: the generic
// node list, the disks, the display adapters and the network nodes.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/disk/DiskDal.h"
#include "dal/lshw/HwList.h"
#include "dal/monitor/MonitorDal.h"
#include "dal/network/NetworkDal.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto xml = fuzz::AsText(data, size);
  auto [list, err] = dal::lshw::ParseHwList(xml);
  if (!err) {
    (void)dal::lshw::getRequiredNode(list.Node, "display", "display");
  }
  auto [disks, diskErr] = dal::disk::hardwareFromText(xml);
  if (!diskErr) {
    (void)dal::disk::GetVolumeDescription("sda1", disks);
  }
  auto [display, displayErr] = dal::monitor::DecodeDisplayList(xml);
  if (!displayErr) {
    for (const auto& node : display.Node.Nodelist) {
      (void)dal::monitor::MonitorFromNode(node);
    }
  }
  (void)dal::network::getNetworkVersion(xml);
  return 0;
}
