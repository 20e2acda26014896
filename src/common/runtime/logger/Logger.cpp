/*
 * Keeps a process-wide registry of named loggers and turns each record into one line of text or
 * JSON. The registry builds a logger by settling its configuration, opening its writer and then
 * deriving the JSON output from that writer, so those steps must keep their order. A record is
 * formatted first, then written under the logger's own mutex, either straight to the writer or
 * through a severity filter and sampler. Where both mutexes are needed, the registry's is taken
 * before the logger's. Copies made by With have their own mutex but share the writer and the JSON
 * output with the logger they came from.
 */
#include "common/runtime/logger/Logger.h"

#include <array>
#include <filesystem>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "common/format/Formatter.h"
#include "common/json/JsonWriter.h"
#include "common/pluginUtils/Stream.h"
#include "common/runtime/logger/RotatingFileWriter.h"
#include "common/runtime/util/ProgramIdentity.h"
#include "common/text/Text.h"

namespace plugin::logger {

namespace {

// The registry's constructor registers a logger under this name, and GetViaName hands it out for
// unknown names.
constexpr std::string_view kDiscardLoggerName = "Discard-Logger";
constexpr std::string_view kTextFormat = "Text";
constexpr std::string_view kDefaultFiller = "-";
constexpr std::string_view kUnknownPosition = "????:0";
// These three limits replace configured values below 1, and only when the destination is a file.
constexpr std::int64_t kDefaultMaxSizeMB = 20;
constexpr std::int64_t kDefaultMaxBackups = 5;
constexpr std::int64_t kDefaultMaxAgeDays = 30;
// Sampling of JSON records on the standard streams, per level and second.
constexpr std::int64_t kSampleFirst = 100;
constexpr std::int64_t kSampleThereafter = 100;

// Lets the logger hand out a shared stream (stdout, a caller's writer)
// without closing it when the logger moves on to another writer.
class NopCloser final : public Writer {
 public:
  // The inner writer must not be null, because Write dereferences it without a check.
  explicit NopCloser(std::shared_ptr<Writer> inner) : inner_(std::move(inner)) {}
  [[nodiscard]] Error Write(std::string_view data) override { return inner_->Write(data); }

