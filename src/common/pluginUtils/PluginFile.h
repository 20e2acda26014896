#pragma once

// Opening the plugin's own files (configuration, status file, log) safely.
// The plugin runs as root in folders it does not own: a FIFO or a device
// planted in place of one of its files must not block or flood it, and a
// symbolic link planted by another user must not redirect its writes.

#include <cstdint>
#include <string>
#include <string_view>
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

// The part of a replacement that failed: putting a new file in place of the
// old one (following the link, creating it, giving it the old mode, renaming
// it), or writing its content (writing, syncing, closing).
enum class ReplaceFailure { None, Create, Write };

// Replaces a configuration or status file with `content`. The content is
// written to a temporary file beside it, synced and renamed into place, so
// the file is never left truncated; an existing file keeps its permission
// bits (and its owner, where allowed), a new one gets 0666 under the umask.
// A path that is a symbolic link keeps pointing where it did when the link
// is trusted (ResolveTrustedLinks); an untrusted one is refused. Temporaries
// left by earlier, killed replacements of the same file are removed.
[[nodiscard]] Result<ReplaceFailure> ReplacePluginFile(const std::string& path, std::string_view content);

}  // namespace plugin
