#include "dal/deviceids/IdDatabase.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "common/format/Formatter.h"
#include "common/text/Text.h"

namespace plugin::dal::deviceids {

namespace {

// Where distributions install the lists, most specific first.
constexpr std::array<std::string_view, 3> kListFolders = {"/usr/share/hwdata/", "/usr/share/misc/", "/usr/share/"};
// The first section after the vendors: the device classes.
constexpr std::string_view kClassSection = "C ";
// How much of a list is read at a time.
constexpr std::size_t kReadBlock = std::size_t{16} * 1024;

// Four hexadecimal digits as a number.
std::optional<std::uint16_t> HexId(std::string_view text) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(),
                                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return std::nullopt;
  }
  return text::ParseInt<std::uint16_t>(text, 16);
}

// The lines of a list from where the reader stands, each without its
// "\n" (a last line without one counts), read a block at a time. A read
// error ends the lines and is kept.
class LineCursor {
 public:
  LineCursor(Reader& reader, std::uint64_t offset) : reader_(reader), offset_(offset) {}

  // Moves to the next line; false at the end.
  bool Advance() {
    for (;;) {
      const std::string_view unread(buffer_.data() + start_, end_ - start_);
      if (const std::size_t end = unread.find('\n'); end != std::string_view::npos) {
        Take(end, 1);
        return true;
      }
      if (over_) {
        if (start_ == end_) {
          return false;
        }
        Take(end_ - start_, 0);
        return true;
      }
      Fill();
    }
  }

  // The line Advance moved to, valid until it moves again, and where it
  // starts in the list.
  [[nodiscard]] std::string_view Line() const { return line_; }
  [[nodiscard]] std::uint64_t LineOffset() const { return lineOffset_; }
  [[nodiscard]] const Error& Err() const { return err_; }

 private:
  void Take(std::size_t length, std::size_t ending) {
    line_ = std::string_view(buffer_.data() + start_, length);
    lineOffset_ = offset_;
    offset_ += length + ending;
    start_ += length + ending;
  }

  // Keeps the unfinished line, at the front, and reads after it; a line
  // longer than the buffer grows it.
  void Fill() {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() - end_ < kReadBlock) {
      buffer_.resize(end_ + kReadBlock);
    }
    auto [n, err] = reader_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (err) {
      err_ = err;
    }
    if (err || n == 0) {
      over_ = true;
    }
    end_ += n;
  }

  Reader& reader_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // the unread bytes are buffer_[start_, end_)
  std::size_t end_ = 0;
  std::uint64_t offset_;  // of buffer_[start_] in the list
  std::string_view line_;
  std::uint64_t lineOffset_ = 0;
  bool over_ = false;
  Error err_;
};

bool IsSkipped(std::string_view line) {
  return line.empty() || line.front() == '#';
}

// The name of `device` among the lines of the vendor that `lines` stands
// in.
std::optional<std::string> DeviceName(LineCursor& lines, std::uint16_t device) {
  while (lines.Advance()) {
    const std::string_view line = lines.Line();
    if (IsSkipped(line)) {
      continue;
    }
    if (line.front() != '\t') {
      return std::nullopt;  // the next vendor, or the sections after the vendors
    }
    // Subsystems and interfaces are indented twice.
    if (line.size() > 5 && line[1] != '\t' && HexId(line.substr(1, 4)) == device) {
      return std::string(text::TrimSpace(line.substr(5)));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<IdDatabase> IdDatabase::Index(std::unique_ptr<Reader> list) {
  IdDatabase database;
  LineCursor lines(*list, 0);
  bool inVendors = true;
  while (lines.Advance()) {
    const std::string_view line = lines.Line();
    if (!inVendors || IsSkipped(line) || line.front() == '\t') {
      continue;
    }
    if (line.starts_with(kClassSection)) {
      // Read on all the same: a list that cannot be read to its end is
      // not used.
      inVendors = false;
      continue;
    }
    if (line.size() <= 4 || lines.LineOffset() > std::numeric_limits<std::uint32_t>::max()) {
      continue;
    }
    if (const auto id = HexId(line.substr(0, 4))) {
      database.vendors_.push_back({*id, static_cast<std::uint32_t>(lines.LineOffset())});
    }
  }
  if (lines.Err()) {
    return {{}, lines.Err()};
  }
  // By id, the first line of each id alone.
  std::stable_sort(database.vendors_.begin(), database.vendors_.end(),
                   [](const VendorStart& a, const VendorStart& b) { return a.Id < b.Id; });
  database.vendors_.erase(std::unique(database.vendors_.begin(), database.vendors_.end(),
                                      [](const VendorStart& a, const VendorStart& b) { return a.Id == b.Id; }),
                          database.vendors_.end());
  database.vendors_.shrink_to_fit();
  database.list_ = std::move(list);
  return {std::move(database), nullptr};
}

IdNames IdDatabase::Lookup(std::string_view vendorId, std::string_view deviceId) {
  const auto vendor = HexId(vendorId);
  if (!vendor || !list_) {
    return {};
  }
  const auto device = HexId(deviceId);
  const auto start = std::lower_bound(vendors_.begin(), vendors_.end(), *vendor,
                                      [](const VendorStart& entry, std::uint16_t id) { return entry.Id < id; });
  if (start == vendors_.end() || start->Id != *vendor) {
    return {};
  }
  if (list_->Seek(start->Offset).err) {
    return {};
  }
  LineCursor lines(*list_, start->Offset);
  if (!lines.Advance() || lines.Line().size() <= 4) {
    return {};  // the file changed under the index
  }
  std::string vendorName(text::TrimSpace(lines.Line().substr(4)));
  return {std::move(vendorName), device ? DeviceName(lines, *device) : std::nullopt};
}

Result<IdDatabase> OpenIdDatabase(const env::FileSystem& files, std::string_view name) {
  for (const std::string_view folder : kListFolders) {
    auto [reader, err] = files.OpenFile(std::string(folder) + std::string(name));
    if (err) {
      continue;
    }
    if (auto indexed = IdDatabase::Index(std::move(reader)); !indexed.err) {
      return indexed;
    }
  }
  return {{}, Errorf("%s: no readable list in /usr/share/hwdata, /usr/share/misc or /usr/share", name)};
}

}  // namespace plugin::dal::deviceids