 private:
  std::shared_ptr<Writer> inner_;
};

class DiscardWriter final : public Writer {
 public:
  // Reports success, so callers cannot tell a dropped record from a written one.
  [[nodiscard]] Error Write(std::string_view /*data*/) override { return nullptr; }
};

std::shared_ptr<Writer> StandardError() {
  // One shared writer for the whole process, never destroyed, so records can still be written
  // during static destruction.
  static const auto& err = *new std::shared_ptr<Writer>(std::make_shared<FdWriter>(STDERR_FILENO));
  return err;
}

// Accepts orders 1 to 4. A default-constructed Destination has order 0 and fails, which is how an
// unset destination ends up as FILE; MEMORY passes because its order is 2.
bool ValidDestination(const Destination& destination) {
  return destination.order >= Destinations::File().order && destination.order <= Destinations::Discard().order;
}

// "dir/File.cpp" from ".../dir/File.cpp"; a path with fewer separators is
// kept whole.
std::string_view ShortFile(std::string_view path) {
  const std::size_t last = path.rfind('/');
  // The test for 0 also keeps `last - 1` below from wrapping around when the only separator is the
  // first character.
  if (last == std::string_view::npos || last == 0) {
    return path;
  }
  const std::size_t parent = path.rfind('/', last - 1);
  // "/src/app/Main.cpp" gives "app/Main.cpp", while "app/Main.cpp" has no second separator and
  // comes back unchanged. The result is a view into the argument.
  return parent == std::string_view::npos ? path : path.substr(parent + 1);
}

// "dir/File.cpp:120". The position is the statement's own, taken by the
// format argument; RelativeCallDepth and the depth shapes' extra depth only
// existed to find that statement by walking the stack, so they change
// nothing here.
std::string Position(const std::source_location& where) {
  const char* file = where.file_name();
  if (file == nullptr || *file == '\0') {
    return std::string(kUnknownPosition);
  }
  std::string out(ShortFile(file));
  out += ':';
  out += std::to_string(where.line());
  return out;
}

// 2024/05/01 10:20:30.123456
void AppendTextTime(std::string& out, const plugin::Time& now) {
  // Text records carry UTC, not local time.
  const CivilTime c = now.UTC().Civil();
  AppendDigits(out, c.year, 4);
  out += '/';
  AppendDigits(out, c.month, 2);
  out += '/';
  AppendDigits(out, c.day, 2);
  out += ' ';
  AppendDigits(out, c.hour, 2);
  out += ':';
  AppendDigits(out, c.minute, 2);
  out += ':';
  AppendDigits(out, c.second, 2);
  out += '.';
  // Integer division cuts to microseconds without rounding: 123456789 ns gives 123456.
  AppendDigits(out, c.nanosecond / 1000, 6);
}

// The level's name without the blanks that pad it to six characters.
std::string_view TrimBlanks(std::string_view text) {
  return text::Trim(text, " ");
}

// Levels of the JSON records, ordered like the text levels' severities.
enum class Severity { Debug = -1, Info = 0, Warn = 1, Error = 2, Fatal = 3 };

// TRACE and DEBUG share the lowest severity; OFF and anything unknown count
// as INFO.
Severity SeverityOf(const LogLevel& level) {
  // Orders grow with verbosity while severities grow with importance, so TRACE (60) and DEBUG (50)
  // both satisfy this test and map to the lowest severity.
  if (level.order >= Levels::Debug().order) {
    return Severity::Debug;
  }
  if (level.order == Levels::Warn().order) {
    return Severity::Warn;
  }
  if (level.order == Levels::Error().order) {
    return Severity::Error;
  }
  if (level.order == Levels::Fatal().order) {
    return Severity::Fatal;
  }
  return Severity::Info;
}

// Values for the Resource object of a JSON record. A field left empty here does not appear in the
// output.
struct Resource {
  std::string ClientId;
  std::string PartnerId;
  std::string CorrelationId;
  std::string UserId;
  std::string CompanyId;
  std::string SiteId;
  std::string AgentId;
  std::string EndpointId;
  std::string RequestId;
};

// The fallback transaction ID is used when there is no context or when the context has no
// TransactionID of its own. If both are empty, CorrelationId stays empty and is left out of the
// record.
Resource ResourceOf(const Correlation* ctx, std::string_view fallbackTxn) {
  Resource r;
  if (ctx == nullptr) {
    r.CorrelationId = std::string(fallbackTxn);
    return r;
  }
  r.ClientId = ctx->ClientID;
  r.PartnerId = ctx->PartnerID;
  r.CorrelationId = ctx->TransactionID.empty() ? std::string(fallbackTxn) : ctx->TransactionID;
  r.UserId = ctx->UserID;
  r.CompanyId = ctx->CompanyID;
  r.SiteId = ctx->SiteID;
  r.AgentId = ctx->AgentID;
  r.EndpointId = ctx->EndpointID;
  r.RequestId = ctx->RequestID;
  return r;
}

// Skips the key together with the value, since a key written alone would break the JSON object.
void OptionalString(json::JsonWriter& w, std::string_view key, std::string_view value) {
  if (value.empty()) {
    return;
  }
  w.Key(key);
  w.String(value);
}

// Data values are JSON texts; one that does not parse is kept as a string.
void RawJson(json::JsonWriter& w, std::string_view text) {
  // With exceptions turned off, a bad text yields a discarded value instead of a throw. So 12 is
  // written as a number, while abc does not parse and is written as the string "abc".
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    w.String(text);
    return;
  }
  w.Value(value);
}

json::WriterOptions CompactOptions() {
  json::WriterOptions options;
  options.escapeHtml = true;
  options.indent = "";
  return options;
}

// The event part of a JSON record.
struct StructuredEvent {
  // The views and the error pointer borrow from the caller's record or event, so those must
  // outlive the call to StructuredLine.
  std::string_view source;
  std::string_view type;
  std::string_view message;
  std::string_view id;
  std::string_view description;
  std::int64_t duration = 0;
  const EventError* error = nullptr;
  // Entries placed directly in the event object, values as JSON text.
  std::function<void(json::JsonWriter&)> data;
};

// Builds a complete JSON record in memory. It takes no lock itself; callers hold the logger's
// mutex because host and service are the logger's own fields.
std::string StructuredLine(const std::source_location& where, const StructuredEvent& event, const Host& host,
                           const Service& service, const Resource& resource) {
  std::string line;
  json::JsonWriter w(line, CompactOptions());
  w.BeginObject();
  w.Key("Caller");
  w.String(Position(where));

  w.Key("Event");
  w.BeginObject();
  w.Key("Date");
  // The moment the line is built, not a time supplied by the caller.
  w.Time(plugin::Time::NowUTC());
  OptionalString(w, "Source", event.source);
  OptionalString(w, "Type", event.type);
  OptionalString(w, "Message", event.message);
  OptionalString(w, "Id", event.id);
  OptionalString(w, "Description", event.description);
  // Zero counts as not set, so a duration of 0 is left out.
  if (event.duration != 0) {
    w.Key("Duration");
    w.Int(event.duration);
  }
  if (event.error != nullptr) {
    w.Key("Error");
    w.BeginObject();
    OptionalString(w, "ID", event.error->ID);
    OptionalString(w, "Message", event.error->Message);
    OptionalString(w, "Type", event.error->Type);
    OptionalString(w, "StackTrace", event.error->StackTrace);
    w.EndObject();
  }
  // An empty function must not be called, as that would throw. The callback runs while the Event
  // object is still open, so it has to write complete key and value pairs.
  if (event.data) {
    event.data(w);
  }
  w.EndObject();

  // Host, Service and Resource are written even when all their fields are empty, so readers find
  // the objects in every record.
  w.Key("Host");
  w.BeginObject();
  OptionalString(w, "HostName", host.Name);
  w.EndObject();

  w.Key("Service");
  w.BeginObject();
  OptionalString(w, "Name", service.Name);
  OptionalString(w, "Version", service.Version);
  OptionalString(w, "Owner", service.Owner);
  OptionalString(w, "BuildNumber", service.BuildNumber);
  OptionalString(w, "CommitId", service.CommitSHA);
  OptionalString(w, "BuildVersion", service.BuildVersion);
  OptionalString(w, "Environment", service.Environment);
  w.EndObject();

  w.Key("Resource");
  w.BeginObject();
  OptionalString(w, "ClientId", resource.ClientId);
  OptionalString(w, "PartnerId", resource.PartnerId);
  OptionalString(w, "CorrelationId", resource.CorrelationId);
  OptionalString(w, "UserId", resource.UserId);
  OptionalString(w, "CompanyId", resource.CompanyId);
  OptionalString(w, "SiteId", resource.SiteId);
  OptionalString(w, "AgentId", resource.AgentId);
  OptionalString(w, "EndpointId", resource.EndpointId);
  OptionalString(w, "RequestId", resource.RequestId);
  w.EndObject();
  w.EndObject();
  // The newline is part of the same string, so record and terminator reach the sink in one write.
  line += '\n';
  return line;
}

// The text-format message of LogEvent: {"Event":{...},"Resource":{...}}.
std::string EventContent(const Event& event, const Correlation* ctx) {
  // The key spelling differs from StructuredLine (ClientID here, ClientId there) and the data
  // entries sit in a nested Data object, so the two layouts are not interchangeable. No newline is
  // added; WriteTextLocked does that.
  std::string out;
  json::JsonWriter w(out, CompactOptions());
  w.BeginObject();
  w.Key("Event");
  w.BeginObject();
  w.Key("Date");
  w.Time(event.Date);
  OptionalString(w, "Source", event.Source);
  OptionalString(w, "Type", event.LogLevel);
  OptionalString(w, "Message", event.Message);
  OptionalString(w, "Id", event.ID);
  OptionalString(w, "Description", event.Description);
  if (event.Duration != 0) {
    w.Key("Duration");
    w.Int(event.Duration);
  }
  if (event.Error) {
    w.Key("Error");
    w.BeginObject();
    OptionalString(w, "Id", event.Error->ID);
    OptionalString(w, "Message", event.Error->Message);
    OptionalString(w, "Type", event.Error->Type);
    OptionalString(w, "StackTrace", event.Error->StackTrace);
    w.EndObject();
  }
  if (!event.Data.empty()) {
    w.Key("Data");
    w.BeginObject();
    for (const auto& [key, value] : event.Data) {
      w.Key(key);
      RawJson(w, value);
    }
    w.EndObject();
  }
  w.EndObject();

  w.Key("Resource");
  w.BeginObject();
  // Without a context the Resource object is still written, but empty.
  if (ctx != nullptr) {
    OptionalString(w, "ClientID", ctx->ClientID);
    OptionalString(w, "PartnerID", ctx->PartnerID);
    OptionalString(w, "CorrelationID", ctx->TransactionID);
    OptionalString(w, "RequestID", ctx->RequestID);
    OptionalString(w, "UserID", ctx->UserID);
    OptionalString(w, "CompanyID", ctx->CompanyID);
    OptionalString(w, "SiteID", ctx->SiteID);
    OptionalString(w, "AgentID", ctx->AgentID);
    OptionalString(w, "EndpointID", ctx->EndpointID);
  }
  w.EndObject();
  w.EndObject();
  return out;
}

}  // namespace

