#pragma once

// What a collector may read the machine through. One context is built per
// run and handed to every collector explicitly; collectors read nothing
// process-wide. Every member is owned (shared) by the context, so a worker
// that holds the context can outlive whoever built it.

#include <functional>
#include <memory>
#include <string>

#include "common/cpufeatures/CpuFeatures.h"
#include "common/env/Env.h"
#include "common/env/FileSystem.h"
#include "common/env/NetInterfaces.h"
#include "common/procParser/Parser.h"
#include "common/runtime/logger/Log.h"
#include "dal/core/HardwareListing.h"
#include "dal/core/SystemInformation.h"
#include "dal/util/DalUtil.h"

namespace plugin::dal::core {

// Asks the processor whether it runs under a hypervisor. A plain function,
// so that it owns nothing a worker could outlive.
using HypervisorDetector = cpufeatures::HypervisorInfo (*)();

// Where the CPU information reader finds /proc and /sys. A host's file
// systems mounted into a container are read through other roots.
struct HostRoots {
  std::string Proc = "/proc";
  std::string Sys = "/sys";

  bool operator==(const HostRoots&) const = default;
};

// The roots named by HOST_PROC and HOST_SYS, the defaults where a variable
// is unset or empty. Read once, when the run's context is built; collectors
// never look at the environment themselves.
[[nodiscard]] HostRoots HostRootsFromEnvironment();

struct MachineContext {
  // Commands and file reads.
  std::shared_ptr<env::FactoryEnv> Env;
  std::shared_ptr<procParser::Parser> Parser;
  // Existence tests, listings, links and file times.
  std::shared_ptr<const env::FileSystem> Files;
  // Empty until the run's gathering completes; never null.
  std::shared_ptr<const SystemInformation> System = std::make_shared<const SystemInformation>();
  HypervisorDetector DetectHypervisor = nullptr;
  std::shared_ptr<logger::Log> Log;
  // The roots of the processor listing.
  HostRoots CpuRoots;
  // The network interfaces and their addresses; none when not set.
  std::shared_ptr<const env::NetInterfaces> Interfaces;
  // The full inventory's one hardware listing; none when each collector
  // runs its own class of the lister.
  std::shared_ptr<const HardwareListing> Hardware;

  // Commands and files combined with the line parser.
  [[nodiscard]] util::DalUtil Util() const { return {Env, Parser}; }
  // The processor's report, or nothing reported when there is no detector.
  [[nodiscard]] cpufeatures::HypervisorInfo Hypervisor() const {
    return DetectHypervisor != nullptr ? DetectHypervisor() : cpufeatures::HypervisorInfo{};
  }
  // A copy of this context that carries `info` as the system information.
  [[nodiscard]] std::shared_ptr<const MachineContext> WithSystemInformation(SystemInformation info) const {
    auto copy = std::make_shared<MachineContext>(*this);
    copy->System = std::make_shared<const SystemInformation>(std::move(info));
    return copy;
  }
  // A copy of this context whose collectors read `listing`.
  [[nodiscard]] std::shared_ptr<const MachineContext> WithHardwareListing(
      std::shared_ptr<const HardwareListing> listing) const {
    auto copy = std::make_shared<MachineContext>(*this);
    copy->Hardware = std::move(listing);
    return copy;
  }
};

// The context of the machine the program runs on: real commands, the local
// file system, the processor's own report and the process logger.
[[nodiscard]] std::shared_ptr<const MachineContext> LocalMachine();

// Where the machine context of each run comes from: LocalMachine in the
// shipped program.
using MachineSource = std::function<std::shared_ptr<const MachineContext>()>;

}  // namespace plugin::dal::core
