/*
 * Chooses the configuration and log paths, command line over defaults, and works out the program's
 * directory. SetupOsArgs must run before the getters mean anything, and nothing locks the shared
 * instance, so finish it before other threads read.
 */
#include "common/clar/ServiceInit.h"

namespace plugin::clar {

namespace {

const std::string* ArgumentAt(const std::vector<std::string>& args, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= args.size() || args[static_cast<std::size_t>(index)].empty()) {
    return nullptr;
  }
  return &args[static_cast<std::size_t>(index)];
}

}  // namespace

void serviceInit::SetupOsArgs(const std::string& defaultConfig, const std::string& defaultLog,
                              const std::vector<std::string>& args, int configIndex, int logIndex) {
  configFilePath_ = defaultConfig;
  logFilePath_ = defaultLog;
  configIndex_ = configIndex;
  logIndex_ = logIndex;
  if (const std::string* config = ArgumentAt(args, configIndex_)) {
    configFilePath_ = *config;
  }
  if (const std::string* log = ArgumentAt(args, logIndex_)) {
    logFilePath_ = *log;
  }
  // With no first argument, or an empty one, the directory keeps its earlier value.
  if (!args.empty() && !args.front().empty()) {
    const std::size_t slash = args.front().rfind('/');
    if (slash == std::string::npos) {
      executablePath_ = ".";
    } else {
      // "/opt/x/plugin" gives "/opt/x". For "/plugin" the slash is at 0 and substr would give an
      // empty string, hence "/".
      executablePath_ = slash == 0 ? "/" : args.front().substr(0, slash);
    }
  }
}

std::shared_ptr<ServiceInit> GetServiceInit() {
  static const auto& instance = *new std::shared_ptr<ServiceInit>(std::make_shared<serviceInit>());
  return instance;
}

}  // namespace plugin::clar