// Where JSON records go and which of them pass.
class StructuredOutput {
 public:
  StructuredOutput(Severity minimum, std::shared_ptr<Writer> sink, bool sampled)
      : minimum_(minimum), sink_(std::move(sink)), sampled_(sampled) {}

  // Lets callers skip building the JSON line for a record that would be dropped. A null sink
  // disables every severity.
  [[nodiscard]] bool Enabled(Severity severity) const { return sink_ != nullptr && severity >= minimum_; }

  void Write(Severity severity, std::string_view line) {
    // The severity test comes first, so records below the minimum do not use up the sampling
    // quota.
    if (!Enabled(severity) || !Sample(severity)) {
      return;
    }
    // A record that cannot be written has nowhere else to go.
    (void)sink_->Write(line);
  }

 private:
  // The first kSampleFirst records of a level in each second pass, then every
  // kSampleThereafter-th. Records are keyed by level and message, and the
  // message of every JSON record is empty, so the level alone is the key.
  bool Sample(Severity severity) {
    if (!sampled_) {
      return true;
    }
    const std::int64_t second = plugin::Time::NowUTC().UnixSeconds();
    std::lock_guard lock(mu_);
    // A new second restarts the count for all severities at once.
    if (second != second_) {
      second_ = second;
      counts_.fill(0);
    }
    // Severities run from -1 to 3, so adding 1 gives slots 0 (Debug) to 4 (Fatal), which is why
    // the array has five entries. A new severity needs a larger array.
    const std::int64_t n = ++counts_[static_cast<std::size_t>(static_cast<int>(severity)) + 1];
    // Within one second, records 1 to 100 pass, 101 to 199 are dropped, 200 passes, then 300 and
    // so on.
    return n <= kSampleFirst || (n - kSampleFirst) % kSampleThereafter == 0;
  }

