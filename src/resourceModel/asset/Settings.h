/*
 * Models machine settings as records that a visitor walks through their Fields lists. Four of them
 * are flat; AssetLocation is the exception, since it owns a vector of AssetLocationServices, so a
 * visitor that handles it must also handle a list of nested records. Much of the data is kept as
 * text even where it looks like a number, a date or a flag, so this layer does no parsing or range
 * checks. Comparison is memberwise throughout and follows the nesting.
 */
#pragma once

// Power, diagnostic, firewall and network location records.

#include <cstdint>
#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// Power settings of the machine.
struct AssetPower final : Record<AssetPower> {
  std::string PowerType;
  // The sleep timers are strings, so equality is textual: "10" and "010" would count as different
  // settings.
  std::string SysSleepTimer;
  std::string DiscSleepTimer;
  std::string DispSleepTimer;
  std::string SleepOnPower;
  std::string AutoRestart;
  std::string WakeOnLan;
  std::string CurPower;
  std::string UsesDim;
  std::string NWReachability;
  // The spelling is the same in the key kernalRestart, so correcting only one of them would leave
  // the two out of step, and correcting the key would change the data format.
  std::string KernalRestart;
  std::string UpsInstalled;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("powerType", r.PowerType, Omit::Empty);
    v.Field("sysSleepTimer", r.SysSleepTimer, Omit::Empty);
    v.Field("discSleepTimer", r.DiscSleepTimer, Omit::Empty);
    v.Field("dispSleepTimer", r.DispSleepTimer, Omit::Empty);
    v.Field("sleepOnPower", r.SleepOnPower, Omit::Empty);
    v.Field("autoRestart", r.AutoRestart, Omit::Empty);
    v.Field("wakeOnLan", r.WakeOnLan, Omit::Empty);
    v.Field("curPower", r.CurPower, Omit::Empty);
    v.Field("usesDim", r.UsesDim, Omit::Empty);
    v.Field("nwReachability", r.NWReachability, Omit::Empty);
    v.Field("kernalRestart", r.KernalRestart, Omit::Empty);
    v.Field("upsInstalled", r.UpsInstalled, Omit::Empty);
  }

  bool operator==(const AssetPower&) const = default;
};

// The result of the last hardware diagnostic.
struct AssetDiagnostic final : Record<AssetDiagnostic> {
  std::string Name;
  // Held as text rather than plugin::Time, so whatever form the source used is kept and no
  // ordering by time can be assumed.
  std::string LastRunOn;
  std::string Result;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // The key is testName, while the member is simply Name.
    v.Field("testName", r.Name, Omit::Empty);
    v.Field("lastRunOn", r.LastRunOn, Omit::Empty);
    v.Field("result", r.Result, Omit::Empty);
  }

  bool operator==(const AssetDiagnostic&) const = default;
};

// The firewall settings.
struct AssetFirewall final : Record<AssetFirewall> {
  // All three settings are text, so an empty string can stand for a setting that was not found,
  // which a bool could not express.
  std::string Mode;
  std::string Logging;
  std::string StealthMode;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("mode", r.Mode, Omit::Empty);
    v.Field("logging", r.Logging, Omit::Empty);
    v.Field("stealthMode", r.StealthMode, Omit::Empty);
  }

  bool operator==(const AssetFirewall&) const = default;
};

