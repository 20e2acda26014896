#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plugin::clar {

// The paths the command line gives: configuration file, log file and the
// directory the program was started from.
class ServiceInit {
 public:
  virtual ~ServiceInit() = default;
  // Sets both paths to the defaults, then takes the argument at each index
  // when it exists and is not empty; the program directory is the part of
  // the first argument before its last slash ("." without one).
  virtual void SetupOsArgs(const std::string& defaultConfig, const std::string& defaultLog,
                           const std::vector<std::string>& args, int configIndex, int logIndex) = 0;
  [[nodiscard]] virtual std::string GetConfigPath() const = 0;
  [[nodiscard]] virtual std::string GetLogFilePath() const = 0;
  [[nodiscard]] virtual std::string GetExecutablePath() const = 0;
};

class serviceInit final : public ServiceInit {
 public:
  void SetupOsArgs(const std::string& defaultConfig, const std::string& defaultLog,
                   const std::vector<std::string>& args, int configIndex, int logIndex) override;
  [[nodiscard]] std::string GetConfigPath() const override { return configFilePath_; }
  [[nodiscard]] std::string GetLogFilePath() const override { return logFilePath_; }
  [[nodiscard]] std::string GetExecutablePath() const override { return executablePath_; }

 private:
  std::string configFilePath_;
  int configIndex_ = 0;
  std::string logFilePath_;
  int logIndex_ = 0;
  std::string executablePath_;
};

// The one ServiceInit of the process, made on first use.
[[nodiscard]] std::shared_ptr<ServiceInit> GetServiceInit();

}  // namespace plugin::clar