  const Severity minimum_;
  const std::shared_ptr<Writer> sink_;  // null: records are dropped
  const bool sampled_;
  // Guards the sampling state. The logger's mutex is not enough, because copies made by With share
  // this object while each locks a mutex of its own.
  std::mutex mu_;
  std::int64_t second_ = 0;
  std::array<std::int64_t, 5> counts_{};
};

// --- the logger -------------------------------------------------------------

LoggerImpl::LoggerImpl(Config config) : config_(std::move(config)) {}

// Runs under the source's lock so that all fields come from the same moment. The mutex is not
// copied; the writer and JSON output are shared pointers, so the copy writes to the same place and
// draws on the same sampling counts.
LoggerImpl::LoggerImpl(const LoggerImpl& other, CopyTag) {
  std::lock_guard lock(other.mu_);
  config_ = other.config_;
  hostName_ = other.hostName_;
  host_ = other.host_;
  service_ = other.service_;
  writer_ = other.writer_;
  structured_ = other.structured_;
  data_ = other.data_;
  ctx_ = other.ctx_;
}

LoggerImpl::~LoggerImpl() = default;

LogLevel LoggerImpl::Level() const {
  std::lock_guard lock(mu_);
  // An empty name marks a level that was never configured, because a default-constructed LogLevel
  // has none. SeverityOf treats that level as INFO too.
  return config_.logLevel.name.empty() ? Levels::Info() : config_.logLevel;
}

