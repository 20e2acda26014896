/*
 * Runs df on a device node, cuts its report into fields and turns three of them into figures,
 * provided the report is about that node. The output of RunDf goes to FieldsOfDevice, which drops
 * the header through Fields and checks the first field with IsSameDevice; ParseFigures then reads
 * the numbers. The fields are views into the output, so the caller must keep that string alive
 * while using them.
 */
#include "dal/df/DfReport.h"

#include <filesystem>

#include "common/pluginUtils/Stream.h"
#include "common/text/Text.h"

namespace plugin::dal::df {

namespace {

constexpr const char* kDfProgram = "df";
constexpr std::string_view kDfBlanks = " \t\n\f\r";
// Link chains longer than this are taken as loops.
constexpr int kMaxLinkHops = 16;

// The path with its last element's symbolic links followed and "." and
// ".." resolved in text.
std::string Resolved(const env::FileSystem& files, std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    auto [info, err] = files.Lstat(path);
    if (err || !info.IsSymlink()) {
      break;
    }
    auto [target, linkErr] = files.ReadLink(path);
    if (linkErr) {
      break;
    }
    const std::filesystem::path next(target);
    // A relative target counts from the link's own directory: /dev/vg/root leading to ../dm-0
    // gives /dev/vg/../dm-0, which normalizes to /dev/dm-0.
    path = (next.is_absolute() ? next : std::filesystem::path(path).parent_path() / next).lexically_normal().string();
  }
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

Result<std::string> RunDf(const core::MachineContext& machine, const std::string& path) {
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReader(kDfProgram, {"-T", path});
  if (err) {
    return {"", err};
  }
  return ReadAll(*reader);
}

std::vector<std::string_view> Fields(std::string_view output) {
  const std::size_t headerEnd = output.find('\n');
  if (headerEnd == std::string_view::npos) {
    return {};
  }
  return text::SplitBlanks(text::TrimSpace(output.substr(headerEnd + 1)), kDfBlanks);
}

std::optional<std::vector<std::string_view>> FieldsOfDevice(const env::FileSystem& files, std::string_view output,
                                                            const std::string& path) {
  auto fields = Fields(output);
  if (!fields.empty() && !IsSameDevice(files, fields.front(), path)) {
    return std::nullopt;
  }
  return fields;
}

std::optional<SpaceFigures> ParseFigures(std::span<const std::string_view> fields, std::size_t requiredFields) {
  if (fields.size() < requiredFields || fields.size() < kFieldsThroughAvailable) {
    return std::nullopt;
  }
  // With -T the file-system type sits at index 1, so "/dev/sda1 ext4 100 40 60" gives size 100,
  // used 40 and available 60.
  return SpaceFigures{text::ParseInt<std::int64_t>(fields[2]), text::ParseInt<std::int64_t>(fields[3]),
                      text::ParseInt<std::int64_t>(fields[4])};
}

bool IsSameDevice(const env::FileSystem& files, std::string_view device, const std::string& path) {
  // "udev", "tmpfs", "none": a source name, never a device node.
  if (!device.starts_with('/')) {
    return false;
  }
  const std::string named(device);
  if (named == path) {
    return true;
  }
  auto [left, leftErr] = files.Stat(named);
  auto [right, rightErr] = files.Stat(path);
  // Two block devices are settled by their numbers alone; the paths are compared when either node
  // cannot be examined or is no block device.
  if (!leftErr && !rightErr && left.IsBlockDevice() && right.IsBlockDevice()) {
    return left.Device == right.Device;
  }
  return Resolved(files, named) == Resolved(files, path);
}

}  // namespace plugin::dal::df
