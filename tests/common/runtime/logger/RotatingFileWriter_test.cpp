/*
 * Drives a rotating log writer against real temporary directories and checks what is left on disk:
 * names, contents and permission bits. Options builds settings around a clock that stands still,
 * so that backup names and the age cut-off can be predicted. The writer opens its file at the
 * first write, and that open starts the clean-up of old backups as well. Compression can still be
 * running when a write returns, so the tests that list or unpack backups call Close first. Calls
 * give an error that tests true on failure, hence the many ASSERT_FALSE checks on success.
 */
#include "common/runtime/logger/RotatingFileWriter.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "support/TestSupport.h"

namespace plugin::logger {
namespace {

namespace fs = std::filesystem;

// 2024-05-01T10:20:30.123456789Z
plugin::Time FixedNow() {
  // Backup names carry only the milliseconds of this instant, .123; the digits after them are
  // dropped.
  return plugin::Time::FromCivil(CivilTime{2024, 5, 1, 10, 20, 30, 123456789}, 0);
}

// Five backups and thirty days are more than a simple rotation uses up, so neither limit takes a
// file away there. The tests about clean-up and shared files set their own limits on the returned
// options.
RotationOptions Options(const std::string& fileName, std::int64_t maxSize) {
  RotationOptions options;
  options.fileName = fileName;
  options.maxSizeBytes = maxSize;
  options.maxBackups = 5;
  options.maxAgeDays = 30;
  options.clock = FixedNow;
  return options;
}

// Unpacks the whole file in pieces of 4096 bytes. gzread gives 0 at the end and -1 on an error,
// and both end the loop, so a file damaged half-way yields shortened text. A file that can't be
// opened yields a marker, which fails the caller's comparison and shows the reason in its message.
std::string ReadGzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) {
    return "<cannot open>";
  }
  std::string out;
  char buffer[4096];
  int n = 0;
  while ((n = gzread(gz, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  gzclose(gz);
  return out;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A missing file
// gives 0, which matches none of the modes the tests expect. stat follows links, so the mode is
// that of a link's target.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return 0;
  }
  return info.st_mode & 07777;
}

TEST(RotatingFileWriter, RotatesIntoACompressedTimestampedBackup) {
  testsupport::TempDir dir;
  RotatingFileWriter writer(Options(dir.File("collector.log"), 16));
  ASSERT_FALSE(writer.Write("first record\n"));
  ASSERT_FALSE(writer.Write("second\n"));  // 13 + 7 > 16
  ASSERT_FALSE(writer.Close());            // waits for the compression

  const std::string backup = "collector-2024-05-01T10-20-30.123.log.gz";
  // The names are compared as an ordered list: '-' sorts before '.', so the backup comes ahead of
  // the live log. The list also shows that the uncompressed backup is gone once Close has
  // returned.
  EXPECT_EQ(testsupport::EntryNames(dir.Path()), (std::vector<std::string>{backup, "collector.log"}));
  EXPECT_EQ(testsupport::ReadFile(dir.File("collector.log")), "second\n");
  EXPECT_EQ(ReadGzip(dir.File(backup)), "first record\n");
}

TEST(RotatingFileWriter, OpensLazilyAppendingAndMakingDirectories) {
  testsupport::TempDir dir;
  const std::string existing = dir.File("old.log");
  testsupport::WriteFile(existing, "old\n");
  RotatingFileWriter appender(Options(existing, 100));
  ASSERT_FALSE(appender.Write("new\n"));
  EXPECT_EQ(testsupport::ReadFile(existing), "old\nnew\n");

  const std::string nested = dir.File("a/b/nested.log");
  // The constructor alone must touch nothing on disk; both missing folders, a and a/b, appear only
  // with the first write.
  RotatingFileWriter maker(Options(nested, 100));
  EXPECT_FALSE(fs::exists(dir.File("a"))) << "nothing is made before the first write";
  ASSERT_FALSE(maker.Write("x\n"));
  EXPECT_EQ(testsupport::ReadFile(nested), "x\n");
}

TEST(RotatingFileWriter, RefusesAWriteLargerThanTheMaximum) {
  testsupport::TempDir dir;
  RotatingFileWriter writer(Options(dir.File("big.log"), 8));
  // Nine bytes could not fit even an empty file of eight, so rotating would not help. The refusal
  // comes before the file is opened, which is why no big.log exists afterwards, and the same
  // writer still takes the next record.
  const Error err = writer.Write("123456789");
  EXPECT_EQ(err.Text(), "write length 9 exceeds maximum file size 8");
  EXPECT_FALSE(fs::exists(dir.File("big.log")));
  EXPECT_FALSE(writer.Write("12345678")) << "exactly the maximum fits";
}

TEST(RotatingFileWriter, FileModes) {
  testsupport::TempDir dir;
  // With a strict umask such as 077, a file asked for with wider bits would still end up as 0600
  // and the check would prove nothing. The umask belongs to the whole process, so it is put back
  // right after the write.
  const mode_t saved = umask(0);  // a new file is 0600 whatever the umask
  RotatingFileWriter fresh(Options(dir.File("fresh.log"), 100));
  ASSERT_FALSE(fresh.Write("x\n"));
  umask(saved);
  EXPECT_EQ(ModeOf(dir.File("fresh.log")), 0600U);

  const std::string kept = dir.File("kept.log");
  testsupport::WriteFile(kept, "123456789\n");
  // 0640 differs from the 0600 of a fresh file, so the last check can tell that the file made by
  // the rotation takes over the mode of the one it replaces.
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  RotatingFileWriter rotating(Options(kept, 16));
  ASSERT_FALSE(rotating.Write("abcdefgh\n"));  // rotates on open: 10 + 9 > 16
  ASSERT_FALSE(rotating.Close());
  EXPECT_EQ(testsupport::ReadFile(kept), "abcdefgh\n");
  EXPECT_EQ(ModeOf(kept), 0640U);
}

TEST(RotatingFileWriter, PrunesBackupsByCountAndAge) {
  // Names that are not this log's backups; they must survive every clean-up.
  // Dates that never were name no backup either: counted, 31 April would
  // pass for 1 May, the newest of all.
  const std::vector<std::string> strangers = {
      "collector-mylog-2024-01-01T00-00-00.000.log", "collector-notatime.log",
      "other-2024-01-01T00-00-00.000.log",           "collector-2024-01-01T00-00-00.000.txt",
      "collector-2024-04-31T00-00-00.000.log",       "collector-2024-02-30T00-00-00.000.log.gz",
      "collector-2023-02-29T00-00-00.000.log",       "collector-2024-13-01T00-00-00.000.log",
      "collector-2024-04-30T24-00-00.000.log",       "collector-2024-04-30T00-00-00.0000.log",
  };
  // A limit of 0 switches that limit off, so each case tests one limit alone. Read as a real zero,
  // it would remove every backup in either case.
  struct Case {
    std::string name;
    int maxBackups;
    int maxAgeDays;
    std::vector<std::string> backups;
    std::vector<std::string> want;
  };
  // In the first case the two newest are 29 and 30 April, and the plain one of them ends up
  // compressed under the same time. In the second, thirty days before the fixed clock is
  // 2024-04-01T10:20:30.123: the backup of 10-20-31 is just young enough to stay, while that of
  // 10-20-29 goes.
  const Case cases[] = {
      {"newest kept by count",
       2,
       0,
       {"collector-2024-04-27T00-00-00.000.log.gz", "collector-2024-04-30T00-00-00.000.log",
        "collector-2024-04-28T00-00-00.000.log", "collector-2024-04-29T00-00-00.000.log.gz"},
       {"collector-2024-04-29T00-00-00.000.log.gz", "collector-2024-04-30T00-00-00.000.log.gz"}},
      {"older than max age removed",
       0,
       30,
       {"collector-2024-03-01T00-00-00.000.log.gz", "collector-2024-04-01T10-20-31.000.log",
        "collector-2024-04-01T10-20-29.000.log.gz"},
       {"collector-2024-04-01T10-20-31.000.log.gz"}},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    for (const auto& name : c.backups) {
      testsupport::WriteFile(dir.File(name), name);
    }
    for (const auto& name : strangers) {
      testsupport::WriteFile(dir.File(name), name);
    }
    RotationOptions options = Options(dir.File("collector.log"), 100);
    options.maxBackups = c.maxBackups;
    options.maxAgeDays = c.maxAgeDays;
    RotatingFileWriter writer(options);
    ASSERT_FALSE(writer.Write("x\n"));  // the first open starts the clean-up
    ASSERT_FALSE(writer.Close());

    // What must remain is the case's survivors, all the strangers and the live log, sorted because
    // the directory listing is compared in order.
    std::vector<std::string> want = c.want;
    want.insert(want.end(), strangers.begin(), strangers.end());
    want.push_back("collector.log");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(testsupport::EntryNames(dir.Path()), want) << c.name;
  }
}

// Two writers on one file stand for two plugin processes: each has its own
// descriptor and knows nothing of the other's writes. The clock stands
// still, so every rotation falls in the same millisecond.
TEST(RotatingFileWriter, WritersSharingTheFileLoseNothingAndNameBackupsApart) {
  testsupport::TempDir dir;
  const std::string log = dir.File("collector.log");
  // Two records take 22 of the 32 bytes and a third would make 33, so every file holds exactly
  // two.
  RotationOptions options = Options(log, 32);
  // High enough that the clean-up removes none of the backups; otherwise records would go missing
  // for a reason this test is not about.
  options.maxBackups = 100;
  RotatingFileWriter first(options);
  RotatingFileWriter second(options);
  // A multiset, so that a record kept twice fails the comparison just as a lost one does.
  std::multiset<std::string> written;
  for (int i = 0; i < 20; ++i) {
    const std::string record = "record " + std::to_string(100 + i) + "\n";  // 11 bytes
    // Records 0, 3, 6 and so on go through the second writer and the others through the first.
    // Each therefore keeps meeting a file that the other has extended or rotated since its own
    // last write, and a size it merely remembered would be out of date.
    ASSERT_FALSE((i % 3 == 0 ? second : first).Write(record)) << i;
    written.insert(record);
  }
  ASSERT_FALSE(first.Close());
  ASSERT_FALSE(second.Close());

  std::multiset<std::string> kept;
  // Cuts the text after each newline and keeps the newline in the record. If the text ends in the
  // middle of a record, start stays short of the size and the check below the loop fails.
  const auto collect = [&](const std::string& text) {
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      kept.insert(text.substr(start, end + 1 - start));
      start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "no record is cut";
    EXPECT_LE(text.size(), 32U) << "no file grows past the maximum";
  };
  int backups = 0;
  for (const auto& name : testsupport::EntryNames(dir.Path())) {
    if (name == "collector.log") {
      collect(testsupport::ReadFile(log));
      continue;
    }
    // Both writers are closed by now, so a backup that is still uncompressed counts as a failure.
    ASSERT_TRUE(name.ends_with(".log.gz")) << name;
    ++backups;
    collect(ReadGzip(dir.File(name)));
  }
  EXPECT_EQ(kept, written);
  EXPECT_EQ(backups, 9) << "two records a file: 20 records make 10 files";
}

TEST(RotatingFileWriter, RefusesWhatIsNoPlaceForALog) {
  testsupport::TempDir dir;
  const std::string victim = dir.File("victim");
  testsupport::WriteFile(victim, "precious\n");
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  // The mode given to mkdir is cut down by the umask, so chmod sets the open permissions exactly.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (shared + "/planted.log").c_str()), 0);
  // The target does not exist. An open that creates files and follows links would make it, which
  // the check on "created" below would show.
  ASSERT_EQ(::symlink(dir.File("created").c_str(), (shared + "/dangling.log").c_str()), 0);
  // A plain blocking open of a FIFO for writing waits until a reader comes, and there is none
  // here, so such an open would hang the test.
  ASSERT_EQ(::mkfifo(dir.File("fifo.log").c_str(), 0600), 0);
  for (const std::string& log : {shared + "/planted.log", shared + "/dangling.log", dir.File("fifo.log")}) {
    RotatingFileWriter writer(Options(log, 100));
    const Error err = writer.Write("record\n");
    EXPECT_NE(err.Text().find("can't open new logfile"), std::string::npos) << log << ": " << err.Text();
    ASSERT_FALSE(writer.Close());
  }
  EXPECT_EQ(testsupport::ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::exists(dir.File("created")));
  EXPECT_TRUE(fs::is_fifo(dir.File("fifo.log"))) << "the FIFO is neither used nor moved aside";

  // A link from a folder only its owner can write keeps working.
  const std::string trusted = dir.File("trusted.log");
  ASSERT_EQ(::symlink(victim.c_str(), trusted.c_str()), 0);
  RotatingFileWriter writer(Options(trusted, 100));
  ASSERT_FALSE(writer.Write("record\n"));
  EXPECT_EQ(testsupport::ReadFile(victim), "precious\nrecord\n");
}

TEST(RotatingFileWriter, CleanupInASharedFolderTouchesOnlyItsOwnBackups) {
  // Only root may give files to another user, which the planting below depends on.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "planting files for another user needs root";
  }
  constexpr uid_t kNobody = 65534;
  testsupport::TempDir dir;
  const std::string victim = dir.File("secret");
  testsupport::WriteFile(victim, "root only\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // lchown changes the owner of the link itself. chown would follow it and give the victim file
  // away instead.
  auto plant = [&](const std::string& name, const std::string& target) {
    const std::string path = shared + "/" + name;
    if (target.empty()) {
      testsupport::WriteFile(path, "planted");
    } else {
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
  };
  // A link named like a backup, and future backups that would outnumber
  // the genuine ones.
  plant("collector-2024-04-30T00-00-00.000.log", victim);
  // With a limit of two, these two alone would fill the quota if they were counted, and both
  // genuine backups would be removed as older ones.
  plant("collector-2099-01-01T00-00-00.000.log.gz", "");
  plant("collector-2099-01-02T00-00-00.000.log.gz", "");
  const std::string genuine = shared + "/collector-2024-04-28T00-00-00.000.log";
  testsupport::WriteFile(genuine, "old records\n");
  // Wider than the 0600 given to the log below, so the test can see that the compressed copy takes
  // the narrower mode.
  ASSERT_EQ(::chmod(genuine.c_str(), 0644), 0);
  const std::string genuineGz = shared + "/collector-2024-04-29T00-00-00.000.log.gz";
  testsupport::WriteFile(genuineGz, "compressed");
  const std::string log = shared + "/collector.log";
  testsupport::WriteFile(log, "");
  ASSERT_EQ(::chmod(log.c_str(), 0600), 0);

  RotationOptions options = Options(log, 100);
  options.maxBackups = 2;
  RotatingFileWriter writer(options);
  ASSERT_FALSE(writer.Write("x\n"));
  ASSERT_FALSE(writer.Close());

  // The genuine plain backup is now compressed, the genuine compressed one is still there, and the
  // three planted entries remain under their own names.
  EXPECT_EQ(
      testsupport::EntryNames(shared),
      (std::vector<std::string>{"collector-2024-04-28T00-00-00.000.log.gz", "collector-2024-04-29T00-00-00.000.log.gz",
                                "collector-2024-04-30T00-00-00.000.log", "collector-2099-01-01T00-00-00.000.log.gz",
                                "collector-2099-01-02T00-00-00.000.log.gz", "collector.log"}));
  EXPECT_EQ(ReadGzip(genuine + ".gz"), "old records\n");
  EXPECT_EQ(ModeOf(genuine + ".gz"), 0600U) << "no wider than the log";
  EXPECT_TRUE(fs::is_symlink(shared + "/collector-2024-04-30T00-00-00.000.log"));
  EXPECT_EQ(testsupport::ReadFile(victim), "root only\n");
}

// A compression writes to a temporary name and is expected to finish under the final one, so a
// killed process leaves the temporary behind. A recent one may belong to a compression still
// running in another process and has to stay.
TEST(RotatingFileWriter, CleanupRemovesStalePartialsOfKilledCompressions) {
  testsupport::TempDir dir;
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  struct Partial {
    std::string name;
    bool old;
    bool removed;
  };
  // Only the first entry meets every condition for removal. Each of the others breaks one: too
  // recent, a suffix of five characters instead of six, a day that does not exist, no time at all,
  // or another log's name.
  std::vector<Partial> partials = {
      {"collector-2024-04-28T00-00-00.000.log.gz.tmp-Ab3xYz", true, true},
      {"collector-2024-04-28T00-00-00.000.log.gz.tmp-Qw9rTy", false, false},
      {"collector-2024-04-28T00-00-00.000.log.gz.tmp-short", true, false},
      {"collector-2024-02-31T00-00-00.000.log.gz.tmp-Ab3xYz", true, false},
      {"collector-notatime.log.gz.tmp-Ab3xYz", true, false},
      {"other-2024-04-28T00-00-00.000.log.gz.tmp-Ab3xYz", true, false},
  };
  for (const Partial& p : partials) {
    testsupport::WriteFile(dir.File(p.name), "partial");
    if (p.old) {
      fs::last_write_time(dir.File(p.name), old);
    }
  }
  RotatingFileWriter writer(Options(dir.File("collector.log"), 100));
  ASSERT_FALSE(writer.Write("x\n"));
  ASSERT_FALSE(writer.Close());
  for (const Partial& p : partials) {
    EXPECT_EQ(fs::exists(dir.File(p.name)), !p.removed) << p.name;
  }
}

}  // namespace
}  // namespace plugin::logger