// The caller shares ownership, so the writer object outlives a later replacement, though the
// logger may have closed it by then.
std::shared_ptr<Writer> LoggerImpl::GetWriter() const {
  std::lock_guard lock(mu_);
  return writer_;
}

void LoggerImpl::SetWriter(std::shared_ptr<Writer> writer) {
  std::lock_guard lock(mu_);
  if (writer_) {
    (void)writer_->Close();
  }
  // The wrapper leaves closing to the caller: when the logger later moves to another writer, it
  // closes only the wrapper. The writer must not be null, since the next text record uses it.
  writer_ = std::make_shared<NopCloser>(std::move(writer));
}

Error LoggerImpl::Sync() {
  // Records are handed to the writer whole and nothing is buffered here.
  return nullptr;
}

Config LoggerImpl::Configuration() const {
  std::lock_guard lock(mu_);
  return config_;
}

std::string LoggerImpl::HostName() const {
  std::lock_guard lock(mu_);
  return hostName_;
}

// Stores the value as a quoted JSON string, so 12 is later written as "12" and not as a number.
// Quoting is done before the lock is taken.
void LoggerImpl::SetData(std::string key, const std::string& value) {
  std::string text;
  json::AppendQuoted(text, value, true);
  std::lock_guard lock(mu_);
  // The optional holds a single entry, so a second call replaces the first, whatever its key.
  data_.emplace(std::move(key), std::move(text));
}

// The stored context is used for JSON records that do not bring their own through the context
// shape.
void LoggerImpl::SetContext(Correlation ctx) {
  std::lock_guard lock(mu_);
  ctx_ = std::move(ctx);
}

// The copy is not registered, so a later Update of the same name does not reconfigure it. Options
// run before the copy is returned, and none of its locks is held then, which lets them call
// SetData and SetContext. Empty options are skipped.
std::shared_ptr<Log> LoggerImpl::With(std::initializer_list<Option> options) const {
  std::shared_ptr<LoggerImpl> copy(new LoggerImpl(*this, CopyTag{}));
  for (const auto& option : options) {
    if (option) {
      option(*copy);
    }
  }
  return copy;
}

// As with the other Locked methods, the caller must hold mu_. The correction is stored in the
// configuration, so Configuration reports the destination in use.
void LoggerImpl::ValidateDestinationLocked() {
  if (!ValidDestination(config_.destination)) {
    config_.destination = Destinations::File();
  }
}

void LoggerImpl::SetOutputLocked() {
  // Null only on the first call, while the logger is being created. On an update the old writer is
  // closed before its successor is made.
  if (writer_) {
    (void)writer_->Close();
  }
  ValidateDestinationLocked();
  const Destination& destination = config_.destination;
  if (destination == Destinations::Stdout()) {
    // Wrapped because the stream is shared by the whole process; closing this writer must not
    // close it for others.
    writer_ = std::make_shared<NopCloser>(StandardOutput());
    return;
  }
  if (destination == Destinations::Stderr()) {
    writer_ = std::make_shared<NopCloser>(StandardError());
    return;
  }
  // DISCARD and MEMORY both end here.
  if (destination != Destinations::File()) {
    writer_ = std::make_shared<NopCloser>(std::make_shared<DiscardWriter>());
    return;
  }
  // The defaults are written back into the configuration, so Configuration shows the limits that
  // apply. Zero and negative values both count as unset.
  if (config_.MaxSize < 1) {
    config_.MaxSize = kDefaultMaxSizeMB;
  }
  if (config_.MaxBackups < 1) {
    config_.MaxBackups = kDefaultMaxBackups;
  }
  if (config_.MaxAge < 1) {
    config_.MaxAge = kDefaultMaxAgeDays;
  }
  // Settled before the options are filled, as the rotating writer takes its path from there.
  if (config_.FileName.empty()) {
    config_.FileName = DefaultFileName(config_.Name, runtime::ProgramName(), runtime::ProgramDir());
  }
  RotationOptions options;
  options.fileName = config_.FileName;
  options.maxSizeBytes = config_.MaxSize * kMegabyte;
  options.maxBackups = static_cast<int>(config_.MaxBackups);
  options.maxAgeDays = static_cast<int>(config_.MaxAge);
  options.compress = true;
  options.protectedFiles = config_.ProtectedFiles;
  writer_ = std::make_shared<RotatingFileWriter>(std::move(options));
}

