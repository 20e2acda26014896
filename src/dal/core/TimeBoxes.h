#pragma once

// The time limits and texts of every time box of the program: the
// collector table's steps and the steps some collectors bound one by one.

#include <chrono>

#include "dal/core/TimeBoxedCall.h"

namespace plugin::dal::core {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds hardwareQueryTimeout = 15s;
inline constexpr std::chrono::milliseconds diskQueryTimeout = 60s;
inline constexpr std::chrono::milliseconds networkQueryTimeout = 120s;
inline constexpr std::chrono::milliseconds softwareQueryTimeout = 60s;
inline constexpr std::chrono::milliseconds serviceQueryTimeout = 60s;
inline constexpr std::chrono::milliseconds initTimeout = 60s;
inline constexpr std::chrono::milliseconds usersQueryTimeout = 60s;

// Each command the system and operating-system getters run (the time zone,
// every source of the install date) is ended after this long, so that one
// that hangs (rpm waiting for the package database lock, timedatectl for
// D-Bus) fails alone and the next source is tried.
inline constexpr std::chrono::milliseconds systemCommandTimeout = 10s;
// Those getters' boxes are only a backstop, for a hang outside a command.
inline constexpr std::chrono::milliseconds systemQueryTimeout = 60s;
// The install date has three sources, tried in turn.
static_assert(systemQueryTimeout >= 2 * 3 * systemCommandTimeout, "the backstop must leave every command its time");

// The boxes; tests shorten them.
struct TimeBoxTable {
  // The system and operating-system getters run commands too (the time
  // zone, the install date), each under a limit of its own; a hang anywhere
  // else must not hold the inventory back.
  TimeBox System{systemQueryTimeout,
                 "Timeout occurred while gettig System Info.Unable to collect informations in :%+v. seconds",
                 true,
                 "Error while fetching system information, Error is %v, stack trace is %s",
                 "",
                 ""};
  TimeBox Os{systemQueryTimeout,
             "Timeout occurred while gettig OS Info.Unable to collect informations in :%+v. seconds",
             true,
             "Error while fetching OS information, Error is %v, stack trace is %s",
             "",
             ""};
  TimeBox Bios{hardwareQueryTimeout,
               "Timeout occurred while gettig Bios Info.Unable to collect informations in :%+v. seconds",
               true,
               "Error while fetching bios information, Error is %v, stack trace is %s",
               "",
               ""};
  TimeBox BaseBoard{hardwareQueryTimeout,
                    "Timeout occurred while gettig BaseBoard Info.Unable to collect informations in :%+v. seconds",
                    true,
                    "Error while fetching baseboard information, Error is %v, stack trace is %s",
                    "",
                    ""};
  TimeBox Drives{diskQueryTimeout,
                 "Timeout occurred while getting disk information.Unable to collect informations in :%+v. seconds",
                 false,
                 "Error while fetching drives information, Error is %v, stack trace is %s",
                 "",
                 ""};
  TimeBox PhysicalDrives{
      diskQueryTimeout,
      "Timeout occurred while gettig disk information.Unable to collect informations in :%+v. seconds",
      false,
      "Error while fetching physical drives information, Error is %v, stack trace is %s",
      "",
      ""};
  TimeBox Network{networkQueryTimeout,
                  "Timeout occurred while gettig network Info.Unable to collect informations in :%+v. seconds",
                  false,
                  "Error while fetching network information, Error is %v, stack trace is %s",
                  "",
                  ""};
  TimeBox Memory{hardwareQueryTimeout,
                 "Timeout occurred while gettig memory Info.Unable to collect informations in :%+v. seconds",
                 true,
                 "Error while fetching memory information, Error is %v, stack trace is %s",
                 "",
                 ""};
  TimeBox Processor{hardwareQueryTimeout,
                    "Timeout occurred while gettig processors Info.Unable to collect informations in :%+v. seconds",
                    true,
                    "Error while fetching processor information, Error is %v, stack trace is %s",
                    "",
                    ""};
  TimeBox InstalledSoftware{softwareQueryTimeout,
                            "",
                            true,
                            "Error while fetching installed software information, Error is %v, stack trace is %s",
                            "Install Software command timeout.",
                            "Installed Software query timeout"};
  TimeBox RaidController{hardwareQueryTimeout,
                         "RaidController asset information timeout.Unable to collect informations in :%+v. seconds",
                         true,
                         "Error while fetching raid information, Error is %v, stack trace is %s",
                         "",
                         ""};
  TimeBox LogicalVolume{hardwareQueryTimeout,
                        "logicalVolume asset information timeout.Unable to collect informations in :%+v. seconds",
                        true,
                        "Error while fetching logicalVolume information,Error is %v, stack trace is %s",
                        "",
                        ""};
  TimeBox Share{hardwareQueryTimeout,
                "Timeout occurred while gettig Shares Info.Unable to collect informations in :%+v. seconds",
                true,
                "Error while fetching share information, Error is %v, stack trace is %s",
                "",
                ""};
  TimeBox Service{serviceQueryTimeout,
                  "Timeout occurred while gettig service information.Unable to collect informations in :%+v. seconds",
                  false,
                  "Error while fetching service information, Error is %v, stack trace is %s",
                  "",
                  ""};
  TimeBox SystemEnclosure{
      serviceQueryTimeout,
      "Timeout occurred while getting Chassis type information.Unable to collect Chassis Type informations in :%+v. "
      "seconds",
      true,
      "Error while fetching System Enclosure information,Error is %v, stack trace is %s",
      "",
      ""};
  TimeBox Init{
      initTimeout, "Timeout occurred while gettig Init information.Unable to collect informations in :%+v. seconds",
      true,        "Error while fetching Init information,Error is %v, stack trace is %s",
      "",          ""};
  // The installed-software route's own box: the full run's list with texts
  // of its own.
  TimeBox InstalledSoftwareRoute{softwareQueryTimeout,
                                 "",
                                 true,
                                 "Error while fetching Install Software information,Error is %v, stack trace is %s",
                                 "Install Software command timeout.",
                                 "Installed Software query timeout"};
  // The local users, bounded inside their collector.
  TimeBox Users{usersQueryTimeout,
                "Timeout occurred while gettig users information.Unable to collect informations in :%+v. seconds",
                true,
                "Error while fetching users information,Error is %v, stack trace is %s",
                "",
                ""};
  // The monitors' two steps: the lister's display class, then the other
  // sources, each bounded alone so that a slow lister costs its own limit.
  TimeBox DisplayList{
      hardwareQueryTimeout,
      "Timeout occurred while gettig display information from lshw.Unable to collect informations in :%+v. seconds",
      true,
      "Error while fetching monitor information,Error is %v, stack trace is %s",
      "",
      ""};
  TimeBox Monitor{hardwareQueryTimeout,
                  "Timeout occurred while gettig monitor information.Unable to collect informations in :%+v. seconds",
                  false,
                  "Error while fetching monitor information,Error is %v, stack trace is %s",
                  "",
                  ""};
};

inline constexpr TimeBoxTable TimeBoxes{};

}  // namespace plugin::dal::core
