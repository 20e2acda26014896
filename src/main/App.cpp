#include "main/App.h"

#include <cerrno>
#include <functional>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "common/app/Metadata.h"
#include "common/clar/FetchErrorCode.h"
#include "common/clar/ServiceInit.h"
#include "common/clar/TransactionId.h"
#include "common/env/Env.h"
#include "common/format/Formatter.h"
#include "common/runtime/logger/Logger.h"
#include "common/runtime/util/ProgramIdentity.h"
#include "dal/core/TimeBoxedCall.h"
#include "main/Factory.h"
#include "model/AssetPluginConfig.h"

namespace plugin::main {

namespace {

using model::DataFiles;

constexpr const char* kDefaultConfigName = "asset_agent_plugin_cfg.json";
constexpr const char* kDefaultLogName = "asset_agent_plugin.log";
constexpr const char* kServiceName = "ASSET-PLUGIN";
using clar::kFetchErrorCode;

using RunAction = std::function<Error(const std::vector<std::string>&)>;

// The run action: sets up the paths and handles the request.
Error Run(const std::vector<std::string>& processArgs, const std::string& logFilePath,
          const dal::core::MachineSource& machine) {
  auto init = clar::GetServiceInit();
  init->SetupOsArgs(kDefaultConfigName, kDefaultLogName, processArgs, 1, 2);
  std::shared_ptr<logger::Log> log = logger::Get();

  factory deps(machine);
  auto listener = deps.GetAssetListener(logFilePath);
  auto [context, err] = listener->Process();
  clar::SetCurrentTransactionID(context.TransactionID);
  if (err) {
    log->Error(clar::CurrentTransactionID(), kFetchErrorCode, "Error retrieving asset data %+v", err);
    return err;
  }
  return nullptr;
}

bool IsFlag(const std::string& arg) {
  return arg.size() > 1 && arg.front() == '-';
}

// How many leading arguments (program name included) the command line
// parses: the flags up to the first other argument, which is the
// configuration path, and for the "Version" command also the flags after
// it. Later arguments are positional even when they start with a dash, so
// a log path such as "-x.log" stays a path; "--" ends the flags.
std::size_t FlagsEnd(const std::vector<std::string>& args) {
  auto firstNonFlag = [&](std::size_t from) {
    while (from < args.size() && IsFlag(args[from]) && args[from] != "--") {
      ++from;
    }
    return from;
  };
  const std::size_t end = firstNonFlag(args.empty() ? 0 : 1);
  if (end < args.size() && args[end] == "Version") {
    return firstNonFlag(end + 1);
  }
  return end;
}

// The command line: a "Version" command, the built-in help and version
// flags, and by default the run action.
Error Create(const std::vector<std::string>& processArgs, const RunAction& runAction) {
  auto [metadata, metadataErr] = app::GetMetadata();
  (void)metadataErr;
  const app::StringFileInfo& info = metadata->stringFileInfo;

  CLI::App cli(info.Description, info.Filename);
  cli.set_version_flag("-v,--version", info.ProductVersion);
  cli.footer(info.Copyright + "\nCompiled: " + metadata->CompiledOn.FormatRFC3339Nano());
  cli.failure_message(CLI::FailureMessage::help);
  CLI::App* version = cli.add_subcommand("Version", "Binary Version Information");
  version->group(info.ProductName);

  const std::size_t flagsEnd = FlagsEnd(processArgs);
  std::vector<std::string> argv(processArgs.begin(), processArgs.begin() + static_cast<std::ptrdiff_t>(flagsEnd));
  std::vector<std::string> remaining(processArgs.begin() + static_cast<std::ptrdiff_t>(flagsEnd), processArgs.end());
  std::vector<char*> pointers;
  pointers.reserve(argv.size());
  for (auto& arg : argv) {
    pointers.push_back(arg.data());
  }
  try {
    cli.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    const int code = cli.exit(e, out, out);
    std::cout << out.str() << std::flush;
    if (code == 0) {
      return nullptr;  // --help or --version
    }
    return Errorf("%s", e.what());
  }
  if (version->parsed()) {
    auto stdoutWriter = StandardOutput();
    Error err = app::WriteVersion(*stdoutWriter);
    Error closeErr = stdoutWriter->Close();
    return err ? err : closeErr;
  }
  return runAction(remaining);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const dal::core::MachineSource& machine) {
  const std::string program = args.empty() ? std::string() : args.front();
  runtime::SetProgramPath(program);

  auto [directory, dirErr] = runtime::AbsoluteProgramDir();
  if (dirErr) {
    logger::Get()->Fatal("asset-plugin", "",
                         "ASSETFilePathError: Retrieval of absolute file path failed for %s; Error: %v", program,
                         dirErr);
    return 1;
  }
  const std::string logFilePath = args.size() >= 3 ? args[2] : directory + "/" + kDefaultLogName;

  logger::Config config;
  config.FileName = logFilePath;
  config.destination = logger::Destinations::File();
  config.logLevel = logger::Levels::Info();
  config.MaxSize = 10;
  config.MaxBackups = 5;
  config.MaxAge = 0;
  config.ServiceName = kServiceName;
  config.ProtectedFiles = DataFiles(args.size() >= 2 && !args[1].empty() ? args[1] : kDefaultConfigName);
  auto [log, logErr] = logger::Create(config);
  if (logErr) {
    std::cout << logErr.Text() << '\n' << std::flush;
    return 0;
  }

  Error err =
      Create(args, [&](const std::vector<std::string>& /*positional*/) { return Run(args, logFilePath, machine); });
  if (err) {
    log->Error(clar::CurrentTransactionID(), kFetchErrorCode, "Error retrieving asset data %+v", err);
  }
  return 0;
}

bool FinishProcess() {
  // No command may outlive the plugin, even one an abandoned worker waits on.
  env::EndRunningCommands();
  // Process-wide state is never destroyed, so the log file is finished
  // here (with any compression of rotated logs).
  if (auto writer = logger::Get()->GetWriter()) {
    (void)writer->Close();
  }
  return dal::core::AbandonedWorkers() != 0;
}

}  // namespace plugin::main