void LoggerImpl::BuildServiceLocked() {
  // Written back too, so that the configuration and the records name the same service.
  if (config_.ServiceName.empty()) {
    config_.ServiceName = runtime::ProgramName();
  }
  // Filled by position, and all members are strings, so the order must follow the declaration of
  // Service; a swap would compile and mislabel the fields.
  service_ = Service{config_.ServiceName, config_.ServiceVersion, config_.ServiceOwner,      config_.BuildNumber,
                     config_.CommitSHA,   config_.BuildVersion,   config_.CurrentEnvironment};
}

// Must run after SetOutputLocked, because the FILE case takes over the writer made there. Each
// call makes a new object, so sampling counts start again from zero.
void LoggerImpl::BuildStructuredOutputLocked() {
  ValidateDestinationLocked();
  const Severity minimum = SeverityOf(config_.logLevel);
  const Destination& destination = config_.destination;
  if (destination == Destinations::File()) {
    // Shares the writer used for text records, so one object handles rotation of the file. File
    // records are not sampled.
    structured_ = std::make_shared<StructuredOutput>(minimum, writer_, false);
    return;
  }
  if (destination == Destinations::Stdout()) {
    structured_ = std::make_shared<StructuredOutput>(minimum, StandardOutput(), true);
    return;
  }
  if (destination == Destinations::Stderr()) {
    structured_ = std::make_shared<StructuredOutput>(minimum, StandardError(), true);
    return;
  }
  // DISCARD drops the records. MEMORY was meant for an in-memory sink that
  // nothing in this program provides or reads, so its records are dropped too.
  structured_ = std::make_shared<StructuredOutput>(minimum, nullptr, false);
}

void LoggerImpl::WriteTextLocked(std::string_view txn, const std::source_location& where, std::string_view levelText,
                                 std::string_view message) {
  std::string line;
  line.reserve(96 + message.size());
  AppendTextTime(line, plugin::Time::NowUTC());
  line += ' ';
  line += hostName_;
  line += ' ';
  line += service_.Name.empty() ? runtime::ProgramName() : service_.Name;
  line += ' ';
  line += txn;
  line += ' ';
  line += Position(where);
  line += ": ";
  line += levelText;
  line += ' ';
  line += message;
  // A message that already ends in a newline does not get a second one.
  if (message.empty() || message.back() != '\n') {
    line += '\n';
  }
  // A record that cannot be written has nowhere else to go.
  (void)writer_->Write(line);
}

// Formatting happens before the lock, so a costly message does not hold up other threads. The text
// branch does no level check of its own; the JSON branch drops records below the configured
// severity.
void LoggerImpl::Write(const LogRecord& record) {
  const LogLevel& level = record.level != nullptr ? *record.level : Levels::Info();
  std::string message;
  if (record.errorCode != nullptr) {
    // The code is part of the format, as the callers have always written it.
    std::string format(*record.errorCode);
    // With code E42 and format "id %s", the format used is "E42 id %s".
    format += ' ';
    format += record.format;
    AppendFormat(message, format, record.args);
  } else {
    AppendFormat(message, record.format, record.args);
  }

  std::lock_guard lock(mu_);
  if (!JsonFormat()) {
    // The context shape has no transaction ID in text form, so an empty one is passed.
    WriteTextLocked(record.contextShape ? std::string_view() : record.transactionId, record.location, level.name,
                    message);
    return;
  }
  const Severity severity = SeverityOf(level);
  // Checked before the record is assembled, to spare that work for records that would be dropped.
  if (!structured_ || !structured_->Enabled(severity)) {
    return;
  }
  // In the context shape only the record's own context counts. Otherwise the context set by
  // WithContext is used, with the record's transaction ID filling in where that context has none.
  const Resource resource =
      record.contextShape ? ResourceOf(record.context, {}) : ResourceOf(ctx_ ? &*ctx_ : nullptr, record.transactionId);
  StructuredEvent event;
  event.type = TrimBlanks(level.name);
  event.message = message;
  if (data_) {
    // Capturing this is sound because StructuredLine calls the function before returning, while
    // mu_ is still held and data_ cannot change.
    event.data = [this](json::JsonWriter& w) {
      w.Key(data_->first);
      RawJson(w, data_->second);
    };
  }
  structured_->Write(severity, StructuredLine(record.location, event, host_, service_, resource));
}

