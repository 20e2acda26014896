#pragma once

// Opening the plugin's own files (configuration, status file, log) safely.
// The plugin runs as root in folders it does not own: a FIFO or a device
// planted in place of one of its files must not block or flood it, and a
// symbolic link planted by another user must not redirect its writes.

#include <cstdint>
#include <string>
#include <utility>

#include <sys/types.h>

#include "common/exception/Error.h"
#include "common/sys/FileDescriptor.h"

namespace plugin {

// The largest configuration or status file read; a bigger one is refused.
inline constexpr std::int64_t kMaxPluginFileSize = std::int64_t{16} * 1024 * 1024;

// Why a plugin file was refused: not a regular file, too large, or reached
// through a symbolic link that others could have planted.
class RefusedFileError final : public ErrorObject {
 public:
  explicit RefusedFileError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// Whether `err`, or the error it wraps, is a refusal of the kind above.
[[nodiscard]] bool IsRefusedFile(const Error& err);

// Follows the symbolic links at `path` and returns the path they lead to
// (which is not itself a link, and may not exist). A link is followed only
// when the folder holding it cannot be written by group or others, or is
// sticky and the link belongs to root or to this process's user: anyone
// else who can write there could have planted it.
[[nodiscard]] Result<std::string> ResolveTrustedLinks(const std::string& path);

// Opens `path` with `flags` (O_CREAT and `mode` allowed) without blocking on
// a FIFO or a device, and keeps the descriptor only when it is a regular
// file no larger than `maxSize` (no limit when 0). The descriptor is
// blocking again when returned. Writers pass O_NOFOLLOW with a path from
// ResolveTrustedLinks.
[[nodiscard]] Result<sys::FileDescriptor> OpenPluginFile(const std::string& path, int flags, mode_t mode = 0,
                                                         std::int64_t maxSize = 0);

// Reads a configuration or status file whole, through OpenPluginFile with
// the size limit above.
[[nodiscard]] Result<std::string> ReadPluginFile(const std::string& path);

}  // namespace plugin
