#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  std::string out;      // everything the program wrote to standard output
  std::string err;      // and to standard error
  int exitStatus = -1;  // -1 when it did not exit normally
  bool timedOut = false;
  long peakRssKb = -1;  // the program's own peak resident memory, when sampled
};

struct ProcessOptions {
  std::string input;       // written to standard input
  bool closeInput = true;  // false: keep standard input open until the program exits
  std::string workingDirectory;
  int timeoutMs = 20000;
  std::vector<int> closedDescriptors;    // standard descriptors the program starts without
  std::vector<std::string> environment;  // "NAME=value" entries; empty: the test's own environment
  // Samples the program's peak resident memory (VmHWM) every few
  // milliseconds while it runs; the last sample before it exits is kept.
  // Its children are not counted.
  bool samplePeakMemory = false;
};

// Runs a program (argv[0] is the path) and collects its output.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

// The plugin program under test; tests that need it beside their own files
// link it into a folder with LinkPlugin.
[[nodiscard]] std::string PluginBinary();
// The command line that starts `program`: the program itself, behind the
// emulator when the tests run under one.
[[nodiscard]] std::vector<std::string> PluginCommand(const std::string& program);
// Makes `dir`/asset_agent_plugin a symbolic link to the plugin and returns it.
[[nodiscard]] std::string LinkPlugin(const std::string& dir);

// The violations of the JSON text `json` against the published schema
// `schemaFile` (a file under schema/), one per line; empty when it
// conforms. Uses the system's Python with its JSON Schema module.
[[nodiscard]] std::string SchemaViolations(const std::string& json, const std::string& schemaFile);

// The body of an HTTP answer (what follows the blank line).
[[nodiscard]] std::string AnswerBody(const std::string& answer);

}  // namespace testsupport