// Uses only the context passed in, not the one stored by WithContext, and leaves out the stored
// data entry. In JSON form the event is filtered and sampled as INFO, whatever its LogLevel text
// says; that text only becomes the Type field.
void LoggerImpl::LogEvent(const Correlation* ctx, const Event& event, std::source_location where) {
  std::lock_guard lock(mu_);
  if (!JsonFormat()) {
    WriteTextLocked({}, where, event.LogLevel, EventContent(event, ctx));
    return;
  }
  if (!structured_ || !structured_->Enabled(Severity::Info)) {
    return;
  }
  StructuredEvent fields;
  fields.source = event.Source;
  fields.type = TrimBlanks(event.LogLevel);
  fields.message = event.Message;
  fields.id = event.ID;
  fields.description = event.Description;
  fields.duration = event.Duration;
  fields.error = event.Error ? &*event.Error : nullptr;
  if (!event.Data.empty()) {
    // Writes the entries directly into the Event object. The reference to the event is good
    // because the line is built before this method returns.
    fields.data = [&event](json::JsonWriter& w) {
      for (const auto& [key, value] : event.Data) {
        w.Key(key);
        RawJson(w, value);
      }
    };
  }
  structured_->Write(Severity::Info, StructuredLine(where, fields, host_, service_, ResourceOf(ctx, {})));
}

Option WithData(std::string key, std::string value) {
  // The captured strings are passed on as copies, so one option can be applied to several loggers.
  return [key = std::move(key), value = std::move(value)](LoggerImpl& logger) { logger.SetData(key, value); };
}

Option WithContext(Correlation ctx) {
  return [ctx = std::move(ctx)](LoggerImpl& logger) { logger.SetContext(ctx); };
}

// Name "My App" with program "agent" in "/opt/x" gives "/opt/x/agent-MyApp.log"; an empty name or
// one equal to the program's gives "/opt/x/agent.log". Only the blank character is removed.
std::string DefaultFileName(std::string_view name, std::string_view programName, std::string_view programDir) {
  std::string file(programName);
  if (!name.empty() && name != programName) {
    file += '-';
    for (const char c : name) {
      if (c != ' ') {
        file += c;
      }
    }
  }
  file += ".log";
  // Normalising works on the text of the path alone and does not look at the disk.
  std::string joined = (std::filesystem::path(programDir) / file).lexically_normal().string();
  return joined.empty() ? file : joined;
}

// --- the registry -------------------------------------------------------------

class Registry {
 public:
  // The single registry, built on first use and never destroyed, so loggers remain reachable
  // during static destruction.
  static Registry& Instance() {
    static auto& registry = *new Registry;
    return registry;
  }

  Result<std::shared_ptr<Log>> Create(const Config& config) {
    std::lock_guard lock(mu_);
    return CreateLocked(config);
  }

  // Replaces the whole configuration instead of merging it, so fields left empty lose their
  // earlier values. The host name found at creation is kept.
  Result<std::shared_ptr<Log>> Update(const Config& config) {
    Config copy = config;
    if (copy.Name.empty()) {
      copy.Name = runtime::ProgramName();
    }
    std::lock_guard lock(mu_);
    const auto found = loggers_.find(copy.Name);
    if (found == loggers_.end()) {
      // Still under the registry lock, so no other thread can register the name between the lookup
      // and the creation.
      return CreateLocked(copy);
    }
    LoggerImpl& logger = *found->second;
    // Held through the whole rebuild, so no record is written with the new configuration and the
    // old output.
    std::lock_guard loggerLock(logger.mu_);
    logger.config_ = std::move(copy);
    logger.SetOutputLocked();
    logger.BuildServiceLocked();
    logger.ValidateDestinationLocked();
    logger.BuildStructuredOutputLocked();
    return {found->second, nullptr};
  }

