/*
 * Checks the logger from its configuration to the bytes it writes. Loggers are made through a
 * registry by name, then write text records into memory or JSON records into a temporary file, and
 * the tests compare the result after cutting off what varies, such as time and host. Tests that
 * use a file must switch the logger away from it before they read it and before the folder is
 * removed. The registry tests cover taken names, changes in place, filled-in defaults and lookup
 * by name.
 */
#include "common/runtime/logger/Logger.h"

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/pluginUtils/Stream.h"
#include "common/runtime/util/ProgramIdentity.h"
#include "support/TestSupport.h"

namespace plugin::logger {
namespace {

// The registry is process-wide: every test names its own loggers.

struct MemoryLogger {
  std::shared_ptr<Log> log;
  // The writer that was handed to log, kept here so a test can read the records after logging.
  std::shared_ptr<StringWriter> out;
};

// A text logger whose records land in memory.
MemoryLogger NewMemoryLogger(const std::string& name, const LogLevel& level) {
  // The name must be new in the process: Create reports an error for a taken one and returns the
  // logger registered earlier, with its old level. That is why the table tests build a name from a
  // prefix and the case name.
  Config config;
  config.Name = name;
  config.ServiceName = "SVC";
  config.logLevel = level;
  config.destination = Destinations::Memory();
  auto [log, err] = Create(config);
  EXPECT_FALSE(err) << err.Text();
  auto out = std::make_shared<StringWriter>();
  log->SetWriter(out);
  return {log, out};
}

// getline drops the line feeds and gives no extra line after the last one, so an empty text yields
// no lines and the count equals the number of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// What follows "<date> <time> <host> SVC " in a text record, with the line
// number of the source position replaced by NN.
std::string Tail(const std::string& record) {
  static const std::regex head(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )");
  std::smatch match;
  if (!std::regex_search(record, match, head)) {
    // A mismatch is returned as text instead of failing here, so the caller's comparison shows the
    // whole record in its message.
    return "no time in: " + record;
  }
  std::string rest = record.substr(match.length());
  const std::string host = runtime::Hostname("-") + " SVC ";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  if (rest.rfind(host, 0) != 0) {
    return "no host and service in: " + record;
  }
  rest = rest.substr(host.size());
  return std::regex_replace(rest, std::regex(R"(Logger_test\.cpp:\d+)"), "Logger_test.cpp:NN");
}

// Closes a logger's file so the temporary folder can go.
void Release(const std::string& name) {
  // Update finds the registered logger by name and changes it in place, so sending it to Discard
  // makes it let go of the file it had open.
  Config config;
  config.Name = name;
  config.destination = Destinations::Discard();
  (void)Update(config);
}

TEST(LogTypes, ReadsLevelsAndDestinationsFromJson) {
  struct Case {
    std::string json;
    LogLevel level;
    Destination destination;
  };
  const Case cases[] = {
      {R"("debug")", Levels::Debug(), Destinations::File()},
      {R"("Debug")", Levels::Debug(), Destinations::File()},
      {" \"DEBUG\"\n", Levels::Debug(), Destinations::File()},
      {R"(" debug ")", Levels::Info(), Destinations::File()},
      {R"("verbose")", Levels::Info(), Destinations::File()},
      {"5", Levels::Info(), Destinations::File()},
      {"null", Levels::Info(), Destinations::File()},
      {R"("off")", Levels::Off(), Destinations::File()},
      {R"("\u004fFF")", Levels::Info(), Destinations::File()},
      {R"("trace")", Levels::Trace(), Destinations::File()},
      {R"("memory")", Levels::Info(), Destinations::File()},
      {R"("MEMORY")", Levels::Info(), Destinations::File()},
      {R"("stdout")", Levels::Info(), Destinations::Stdout()},
      {R"("Stderr")", Levels::Info(), Destinations::Stderr()},
      {R"("discard")", Levels::Info(), Destinations::Discard()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LevelFromJson(c.json), c.level) << c.json;
    EXPECT_EQ(DestinationFromJson(c.json), c.destination) << c.json;
  }
  EXPECT_NE(Destinations::Memory(), Destinations::Stdout());
}

TEST(Logger, WritesRecordsAtOrAboveTheConfiguredLevel) {
  struct Case {
    std::string name;
    LogLevel level;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"off", Levels::Off(), {}},
      {"fatal", Levels::Fatal(), {"fatal"}},
      {"error", Levels::Error(), {"fatal", "error"}},
      {"warn", Levels::Warn(), {"fatal", "error", "warn"}},
      {"unset counts as info", LogLevel{}, {"fatal", "error", "warn", "info"}},
      {"trace", Levels::Trace(), {"fatal", "error", "warn", "info", "debug", "trace"}},
  };
  for (const auto& c : cases) {
    auto [log, out] = NewMemoryLogger("filter-" + c.name, c.level);
    // One call per level, from the most to the least severe, with the level as the message, so the
    // list of messages shows exactly where the filter cuts. Between them the calls also use the
    // plain, context and depth forms, with a null context where one is taken.
    log->Fatal("t", "F", "fatal");
    log->ErrorC(nullptr, "E", "error");
    log->WarnWithLevel("t", 1, "warn");
    log->Info("t", "info");
    log->DebugC(nullptr, "debug");
    log->Trace("t", "trace");
    std::vector<std::string> got;
    for (const auto& line : Lines(out->Data())) {
      // The message is a single word, so what follows the last blank of a record is the message.
      got.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Logger, TextRecordShowsTimeHostServiceTransactionPositionAndLevel) {
  auto [log, out] = NewMemoryLogger("text-shape", Levels::Info());
  // The expected position is the line of the Info call, so that call must stay directly below this
  // one.
  const int line = __LINE__ + 1;
  log->Info("t1", "Starting %s", "x");

  const std::string record = out->Data();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(record, match, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )")))
      << record;
  // The level is padded to six characters and followed by a blank, which is why INFO has three
  // blanks behind it and ERROR two.
  EXPECT_EQ(record.substr(match.length()), runtime::Hostname("-") + " SVC t1 logger/Logger_test.cpp:" +
                                               std::to_string(line) + ": INFO   Starting x\n");
}

TEST(Logger, TextMessageShapes) {
  struct Case {
    std::string name;
    std::function<void(Log&)> log;
    std::string want;
  };
  Correlation ctx;
  ctx.TransactionID = "ctx-txn";
  // Code and message are joined with a blank before formatting, so "E%d" and "at %s" with 7 and
  // "y" give "E7 at y". An empty code still leaves its blank, seen as a third one after FATAL. A
  // message that already ends in a line feed gets no second one.
  const Case cases[] = {
      {"ends in a line feed already", [](Log& l) { l.Info("t1", "done\n"); },
       "t1 logger/Logger_test.cpp:NN: INFO   done\n"},
      {"empty message", [](Log& l) { l.Warn("t1", ""); }, "t1 logger/Logger_test.cpp:NN: WARN   \n"},
      {"error code is the first word",
       [](Log& l) { l.Error("t1", "DiskErr", "Unable to read %s", "/proc/partitions"); },
       "t1 logger/Logger_test.cpp:NN: ERROR  DiskErr Unable to read /proc/partitions\n"},
      {"empty error code", [](Log& l) { l.Fatal("t1", "", "x"); }, "t1 logger/Logger_test.cpp:NN: FATAL   x\n"},
      {"error code is part of the format", [](Log& l) { l.Error("t1", "E%d", "at %s", 7, "y"); },
       "t1 logger/Logger_test.cpp:NN: ERROR  E7 at y\n"},
      {"context shape shows no transaction", [&ctx](Log& l) { l.InfoC(&ctx, "hello"); },
       " logger/Logger_test.cpp:NN: INFO   hello\n"},
      {"depth does not move the position", [](Log& l) { l.ErrorWithLevel("t1", 3, "C", "deep"); },
       "t1 logger/Logger_test.cpp:NN: ERROR  C deep\n"},
  };
  for (const auto& c : cases) {
    auto [log, out] = NewMemoryLogger("shape-" + c.name, Levels::Info());
    c.log(*log);
    EXPECT_EQ(Tail(out->Data()), c.want) << c.name;
  }
}

TEST(Logger, TextEventIsWrittenWhateverTheLevel) {
  Event full;
  // Half a second in nanoseconds; it is printed as ".5" without trailing zeros.
  full.Date = plugin::Time::FromCivil(CivilTime{2024, 5, 1, 10, 20, 30, 500000000}, 0);
  full.LogLevel = "Audit ";
  full.Message = "a<b";
  full.ID = "7";
  full.Error.emplace().ID = "E1";
  // The values are JSON text, not plain strings: the quoted x comes out as a string and 5 as a
  // number. The output has n before s, although s is given first.
  full.Data = {{"s", R"("x")"}, {"n", "5"}};
  Correlation ctx;
  ctx.ClientID = "c";
  ctx.TransactionID = "tx";
  struct Case {
    std::string name;
    const Correlation* ctx;
    Event event;
    std::string want;
  };
  // The text form keeps the blank after "Audit", in front of the JSON and in Type. Fields that are
  // not set are left out, except for the date, which shows as year 1, and Resource, which stays as
  // an empty object.
  const Case cases[] = {
      {"all fields", &ctx, full,
       R"( logger/Logger_test.cpp:NN: Audit  {"Event":{"Date":"2024-05-01T10:20:30.5Z","Type":"Audit ",)"
       R"("Message":"a\u003cb","Id":"7","Error":{"Id":"E1"},"Data":{"n":5,"s":"x"}},)"
       R"("Resource":{"ClientID":"c","CorrelationID":"tx"}})"
       "\n"},
      {"empty event without context", nullptr, Event{},
       R"( logger/Logger_test.cpp:NN:  {"Event":{"Date":"0001-01-01T00:00:00Z"},"Resource":{}})"
       "\n"},
  };
  for (const auto& c : cases) {
    // The level is Off, yet both events must appear, because text events skip the level filter.
    auto [log, out] = NewMemoryLogger("event-" + c.name, Levels::Off());
    log->LogEvent(c.ctx, c.event);
    EXPECT_EQ(Tail(out->Data()), c.want) << c.name;
  }
}

TEST(Logger, JsonRecordsHaveFixedKeysInOrder) {
  testsupport::TempDir dir;
  Config config;
  config.Name = "json-records";
  config.FileName = dir.File("json.log");
  config.LogFormat = "JSON";
  config.logLevel = Levels::Info();
  config.destination = Destinations::File();
  config.ServiceName = "SVC";
  config.ServiceVersion = "1.2";
  config.CommitSHA = "abc";
  auto [log, err] = Create(config);
  ASSERT_FALSE(err) << err.Text();

  // With adds its data to this one record; the later records are logged through log itself.
  log->With({WithData("k", "v")})->Info("t1", "hello %s", "<x>");
  Correlation ctx;
  ctx.PartnerID = "p";
  ctx.RequestID = "r";
  log->ErrorC(&ctx, "E1", "bad");
  // Below the configured Info level, so the file ends up with three records and not four.
  log->Debug("t1", "filtered");
  Correlation own;
  own.TransactionID = "own";
  log->With({WithContext(own)})->Warn("t1", "w");
  // Has to come before the file is read, and before dir goes out of scope and takes the folder
  // with it.
  Release(config.Name);

  const std::string text = testsupport::ReadFile(config.FileName);
  // Looked up in the raw text, because parsing the JSON would turn the escapes back into angle
  // brackets.
  EXPECT_NE(text.find(R"("Message":"hello \u003cx\u003e")"), std::string::npos) << text;
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 3U) << text;

  // ordered_json keeps the keys as they stand in the text; the plain json type would sort them and
  // hide a wrong order.
  auto keys = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) {
      names.push_back(item.key());
    }
    return names;
  };
  const auto info = nlohmann::ordered_json::parse(lines[0]);
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys(info), (Keys{"Caller", "Event", "Host", "Service", "Resource"}));
  EXPECT_TRUE(std::regex_match(info["Caller"].get<std::string>(), std::regex(R"(logger/Logger_test\.cpp:\d+)")));
  EXPECT_EQ(keys(info["Event"]), (Keys{"Date", "Type", "Message", "k"}));
  // The fraction is optional and has up to nine digits, since the time is whatever the clock
  // showed.
  EXPECT_TRUE(std::regex_match(info["Event"]["Date"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?Z)")));
  EXPECT_EQ(info["Event"]["Type"], "INFO");
  EXPECT_EQ(info["Event"]["k"], "v");
  EXPECT_EQ(info["Host"].dump(), nlohmann::ordered_json({{"HostName", runtime::Hostname("-")}}).dump());
  EXPECT_EQ(info["Service"].dump(), R"({"Name":"SVC","Version":"1.2","CommitId":"abc"})");
  // JSON records spell the key CorrelationId, while the text events above write CorrelationID.
  EXPECT_EQ(info["Resource"].dump(), R"({"CorrelationId":"t1"})");

  const auto error = nlohmann::ordered_json::parse(lines[1]);
  EXPECT_EQ(error["Event"]["Type"], "ERROR");
  EXPECT_EQ(error["Event"]["Message"], "E1 bad");
  // This context has no transaction ID, so there is no CorrelationId key at all rather than an
  // empty one.
  EXPECT_EQ(error["Resource"].dump(), R"({"PartnerId":"p","RequestId":"r"})");

  const auto warn = nlohmann::ordered_json::parse(lines[2]);
  // The context given to With takes precedence over the "t1" passed in the call.
  EXPECT_EQ(warn["Resource"].dump(), R"({"CorrelationId":"own"})");
}

TEST(Logger, JsonEventsPassAtInfoSeverity) {
  struct Case {
    std::string name;
    LogLevel level;
    bool written;
  };
  // Unlike text events, JSON events go through the filter as if they had Info severity, so Warn
  // drops them. Off is the exception and still lets them through.
  const Case cases[] = {
      {"off still writes", Levels::Off(), true},
      {"info", Levels::Info(), true},
      {"warn drops", Levels::Warn(), false},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    Config config;
    config.Name = "json-event-" + c.name;
    config.FileName = dir.File(c.name + ".log");
    config.LogFormat = "JSON";
    config.logLevel = c.level;
    config.destination = Destinations::File();
    auto [log, err] = Create(config);
    ASSERT_FALSE(err) << err.Text();
    Event event;
    event.LogLevel = " Audit ";
    event.Duration = 12;
    event.Data = {{"n", "5"}};
    log->LogEvent(nullptr, event);
    Release(config.Name);

    const std::string text = testsupport::ReadFile(config.FileName);
    if (!c.written) {
      EXPECT_EQ(text, "") << c.name;
      continue;
    }
    // parse throws if anything follows the first value, so this also checks that a single record
    // was written.
    const auto record = nlohmann::ordered_json::parse(text);
    // The JSON form trims the blanks around the event's own level, which the text form keeps.
    EXPECT_EQ(record["Event"]["Type"], "Audit") << c.name;
    EXPECT_EQ(record["Event"]["Duration"], 12) << c.name;
    // The event's data sits directly in Event here, not under a Data key as in the text form.
    EXPECT_EQ(record["Event"]["n"], 5) << c.name;
    EXPECT_EQ(record["Resource"].dump(), "{}") << c.name;
  }
}

TEST(Registry, CreatingATakenNameReturnsTheRegisteredLogger) {
  struct Case {
    std::string name;
    std::string fileName;
    std::string wantFile;
  };
  const Case cases[] = {
      {"dup-named-file", "/var/log/x.log", "/var/log/x.log"},
      {"dup default file", "", DefaultFileName("dup default file", runtime::ProgramName(), runtime::ProgramDir())},
  };
  for (const auto& c : cases) {
    Config config;
    config.Name = c.name;
    config.destination = Destinations::Discard();
    config.logLevel = Levels::Warn();
    auto first = Create(config);
    ASSERT_FALSE(first.err) << c.name;

    // Changed only after the first Create, so the file in the error text comes from the rejected
    // configuration, or from the default name if that has none. The level must stay at Warn, which
    // shows that nothing of the second configuration was applied.
    config.FileName = c.fileName;
    config.logLevel = Levels::Trace();
    auto second = Create(config);
    EXPECT_EQ(second.value, first.value) << c.name;
    EXPECT_EQ(second.err.Text(), "LoggerAlreadyInitialized for name :: " + c.name + " and File :: " + c.wantFile);
    EXPECT_EQ(first.value->Level(), Levels::Warn()) << c.name;
  }
}

// The first Update registers the name as Create would, with Info for the unset level. The second
// must return the same object, so code that already holds the pointer sees the new level without
// another lookup.
TEST(Registry, UpdateCreatesOrChangesTheLoggerInPlace) {
  Config config;
  config.Name = "update-me";
  config.destination = Destinations::Discard();
  auto created = Update(config);
  ASSERT_FALSE(created.err);
  EXPECT_EQ(GetViaName("update-me"), created.value);
  EXPECT_EQ(created.value->Level(), Levels::Info());
  const std::string host = std::dynamic_pointer_cast<LoggerImpl>(created.value)->HostName();

  config.logLevel = Levels::Error();
  // An empty filler in the update must not disturb the host name that was settled when the logger
  // was made.
  config.Filler = "";
  auto updated = Update(config);
  ASSERT_FALSE(updated.err);
  EXPECT_EQ(updated.value, created.value);
  EXPECT_EQ(created.value->Level(), Levels::Error());
  EXPECT_EQ(std::dynamic_pointer_cast<LoggerImpl>(created.value)->HostName(), host);
}

TEST(Registry, FileLoggerDefaultsAreWrittenBack) {
  Config config;
  config.Name = "defaults";
  config.logLevel = Levels::Off();  // nothing is written: the file is never opened
  auto [log, err] = Create(config);
  ASSERT_FALSE(err);
  // A copy of the settings in use, with the gaps filled in; the caller's config is checked
  // separately at the end.
  const Config got = std::dynamic_pointer_cast<LoggerImpl>(log)->Configuration();
  EXPECT_EQ(got.MaxSize, 20);
  EXPECT_EQ(got.MaxBackups, 5);
  EXPECT_EQ(got.MaxAge, 30);
  EXPECT_EQ(got.destination, Destinations::File());
  EXPECT_EQ(got.FileName, DefaultFileName("defaults", runtime::ProgramName(), runtime::ProgramDir()));
  EXPECT_EQ(got.LogFormat, "Text");
  EXPECT_EQ(got.Filler, "-");
  EXPECT_EQ(got.ServiceName, runtime::ProgramName());
  EXPECT_EQ(config.MaxSize, 0) << "the caller's configuration is not changed";
}

TEST(Registry, DefaultFileNameFollowsTheProgram) {
  struct Case {
    std::string name;
    std::string dir;
    std::string want;
  };
  // Blanks are taken out of the logger name, so "my log" becomes "mylog". The name is left off if
  // it is empty or equals the program's, and the folder "." adds no prefix.
  const Case cases[] = {
      {"my log", "/opt/x", "/opt/x/collector-mylog.log"},
      {"", "/opt/x", "/opt/x/collector.log"},
      {"collector", "/opt/x", "/opt/x/collector.log"},
      {"a", ".", "collector-a.log"},
      {"a", "bin", "bin/collector-a.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DefaultFileName(c.name, "collector", c.dir), c.want) << c.name << " in " << c.dir;
  }
}

TEST(Registry, LooksUpLoggersByName) {
  EXPECT_EQ(Get(), GetViaName(runtime::ProgramName()));
  EXPECT_EQ(Get(), GetViaName(""));

  // The capture has to start before the lookup, as an unknown name is reported on stderr. The
  // caller still gets a usable logger, the one registered as Discard-Logger, and not a null
  // pointer.
  testing::internal::CaptureStderr();
  const auto unknown = GetViaName("never-made");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "logger with Name: never-made does not exist\n");
  EXPECT_EQ(unknown, GetViaName("Discard-Logger"));
}

}  // namespace
}  // namespace plugin::logger