// One network service of a location.
struct AssetLocationServices final : Record<AssetLocationServices> {
  // Declared ahead of AssetLocation, which stores these by value in a vector.
  std::string LocDevName;
  std::string LocBsdName;
  std::string HrdMacAddr;
  std::string DevType;
  std::string IPv4CnfMethod;
  std::string IPv6CnfMethod;
  std::string ProxyExcPlist;
  std::string ProxyFTPMode;
  std::string PPPASCPEnabled;
  // The counters and timers that are integers start at 0, so a service without the setting can't
  // be told from one where it is 0.
  std::int32_t RedialCount = 0;
  std::string RedialEnabled;
  std::int32_t RedialInterval = 0;
  std::string UseTermScript;
  std::string DialOnDemand;
  std::string DisctFastSwitch;
  std::string IdleDistconnect;
  std::int32_t IdleDisctTimer = 0;
  std::string LogOutDisct;
  std::string SleepDisct;
  std::string IdleReminder;
  std::int32_t IdleRemTime = 0;
  std::string IpcpCmprVJ;
  std::string LcpEchoEnbld;
  std::int32_t LcpEchoFailure = 0;
  std::int32_t LcpEchoInterval = 0;
  std::string LogFile;
  std::string VerboseLog;
  std::string IEEEName;
  std::string IEEEJoinMdFallBk;
  // These two are real booleans, while the other switches of this record are strings; code that
  // fills the record has to treat the two kinds differently.
  bool IEEEPowerEnbld = false;
  bool IEEERemJoinNw = false;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("locDevName", r.LocDevName, Omit::Empty);
    v.Field("locBsdName", r.LocBsdName, Omit::Empty);
    v.Field("hrdMacAddr", r.HrdMacAddr, Omit::Empty);
    v.Field("devType", r.DevType, Omit::Empty);
    v.Field("ipv4CnfMethod", r.IPv4CnfMethod, Omit::Empty);
    v.Field("ipv6CnfMethod", r.IPv6CnfMethod, Omit::Empty);
    v.Field("proxyExcPlist", r.ProxyExcPlist, Omit::Empty);
    v.Field("proxyFTPMode", r.ProxyFTPMode, Omit::Empty);
    v.Field("pppASCPEnabled", r.PPPASCPEnabled, Omit::Empty);
    v.Field("redialCount", r.RedialCount, Omit::Empty);
    v.Field("redialEnabled", r.RedialEnabled, Omit::Empty);
    v.Field("redialInterval", r.RedialInterval, Omit::Empty);
    v.Field("useTermScript", r.UseTermScript, Omit::Empty);
    v.Field("dialOnDemand", r.DialOnDemand, Omit::Empty);
    v.Field("disctFastSwitch", r.DisctFastSwitch, Omit::Empty);
    // The key repeats the member's spelling, including the extra t, and readers of the data depend
    // on that exact string.
    v.Field("idleDistconnect", r.IdleDistconnect, Omit::Empty);
    v.Field("idleDisctTimer", r.IdleDisctTimer, Omit::Empty);
    v.Field("logOutDisct", r.LogOutDisct, Omit::Empty);
    v.Field("sleepDisct", r.SleepDisct, Omit::Empty);
    v.Field("idleReminder", r.IdleReminder, Omit::Empty);
    v.Field("idleRemTime", r.IdleRemTime, Omit::Empty);
    v.Field("ipcpCmprVJ", r.IpcpCmprVJ, Omit::Empty);
    v.Field("lcpEchoEnbld", r.LcpEchoEnbld, Omit::Empty);
    v.Field("lcpEchoFailure", r.LcpEchoFailure, Omit::Empty);
    v.Field("lcpEchoInterval", r.LcpEchoInterval, Omit::Empty);
    v.Field("logFile", r.LogFile, Omit::Empty);
    v.Field("verboseLog", r.VerboseLog, Omit::Empty);
    v.Field("ieeeName", r.IEEEName, Omit::Empty);
    v.Field("ieeeJoinMdFallBk", r.IEEEJoinMdFallBk, Omit::Empty);
    // Marked Omit::Empty although it is a bool, unlike the flags of Service and User, so the
    // handling of false here rests on what the visitor treats as empty.
    v.Field("ieeePowerEnbld", r.IEEEPowerEnbld, Omit::Empty);
    v.Field("ieeeRemJoinNw", r.IEEERemJoinNw, Omit::Empty);
  }

  bool operator==(const AssetLocationServices&) const = default;
};

// One network location with its services.
struct AssetLocation final : Record<AssetLocation> {
  std::string LocType;
  std::string ActiveLoc;
  // Owned by value: copying a location copies its services, and an empty vector is the default.
  std::vector<AssetLocationServices> LocationServices;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("locType", r.LocType, Omit::Empty);
    v.Field("activeLoc", r.ActiveLoc, Omit::Empty);
    // Passes the whole vector as one value, so the visitor reaches the nested services through
    // this single key.
    v.Field("locationServices", r.LocationServices, Omit::Empty);
  }

  // The vectors are compared element by element in order, so two locations with the same services
  // listed in a different order are unequal.
  bool operator==(const AssetLocation&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// The nested record type is listed as well as its container, because each Record specialization is
// instantiated separately.
extern template class Record<asset::AssetPower>;
extern template class Record<asset::AssetDiagnostic>;
extern template class Record<asset::AssetFirewall>;
extern template class Record<asset::AssetLocationServices>;
extern template class Record<asset::AssetLocation>;
}  // namespace plugin::resourceModel