  std::shared_ptr<Log> GetViaName(std::string_view name) {
    const std::string programName = runtime::ProgramName();
    const std::string wanted = name.empty() ? programName : std::string(name);
    std::lock_guard lock(mu_);
    if (const auto found = loggers_.find(wanted); found != loggers_.end()) {
      return found->second;
    }
    if (wanted == programName) {
      // An empty configuration takes the program's name and, through validation, the FILE
      // destination. The error can be ignored because the lookup under this same lock has just
      // shown that the name is free.
      return CreateLocked(Config{}).value;
    }
    // Asking for a logger nobody made is a programming error; it is reported
    // but must not stop the program, so the records are dropped instead.
    (void)StandardError()->Write(Sprintf("logger with Name: %s does not exist\n", wanted));
    // The entry exists because the constructor adds it and nothing removes loggers from the map.
    return loggers_.at(std::string(kDiscardLoggerName));
  }

 private:
  // Calls CreateLocked without the lock, which is fine here because no other thread can reach the
  // registry until its construction ends.
  Registry() {
    Config discard;
    discard.Name = std::string(kDiscardLoggerName);
    discard.destination = Destinations::Discard();
    (void)CreateLocked(discard);
  }

  // The caller holds mu_, except in the constructor. A taken name leaves the registered logger
  // unchanged and returns it with an error, so callers get a usable logger either way.
  Result<std::shared_ptr<Log>> CreateLocked(const Config& config) {
    Config copy = config;
    if (copy.LogFormat.empty()) {
      copy.LogFormat = std::string(kTextFormat);
    }
    if (copy.Name.empty()) {
      copy.Name = runtime::ProgramName();
    }
    if (const auto found = loggers_.find(copy.Name); found != loggers_.end()) {
      // Only completes the error text; the path computed here is not applied to the registered
      // logger.
      if (copy.FileName.empty()) {
        copy.FileName = DefaultFileName(copy.Name, runtime::ProgramName(), runtime::ProgramDir());
      }
      return {found->second,
              Errorf("LoggerAlreadyInitialized for name :: %s and File :: %s", copy.Name, copy.FileName)};
    }
    // Copied first, because the configuration is moved into the logger on the next line and the
    // name is needed again for the map.
    const std::string name = copy.Name;
    std::shared_ptr<LoggerImpl> logger(new LoggerImpl(std::move(copy)));
    {
      std::lock_guard lock(logger->mu_);
      Config& own = logger->config_;
      // Settled before the host name is looked up, since that call takes the filler.
      if (own.Filler.empty()) {
        own.Filler = std::string(kDefaultFiller);
      }
      logger->hostName_ = runtime::Hostname(own.Filler);
      logger->host_ = Host{logger->hostName_};
      logger->BuildServiceLocked();
      logger->SetOutputLocked();
      logger->ValidateDestinationLocked();
      logger->BuildStructuredOutputLocked();
    }
    // Registered only after setup is complete, so a lookup cannot return a half-built logger.
    loggers_.emplace(name, logger);
    return {logger, nullptr};
  }

  std::mutex mu_;
  // Guarded by mu_. Entries are added but not removed, and Update changes a logger in place, so
  // pointers handed out earlier keep referring to the registered object.
  std::map<std::string, std::shared_ptr<LoggerImpl>, std::less<>> loggers_;
};

Result<std::shared_ptr<Log>> Create(const Config& config) {
  return Registry::Instance().Create(config);
}

Result<std::shared_ptr<Log>> Update(const Config& config) {
  return Registry::Instance().Update(config);
}

std::shared_ptr<Log> GetViaName(std::string_view name) {
  return Registry::Instance().GetViaName(name);
}

std::shared_ptr<Log> Get() {
  return GetViaName("");
}

}  // namespace plugin::logger
