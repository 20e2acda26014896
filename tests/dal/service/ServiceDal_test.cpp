/*
 * Checks how service records are built from systemctl and initctl listings and completed from unit
 * files. Some tests hand text straight to the parsing and mapping functions. Others run Info on a
 * FakeMachine, which joins a folder tree to canned command answers, so the canned answer has to be
 * set before Info is called. Expected records come from two builders, one for what a listing alone
 * tells and one for units completed from a file. Lists are compared element by element, so whole
 * lists from Info are sorted by name first and the expected ones are written in that order. The
 * last test alone asks the real machine.
 */
#include "dal/service/ServiceDal.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::service {
namespace {

using resourceModel::asset::Service;
using Services = std::vector<Service>;

// The fields that come from a unit file keep their defaults. A record expected in this form
// therefore also states that no unit file contributed to it, as for a masked, unreadable or absent
// one.
Service Listed(std::string name, std::string display, std::string status) {
  Service s;
  s.Name = std::move(name);
  s.DisplayName = std::move(display);
  s.ServiceStatus = std::move(status);
  return s;
}

// Builds on Listed, so the first three fields are set the same way for both kinds of record. The
// user is empty by default because most unit files in these tests name none.
Service FromFile(std::string name, std::string display, std::string status, std::string exec, std::string type,
                 std::string user = "") {
  Service s = Listed(std::move(name), std::move(display), std::move(status));
  s.ExecutablePath = std::move(exec);
  s.StartupType = std::move(type);
  s.LogOnAs = std::move(user);
  // Derived here rather than passed in, so an expected record cannot contradict itself: of the
  // units below, console-getty with type "idle" gets true, while cron with "simple" gets false.
  s.DelayedAutoStart = s.StartupType == "idle";
  return s;
}

std::string FixtureText(const std::string& name) {
  return testsupport::ReadFile(testsupport::Fixture("service/" + name));
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty one matches at every position
// and the loop would keep inserting.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Takes a copy, so the caller's list keeps its order. Names compare byte by byte, which puts "rc"
// before "rcS" and "rcS" before "rcS-emergency"; new entries in the expected lists have to follow
// the same order.
Services Sorted(Services services) {
  std::sort(services.begin(), services.end(), [](const Service& a, const Service& b) { return a.Name < b.Name; });
  return services;
}

// Runs the two listing steps without a machine: ParseSystemDList turns the text into states by
// unit name, then ListedServices makes records of them. No sort is done here, so a caller that
// compares the whole list also relies on ListedServices giving the names in order.
Services ListedFrom(const std::string& output) {
  auto parser = procParser::ParserFactory().GetParser();
  StringReader reader(output);
  auto [units, err] = ParseSystemDList(*parser, reader);
  // A parse error is reported without ending the helper, since a fatal gtest assertion cannot be
  // used in a function that returns a value.
  EXPECT_FALSE(err) << err.Text();
  Services services;
  for (auto& [name, service] : ListedServices(units)) {
    services.push_back(service);
  }
  return services;
}

TEST(ServiceStates, MappedTexts) {
  // A state without a mapping passes through unchanged, which is why "activating" and the empty
  // text are expected back as they are.
  const std::pair<std::string, std::string> systemd[] = {
      {"active", "running"}, {"inactive", "stopped"}, {"failed", "failed"}, {"activating", "activating"}, {"", ""}};
  for (const auto& [state, want] : systemd) {
    EXPECT_EQ(MapSystemDState(state), want) << state;
  }
  // The part before the slash decides: "start/pre-start" counts as running although the job is not
  // up yet, and "stop/killed" counts as stopped. "stopping" has no slash and stays as it is, so a
  // mapping that looked just for a leading "stop" would fail here. The bare word "process" counts
  // as running too.
  const std::pair<std::string, std::string> upstart[] = {{"start/running", "running"}, {"start/pre-start", "running"},
                                                         {"process", "running"},       {"stop/waiting", "stopped"},
                                                         {"stop/killed", "stopped"},   {"stopping", "stopping"}};
  for (const auto& [state, want] : upstart) {
    EXPECT_EQ(MapUpstartState(state), want) << state;
  }
}

// The listed records of real listings: every ".service" unit once, with
// the state of its last line.
TEST(SystemdList, RealListings) {
  // The display name is the unit name without its ".service" ending. The entries stand in name
  // order because this list is compared without sorting.
  const Services fedora = {
      Listed("auditd.service", "auditd", "running"),
      Listed("crond.service", "crond", "running"),
      Listed("dbus.service", "dbus", "running"),
      Listed("display-manager.service", "display-manager", "stopped"),
      Listed("ebtables.service", "ebtables", "stopped"),
      Listed("fedora-readonly.service", "fedora-readonly", "running"),
      Listed("initrd-switch-root.service", "initrd-switch-root", "stopped"),
      Listed("ip6tables.service", "ip6tables", "stopped"),
      Listed("puppet.service", "puppet", "stopped"),
  };
  EXPECT_EQ(ListedFrom(FixtureText("real/fedora-list-units-full-all-trimmed.txt")), fedora);
  // A listing can parse without error and still hold no service unit; the result is then an empty
  // list, not a failure.
  EXPECT_EQ(ListedFrom(FixtureText("real/rhel-qemu-guest-list-units-header-trimmed.txt")), Services{});

  const Services rhel7 = ListedFrom(FixtureText("real/rhel7-openstack-kvm-list-units-with-failed.txt"));
  EXPECT_EQ(rhel7.size(), 102U);
  // Counting by state catches a unit that is kept with the wrong state, which the total alone
  // would miss: 4 failed and 98 running make up the 102 records, and no third state may appear.
  std::map<std::string, int> byState;
  for (const Service& s : rhel7) {
    ++byState[s.ServiceStatus];
  }
  EXPECT_EQ(byState, (std::map<std::string, int>{{"failed", 4}, {"running", 98}}));
  // The first four entries are all of the 4 failed units counted above, so together with the count
  // they pin down exactly which units failed. The epmd entry shows that only the ending is cut
  // from a display name: the dots and the "@" inside it stay.
  const Service picked[] = {
      Listed("docker-storage-setup.service", "docker-storage-setup", "failed"),
      Listed("NetworkManager-wait-online.service", "NetworkManager-wait-online", "failed"),
      Listed("ovirt-guest-agent.service", "ovirt-guest-agent", "failed"),
      // Listed twice: running, then failed behind an asterisk.
      Listed("openstack-swift-proxy.service", "openstack-swift-proxy", "failed"),
      Listed("docker.service", "docker", "running"),
      Listed("iptables.service", "iptables", "running"),
      Listed("epmd@0.0.0.0.service", "epmd@0.0.0.0", "running"),
  };
  for (const Service& want : picked) {
    const auto found = std::find_if(rhel7.begin(), rhel7.end(), [&](const Service& s) { return s.Name == want.Name; });
    // Has to be fatal, because the next line dereferences the iterator and the end iterator must
    // not be dereferenced.
    ASSERT_NE(found, rhel7.end()) << want.Name;
    EXPECT_EQ(*found, want);
  }
}

TEST(SystemdList, MarkedAndUnmarkedLines) {
  struct Case {
    std::string name;
    std::string output;
    std::map<std::string, std::string> want;
  };
  // A marker in front of a unit takes up a word of its own and moves the columns by one. In "*
  // b.service not-found inactive dead b" the name is therefore word two and the state word four,
  // while in "a.service loaded active running A" they are words one and three. Header and legend
  // lines are read by the same rule, so "UNIT LOAD ACTIVE" gives UNIT with the state ACTIVE. The
  // map is thus not limited to services; picking those out is left to ListedServices.
  const Case cases[] = {
      {"plain line: first word, third word", "  a.service loaded active running A\n", {{"a.service", "active"}}},
      {"bullet: second word, fourth word",
       "\xE2\x97\x8F b.service loaded failed failed B\n",
       {{"b.service", "failed"}}},
      {"asterisk of the C locale stands for the bullet",
       "* b.service not-found inactive dead b\n",
       {{"b.service", "inactive"}}},
      {"other non-ASCII first word is ignored", "\xE2\x80\xA2 c.service loaded failed failed C\n", {}},
      {"three words are too few", "d.service loaded active\n", {}},
      {"header and legend come along",
       "UNIT LOAD ACTIVE SUB DESCRIPTION\nLOAD   = Reflects whether the unit definition was properly loaded.\n",
       {{"UNIT", "ACTIVE"}, {"LOAD", "Reflects"}}},
      {"a later line wins",
       "e.service loaded active running\n* e.service loaded failed failed\n",
       {{"e.service", "failed"}}},
  };
  for (const Case& c : cases) {
    auto parser = procParser::ParserFactory().GetParser();
    StringReader reader(c.output);
    auto [units, err] = ParseSystemDList(*parser, reader);
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(units, c.want) << c.name;
  }
}

// The records of systemd-machine: listed units completed from the first
// readable unit file of their name, in systemd's order of folders.
const Services kSystemdMachine = {
    FromFile("backup.service", "backup", "stopped", "/usr/bin/true", "oneshot"),
    FromFile("console-getty.service", "console-getty", "stopped",
             "-/sbin/agetty -o '-p -- \\\\u' --noclear --keep-baud - 115200,38400,9600 $TERM", "idle"),
    FromFile("cron.service", "cron", "running", "/usr/sbin/cron -f -P $EXTRA_OPTS", "simple"),
    // The mask in /run gives no file map; the /lib file decides, not the
    // user-session unit of the same name.
    FromFile("dbus.service", "dbus", "running",
             "/usr/bin/dbus-daemon --system --nofork --nopidfile --systemd-activation", "simple", "messagebus"),
    // ExecStart holds a second "=" and is not used.
    FromFile("docker.service", "docker", "activating", "", "notify"),
    Listed("empty.service", "empty", "running"),
    Listed("getty@tty1.service", "getty@tty1", "running"),
    Listed("legacy.service", "legacy", "stopped"),
    Listed("nfs-server.service", "nfs-server", "stopped"),
    Listed("run-u12.service", "run-u12", "running"),
    FromFile("snap.lxd.daemon.service", "snap.lxd.daemon", "running", "/usr/bin/snap run lxd.daemon", "simple", "root"),
    // Found in /etc, /lib and a snap's system image: the administrator's
    // file in /etc decides.
    FromFile("ssh.service", "ssh", "failed", "/usr/local/sbin/sshd -D", "forking", "admin"),
};

TEST(SystemdServices, ListedUnitsCompletedFromUnitFiles) {
  const std::string utf8 = FixtureText("systemctl-all.txt");
  struct Case {
    std::string name;
    std::string output;
  };
  // Both outputs differ only in the marker before a unit, and both must give the same records.
  // Deriving the second from the first keeps the two from drifting apart when the fixture changes.
  const Case cases[] = {
      {"UTF-8 locale", utf8},
      {"C locale", Replace(utf8, "\xE2\x97\x8F", "*")},
  };
  for (const Case& c : cases) {
    testsupport::FakeMachine machine("service/systemd-machine");
    machine.env->SetCommand("systemctl", {"--all"}, c.output);
    auto [services, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(Sorted(services), kSystemdMachine) << c.name;
    // The fixture holds a mask and an empty unit file that give no file map. Completing the list
    // has to pass over such files without an error from Info and without a line in the log.
    EXPECT_EQ(machine.log->Text(), "") << c.name;
  }
}

TEST(SystemdServices, UnitFilesInSearchOrder) {
  testsupport::FakeMachine machine("service/systemd-machine");
  const std::vector<std::string> want = {
      "/etc/systemd/system/ssh.service",
      "/run/systemd/system/dbus.service",
      "/lib/systemd/system/console-getty.service",
      "/lib/systemd/system/cron.service",
      "/lib/systemd/system/dbus.service",
      "/lib/systemd/system/docker.service",
      "/lib/systemd/system/empty.service",
      "/lib/systemd/system/getty@.service",
      "/lib/systemd/system/ssh.service",
      "/var/lib/systemd/backup.service",
      "/snap/core/current/snap.lxd.daemon.service",
  };
  EXPECT_EQ(CollectUnitFiles(*machine.context->Files), want);
}

// One unit planted in several folders: the first folder of systemd's own
// order decides; user-session folders, .wants links and the system images
// inside snaps never do.
TEST(SystemdServices, FirstUnitFileInSystemdOrderDecides) {
  struct Case {
    std::string name;
    std::string unit;
    std::vector<std::string> folders;  // each gets the unit, ExecStart naming the folder
    std::string want;                  // the folder that decides, empty for none
  };
  // Where two system folders compete, the one expected to lose is mostly planted first, so a
  // result that merely followed the order of creation would fail. An empty expectation does not
  // mean that the unit vanishes: it is still listed, but no file fills in its executable path.
  const Case cases[] = {
      {"administrator's file over the vendor's",
       "x.service",
       {"/lib/systemd/system", "/etc/systemd/system"},
       "/etc/systemd/system"},
      {"/etc over /run", "x.service", {"/run/systemd/system", "/etc/systemd/system"}, "/etc/systemd/system"},
      {"/run over /lib", "x.service", {"/lib/systemd/system", "/run/systemd/system"}, "/run/systemd/system"},
      {"/lib over /usr/lib", "x.service", {"/usr/lib/systemd/system", "/lib/systemd/system"}, "/lib/systemd/system"},
      {"/usr/lib alone", "x.service", {"/usr/lib/systemd/system"}, "/usr/lib/systemd/system"},
      {"a transient unit", "x.service", {"/run/systemd/transient"}, "/run/systemd/transient"},
      {"a late generator under the vendor's",
       "x.service",
       {"/run/systemd/generator.late", "/lib/systemd/system"},
       "/lib/systemd/system"},
      {"user-session unit beside the system one",
       "x.service",
       {"/lib/systemd/system", "/lib/systemd/user"},
       "/lib/systemd/system"},
      {"user-session unit alone", "x.service", {"/usr/lib/systemd/user", "/etc/systemd/user"}, ""},
      {"a .wants link is no unit of its own",
       "x.service",
       {"/lib/systemd/system", "/etc/systemd/system/multi-user.target.wants"},
       "/lib/systemd/system"},
      {"the state tree only when no system folder has it",
       "x.service",
       {"/var/lib/systemd", "/lib/systemd/system"},
       "/lib/systemd/system"},
      {"the state tree alone", "x.service", {"/var/lib/systemd/deep/er"}, "/var/lib/systemd/deep/er"},
      {"a snap's system image is not the machine's", "x.service", {"/snap/core/current/lib/systemd/system"}, ""},
      {"a snap's own unit", "snap.x.service", {"/snap/x/current/meta"}, "/snap/x/current/meta"},
      {"a snap's own unit installed in /etc",
       "snap.x.service",
       {"/snap/x/current/meta", "/etc/systemd/system"},
       "/etc/systemd/system"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir root;
    // Info needs this folder to take the machine for one that runs systemd. It is made for each
    // case, since most of them do not plant a unit there.
    std::filesystem::create_directories(root.Path() / "run/systemd/system");
    for (const std::string& folder : c.folders) {
      // The paths are joined as strings on purpose. The folders start with a slash, and the "/"
      // operator of std::filesystem::path drops its left side when the right side is absolute, so
      // the unit would be written to the real system folder instead of the temporary tree.
      std::filesystem::create_directories(root.Path().string() + folder);
      // Each copy carries its own folder as the command, so the executable path in the record
      // tells which file was read.
      testsupport::WriteFile(root.Path().string() + folder + "/" + c.unit, "[Service]\nExecStart=" + folder + "\n");
    }
    testsupport::FakeMachine machine(root.Path().string());
    machine.env->SetCommand("systemctl", {"--all"}, "  " + c.unit + " loaded active running x\n");
    auto [services, err] = Info(*machine.context);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(services.size(), 1U) << c.name;
    EXPECT_EQ(services[0].ExecutablePath, c.want) << c.name;
  }
}

// The map is flat: keys from different sections of the unit file stand side by side and the
// section headings are gone. Values are kept whole, including spaces and dashes, as the ExecStart
// entry shows.
TEST(SystemdServices, UnitFileMaps) {
  testsupport::FakeMachine machine("service/systemd-machine");
  auto [dbus, dbusErr] = GetSystemDServiceFileMap(*machine.context, "/lib/systemd/system/dbus.service");
  EXPECT_FALSE(dbusErr);
  EXPECT_EQ(dbus, (std::map<std::string, std::string>{
                      {"Description", "D-Bus System Message Bus"},
                      {"ExecStart", "/usr/bin/dbus-daemon --system --nofork --nopidfile --systemd-activation"},
                      {"OOMScoreAdjust", "-900"},
                      {"User", "messagebus"}}));
  // A file that is there but gives no entries is an error with a fixed text, and the map stays
  // empty. Info relies on telling this apart from success, since it moves on to the next file of
  // the same name.
  for (const std::string path : {"/lib/systemd/system/empty.service", "/run/systemd/system/dbus.service"}) {
    auto [none, err] = GetSystemDServiceFileMap(*machine.context, path);
    EXPECT_EQ(err.Text(), "Could not read service file") << path;
    EXPECT_TRUE(none.empty()) << path;
  }
  // An absent file must fail as well, but with a different text, so the two causes can be told
  // apart.
  auto [missing, missingErr] = GetSystemDServiceFileMap(*machine.context, "/lib/systemd/system/absent.service");
  EXPECT_TRUE(missingErr);
  EXPECT_NE(missingErr.Text(), "Could not read service file");
}

// Unit folders a careless or hostile hand has been at: links that loop
// back up or onto themselves, unit files that are a FIFO, an endless
// device or a folder, a deep nest. The walk and the reads end, and every
// listed unit still has its record.
TEST(SystemdServices, LoopsAndHostileUnitFilesEndTheWalk) {
  namespace fs = std::filesystem;
  testsupport::TempDir root;
  const fs::path lib = root.Path() / "lib/systemd/system";
  const fs::path etc = root.Path() / "etc/systemd/system";
  fs::create_directories(lib);
  fs::create_directories(etc);
  // The mark of a running systemd, with a link back to the top of the tree.
  fs::create_directories(root.Path() / "run/systemd/system");
  fs::create_directory_symlink("../../..", root.Path() / "run/systemd/system/top");
  testsupport::WriteFile((lib / "cron.service").string(), "[Service]\nExecStart=/usr/sbin/cron -f\n");
  // Three loops of different reach: one to the parent folder, one to the folder itself and one
  // with an absolute target. A walk that followed them without keeping track would meet the same
  // folders again and again under ever longer paths.
  fs::create_directory_symlink("..", lib / "up");
  fs::create_directory_symlink(".", lib / "here");
  fs::create_directory_symlink("/", lib / "root");
  // Links that never arrive at a file, first in one step and then in a ring of two. Resolving them
  // fails in the system, so they must count as unreadable and not stop the other units from being
  // handled.
  fs::create_symlink("self.service", lib / "self.service");
  fs::create_symlink("ring2.service", etc / "ring1.service");
  fs::create_symlink("ring1.service", etc / "ring2.service");
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // so here. A read without a check of the file type would hang the test.
  ASSERT_EQ(::mkfifo((lib / "fifo.service").c_str(), 0600), 0);
  // This device never reports an end of file, so reading it to the end would use up memory without
  // finishing.
  fs::create_symlink("/dev/zero", lib / "zero.service");
  // A folder whose name ends like a unit file shows that the name alone is not enough to treat an
  // entry as a file.
  fs::create_directories(lib / "folder.service");
  // The trees walked whole get the loops and the deep nest too.
  const fs::path state = root.Path() / "var/lib/systemd";
  fs::create_directories(state);
  fs::create_directory_symlink("..", state / "up");
  fs::create_directory_symlink("/", state / "root");
  fs::create_directories(root.Path() / "snap");
  fs::create_directory_symlink("../snap", root.Path() / "snap/loop");
  fs::path deep = state;
  // With 200 levels a walk with a small depth limit would miss the unit at the bottom. The record
  // expected for deep.service carries the type "oneshot", which can only come from that file, so
  // the walk has to get all the way down.
  for (int level = 0; level < 200; ++level) {
    deep /= "d";
  }
  fs::create_directories(deep);
  testsupport::WriteFile((deep / "deep.service").string(), "[Service]\nType=oneshot\n");

  testsupport::FakeMachine machine(root.Path().string());
  std::string listing;
  // ring2 exists on disk but is left out of the listing. Since no record is expected for it, the
  // test also shows that unit files alone do not create services.
  for (const char* unit : {"cron", "deep", "fifo", "folder", "ring1", "self", "zero"}) {
    listing += std::string("  ") + unit + ".service loaded active running x\n";
  }
  machine.env->SetCommand("systemctl", {"--all"}, listing);
  auto [services, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  // Seven units are listed and seven records come back, but two of them are completed. The file of
  // cron has no Type line, and its startup type is still "simple", the default for a unit with a
  // readable file. The file of deep has no ExecStart, so its path stays empty. The other five have
  // no readable file and do not get that default.
  Services want = {
      FromFile("cron.service", "cron", "running", "/usr/sbin/cron -f", "simple"),
      FromFile("deep.service", "deep", "running", "", "oneshot"),
      Listed("fifo.service", "fifo", "running"),
      Listed("folder.service", "folder", "running"),
      Listed("ring1.service", "ring1", "running"),
      Listed("self.service", "self", "running"),
      Listed("zero.service", "zero", "running"),
  };
  EXPECT_EQ(Sorted(services), want);
}

// Upstart jobs have no ending to cut, so the display name equals the name, instance word included.
// The order is that of Sorted, which puts "tty" before "tty (/dev/tty4)".
const Services kRhel6Jobs = {
    Listed("ck-log-system-restart", "ck-log-system-restart", "stopped"),
    Listed("ck-log-system-start", "ck-log-system-start", "stopped"),
    Listed("ck-log-system-stop", "ck-log-system-stop", "stopped"),
    Listed("control-alt-delete", "control-alt-delete", "stopped"),
    Listed("init-system-dbus", "init-system-dbus", "stopped"),
    Listed("kexec-disable", "kexec-disable", "stopped"),
    Listed("plymouth-shutdown", "plymouth-shutdown", "stopped"),
    Listed("prefdm", "prefdm", "stopped"),
    Listed("quit-plymouth", "quit-plymouth", "stopped"),
    Listed("rc", "rc", "stopped"),
    Listed("rcS", "rcS", "stopped"),
    Listed("rcS-emergency", "rcS-emergency", "stopped"),
    Listed("rcS-sulogin", "rcS-sulogin", "stopped"),
    Listed("readahead", "readahead", "stopped"),
    Listed("readahead-collector", "readahead-collector", "stopped"),
    Listed("readahead-disable-services", "readahead-disable-services", "stopped"),
    Listed("serial", "serial", "stopped"),
    Listed("splash-manager", "splash-manager", "stopped"),
    Listed("start-ttys", "start-ttys", "stopped"),
    // Instances with a process lose their instance word; the last one wins.
    Listed("tty", "tty", "running"),
    Listed("tty (/dev/tty4)", "tty (/dev/tty4)", "stopped"),
    Listed("vmware-tools", "vmware-tools", "running"),
};

TEST(UpstartServices, JobLines) {
  struct Case {
    std::string name;
    std::string output;
    std::map<std::string, std::string> want;
  };
  // In a line with a process, the first word is the name and the state loses its trailing commas,
  // so "a start/running,, process 1" gives a with "start/running". Without a process the last word
  // is the state and all words before it form the name, which keeps "(network-manager)" in it. "x
  // process" would fit that second form with "process" as the state, but it is dropped.
  const Case cases[] = {
      {"job with a process", "rsyslog start/running, process 851\n", {{"rsyslog", "start/running"}}},
      {"job without a process", "ureadahead-other stop/waiting\n", {{"ureadahead-other", "stop/waiting"}}},
      {"instance words stay in the name",
       "network-interface-security (network-manager) start/running\n",
       {{"network-interface-security (network-manager)", "start/running"}}},
      {"trailing commas removed", "a start/running,, process 1\n", {{"a", "start/running"}}},
      {"process line with two words is ignored", "x process\n", {}},
      {"one word is ignored", "lonely\n\n", {}},
      {"a later line wins", "j stop/waiting\nj start/running, process 2\n", {{"j", "start/running"}}},
  };
  for (const Case& c : cases) {
    // UpstartJobsFromLines works on lines already split into words, so the test does the splitting
    // itself, at single spaces.
    procParser::Config config;
    config.ParserMode = procParser::ModeSeparator;
    config.Separator = " ";
    auto parser = procParser::ParserFactory().GetParser();
    StringReader reader(c.output);
    auto [data, err] = parser->Parse(config, reader);
    ASSERT_FALSE(err) << c.name;
    EXPECT_EQ(UpstartJobsFromLines(data), c.want) << c.name;
  }
}

TEST(UpstartServices, JobFileMap) {
  testsupport::FakeMachine machine("service/upstart-machine");
  auto [job, err] = GetUpstartServiceFileMap(*machine.context, "/etc/init/rsyslog.conf");
  EXPECT_FALSE(err);
  // The first word of a line becomes the key and the remaining words its value, split at spaces
  // without regard to quotes. The description therefore comes back as five words, with the opening
  // quote still on the first and the closing one on the last.
  EXPECT_EQ(job, (std::map<std::string, std::vector<std::string>>{
                     {"description", {"\"rsyslog", "-", "system", "logging", "daemon\""}},
                     {"start", {"on", "local-filesystems"}},
                     {"stop", {"on", "runlevel", "[06]"}},
                     {"expect", {"fork"}},
                     {"exec", {"rsyslogd"}}}));
  auto [empty, emptyErr] = GetUpstartServiceFileMap(*machine.context, "/etc/init/empty.conf");
  EXPECT_EQ(emptyErr.Text(), "Could not read service file");
  EXPECT_TRUE(empty.empty());
}

// A command's canned answer; `missing` leaves it uncanned, as a program
// that is not installed.
struct Answer {
  bool missing = false;
  std::string out;
  // Left empty for a command that succeeds; the test turns only a non-empty text into an Error.
  std::string err;
};

// Separates two kinds of trouble. When a manager is found but its command is missing, fails or
// prints nothing, Info returns an empty list with no error and an empty log. Only a machine
// without a known manager gives an error. The manager is chosen from the file tree and not by
// trying commands: in the last case systemctl would answer with a full listing, yet the result is
// the error.
TEST(ServiceCollector, ServiceManagersAndTheirFailures) {
  const std::string initctl = FixtureText("real/rhel6-vmware-guest-initctl-list.txt");
  const std::string systemctl = FixtureText("systemctl-all.txt");
  struct Case {
    std::string name;
    std::string fixture;
    std::string program;
    std::vector<std::string> args;
    Answer answer;
    Services want;
    std::string wantErr;
  };
  const Case cases[] = {
      {"upstart jobs", "service/upstart-machine", "initctl", {"list"}, {false, initctl, ""}, kRhel6Jobs, ""},
      {"initctl missing", "service/upstart-machine", "initctl", {"list"}, {true, "", ""}, {}, ""},
      {"initctl failing",
       "service/upstart-machine",
       "initctl",
       {"list"},
       {false, "", "initctl: Unable to connect to Upstart\n"},
       {},
       ""},
      {"initctl printing nothing", "service/upstart-machine", "initctl", {"list"}, {false, "", ""}, {}, ""},
      {"systemctl missing", "service/systemd-machine", "systemctl", {"--all"}, {true, "", ""}, {}, ""},
      {"systemctl failing",
       "service/systemd-machine",
       "systemctl",
       {"--all"},
       {false, "", "Failed to connect to bus: No such file or directory\n"},
       {},
       ""},
      {"systemctl printing nothing", "service/systemd-machine", "systemctl", {"--all"}, {false, "", ""}, {}, ""},
      {"both managers: systemd is asked",
       "service/both-machine",
       "systemctl",
       {"--all"},
       {false, systemctl, ""},
       // No unit files there: listed fields only.
       {Listed("backup.service", "backup", "stopped"), Listed("console-getty.service", "console-getty", "stopped"),
        Listed("cron.service", "cron", "running"), Listed("dbus.service", "dbus", "running"),
        Listed("docker.service", "docker", "activating"), Listed("empty.service", "empty", "running"),
        Listed("getty@tty1.service", "getty@tty1", "running"), Listed("legacy.service", "legacy", "stopped"),
        Listed("nfs-server.service", "nfs-server", "stopped"), Listed("run-u12.service", "run-u12", "running"),
        Listed("snap.lxd.daemon.service", "snap.lxd.daemon", "running"), Listed("ssh.service", "ssh", "failed")},
       ""},
      {"no service manager",
       "service/no-manager",
       "systemctl",
       {"--all"},
       {false, systemctl, ""},
       {},
       "Unsupported service manager"},
  };
  for (const Case& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    // A missing program is played by setting no answer at all, which differs from an answer with
    // empty output.
    if (!c.answer.missing) {
      machine.env->SetCommand(c.program, c.args, c.answer.out,
                              c.answer.err.empty() ? Error() : MakeError(c.answer.err));
    }
    auto [services, err] = Info(*machine.context);
    EXPECT_EQ(Sorted(services), c.want) << c.name;
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
    EXPECT_EQ(machine.log->Text(), "") << c.name;
    const auto calls = machine.env->Calls();
    // Proves which manager was asked. The call is expected once even when initctl is missing, so
    // the fake environment records attempts that have no canned answer. On the machine with both
    // managers the count must be 0, since systemd takes precedence there.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initctl list"), c.program == "initctl" ? 1 : 0) << c.name;
  }
}

// Calls the listing step directly, because Info turns these errors into an empty list and their
// texts could not be seen through it.
TEST(ServiceCollector, ListErrors) {
  testsupport::FakeMachine machine("service/systemd-machine");
  machine.env->SetCommand("systemctl", {"--all"}, "", MakeError("exit status 1"));
  auto [failed, failedErr] = getSystemDList(*machine.context);
  EXPECT_EQ(failedErr.Text(), "Could not get data from command, exit status 1");
  EXPECT_TRUE(failed.empty());

  // Setting the same command again replaces the earlier answer, so the second call now sees a
  // success without output.
  machine.env->SetCommand("systemctl", {"--all"}, "");
  auto [empty, emptyErr] = getSystemDList(*machine.context);
  // Empty output counts as a failure too. There is no underlying error to quote, so the nil marker
  // stands where "exit status 1" stood before.
  EXPECT_EQ(emptyErr.Text(), "Could not get data from command, <nil>");
  EXPECT_TRUE(empty.empty());
}

// On the machine the tests run on: without systemd running and without
// upstart there is nothing to ask.
TEST(ServiceCollector, ThisMachine) {
  const auto machine = core::LocalMachine();
  // Either marker is enough to skip, since Info would then ask the real manager and the outcome
  // would depend on the host. The constants are converted to std::string for the call to Exists.
  if (machine->Files->Exists(std::string(kSystemdRunning)) || machine->Files->Exists(std::string(kInitctl))) {
    GTEST_SKIP() << "a service manager runs here";
  }
  auto [services, err] = Info(*machine);
  EXPECT_EQ(err.Text(), "Unsupported service manager");
  EXPECT_TRUE(services.empty());
}

}  // namespace
}  // namespace plugin::dal::service
