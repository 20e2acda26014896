#include "dal/smbios/Smbios.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>

#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/ByteReader.h"

namespace plugin::dal::smbios {

namespace {

constexpr const char* kSysfsEntryPointPath = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr const char* kSysfsTablePath = "/sys/firmware/dmi/tables/DMI";
constexpr const char* kDevMemPath = "/dev/mem";

// The BIOS area searched for the entry point: the first megabyte of
// /dev/mem is read for it.
constexpr std::size_t kBiosAreaStart = 0xF0000;
constexpr std::size_t kBiosAreaEnd = 0x100000;
constexpr std::size_t kDevMemReadLimit = kBiosAreaEnd;
// Table reads from /dev/mem end on page boundaries: a kernel that refuses
// some page past a table must not cost the pages of the table itself.
constexpr std::uint64_t kDevMemPage = 4096;
constexpr std::size_t kEntryPointStep = 16;

constexpr std::string_view kAnchor32 = "_SM_";
constexpr std::string_view kAnchor64 = "_SM3_";
constexpr std::string_view kSearchAnchor = "_SM";
constexpr std::size_t kMinLength32 = 0x1E;
constexpr std::size_t kMinLength64 = 0x18;
constexpr std::size_t kHeaderSize = 4;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view anchor) {
  return bytes.size() >= anchor.size() &&
         std::equal(anchor.begin(), anchor.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string OpenError(const Error& cause) {
  return Sprintf("failed to open SMBIOS stream. Error: %v", cause);
}

Error DecodeError(const Error& cause) {
  return Errorf("failed to decode SMBIOS structures: %v", cause);
}

// The text a string offset of the structure names; empty for string number
// 0, a number past the strings, or an offset past the formatted area.
std::string StringAt(const Structure& s, std::size_t offset) {
  const auto number = text::ByteReader(std::span<const std::uint8_t>(s.Formatted)).U8(offset - kHeaderSize);
  if (!number || *number == 0 || *number > s.Strings.size()) {
    return "";
  }
  return s.Strings[*number - 1];
}

std::uint8_t ByteAt(const Structure& s, std::size_t offset) {
  return text::ByteReader(std::span<const std::uint8_t>(s.Formatted)).U8(offset - kHeaderSize).value_or(0);
}

// Type 17 states its size and widths from 15h bytes on, its strings from
// 1Bh on, and the extended size from 22h on.
constexpr std::size_t kMemoryDeviceSizedLength = 0x15;
constexpr std::size_t kMemoryDeviceStringsLength = 0x1B;
constexpr std::size_t kMemoryDeviceExtendedLength = 0x22;
constexpr std::uint16_t kSizeInExtendedSize = 0x7FFF;
constexpr std::uint16_t kSizeInKilobytes = 0x8000;  // the flag; the low 15 bits count
constexpr std::uint16_t kSizeCount = 0x7FFF;
// The firmware's word for an unknown size or width.
constexpr std::uint16_t kUnknownWord = 0xFFFF;
constexpr std::uint64_t kKilobyte = 1024;
constexpr std::uint64_t kMegabyte = kKilobyte * kKilobyte;

std::uint64_t WordAt(const Structure& s, std::size_t offset) {
  return text::ByteReader(std::span<const std::uint8_t>(s.Formatted)).U16(offset - kHeaderSize).value_or(0);
}

// A width the firmware does not know is 0, which the record leaves out.
std::uint64_t KnownWordAt(const Structure& s, std::size_t offset) {
  const std::uint64_t word = WordAt(s, offset);
  return word == kUnknownWord ? 0 : word;
}

std::optional<MemoryDeviceInformation> DecodeMemoryDevice(const Structure& s) {
  if (s.Header.Length < kMemoryDeviceSizedLength) {
    return std::nullopt;
  }
  const auto size = static_cast<std::uint16_t>(WordAt(s, 0x0C));
  if (size == kUnknownWord) {
    return std::nullopt;  // a slot without a known size, like an empty one
  }
  MemoryDeviceInformation device;
  if (size == kSizeInExtendedSize && s.Header.Length >= kMemoryDeviceExtendedLength) {
    const auto extended = text::ByteReader(std::span<const std::uint8_t>(s.Formatted)).U32(0x1C - kHeaderSize);
    device.SizeInBytes = std::uint64_t{extended.value_or(0)} * kMegabyte;
  } else if ((size & kSizeInKilobytes) != 0) {
    device.SizeInBytes = static_cast<std::uint64_t>(size & kSizeCount) * kKilobyte;
  } else {
    device.SizeInBytes = std::uint64_t{size} * kMegabyte;
  }
  if (device.SizeInBytes == 0) {
    return std::nullopt;  // an empty slot
  }
  device.TotalWidth = KnownWordAt(s, 0x08);
  device.DataWidth = KnownWordAt(s, 0x0A);
  if (s.Header.Length >= kMemoryDeviceStringsLength) {
    device.Manufacturer = StringAt(s, 0x17);
    device.SerialNumber = StringAt(s, 0x18);
  }
  return device;
}

constexpr std::size_t kSystemUUIDOffset = 0x08;
constexpr std::size_t kUUIDSize = 16;

// From version 2.6 on the first three fields of a UUID are stored
// little-endian, before it every byte in order. Some firmware writes 2.31
// or 2.33 for 2.3 and 2.51 for 2.6; read as the version meant, as the
// kernel and dmidecode read them.
bool UUIDFieldsLittleEndian(const EntryPoint& entry) {
  unsigned version = (unsigned{entry.Major} << 8) | entry.Minor;
  if (version == 0x021F || version == 0x0221) {
    version = 0x0203;
  } else if (version == 0x0233) {
    version = 0x0206;
  }
  return version >= 0x0206;
}

void FillDecodedValues(Structure& s, const EntryPoint& entry) {
  switch (s.Header.Type) {
    case 0:
      s.BIOSInfo.Vendor = StringAt(s, 0x04);
      s.BIOSInfo.Version = StringAt(s, 0x05);
      s.BIOSInfo.ReleaseDate = StringAt(s, 0x08);
      s.BIOSInfo.BiosVersion = Sprintf("%d.%d", entry.Major, entry.Minor);
      break;
    case 1:
      s.BiosSerial = StringAt(s, 0x07);
      if (const auto uuid = text::ByteReader(std::span<const std::uint8_t>(s.Formatted))
                                .Bytes(kSystemUUIDOffset - kHeaderSize, kUUIDSize)) {
        s.SystemUUID = FormatUUID(std::span<const std::uint8_t, kUUIDSize>(uuid->data(), kUUIDSize), entry);
      }
      break;
    case 2:
      s.BaseboardInfo.Manufacturer = StringAt(s, 0x04);
      s.BaseboardInfo.Product = StringAt(s, 0x05);
      s.BaseboardInfo.Version = StringAt(s, 0x06);
      s.BaseboardInfo.SerialNumber = StringAt(s, 0x07);
      break;
    case 3: s.SystemEnclosure.Type = ByteAt(s, 0x05) & 0x7F; break;
    case 4: s.ProcessorType = ByteAt(s, 0x05); break;
    case 17: s.MemoryDevice = DecodeMemoryDevice(s); break;
    default: break;
  }
}

// Decodes the structure at `offset`; `next` receives the offset after its
// string set.
Result<Structure> DecodeOne(const text::ByteReader& table, std::size_t offset, std::size_t& next) {
  Structure s;
  const auto type = table.U8(offset);
  const auto length = table.U8(offset + 1);
  const auto handle = table.U16(offset + 2);
  if (!type || !length || !handle) {
    return {{}, Errorf("structure at offset %d: header cut short", offset)};
  }
  s.Header = {*type, *length, *handle};
  if (*length < kHeaderSize) {
    return {{}, Errorf("structure at offset %d: length %d is shorter than its header", offset, *length)};
  }
  const auto formatted = table.Bytes(offset + kHeaderSize, *length - kHeaderSize);
  if (!formatted) {
    return {{}, Errorf("structure at offset %d: formatted area of %d bytes cut short", offset, *length - kHeaderSize)};
  }
  s.Formatted.assign(formatted->begin(), formatted->end());

  // The string set ends at the first NUL pair; it holds NUL-terminated
  // texts, none when it starts with a NUL (a structure without strings).
  const std::size_t first = offset + *length;
  std::size_t end = first;
  for (;; ++end) {
    const auto a = table.U8(end);
    const auto b = table.U8(end + 1);
    if (!a || !b) {
      return {{}, Errorf("structure at offset %d: string set not terminated", offset)};
    }
    if (*a == 0 && *b == 0) {
      break;
    }
  }
  next = end + 2;
  if (table.U8(first) != std::uint8_t{0}) {
    for (std::size_t at = first; at <= end;) {
      const auto string = table.CString(at);  // always found: the byte at `end` is a NUL
      if (!string) {
        break;
      }
      s.Strings.emplace_back(*string);
      at += string->size() + 1;
    }
  }
  return {std::move(s), nullptr};
}

// Reads up to `limit` bytes of a stream.
Result<std::string> ReadPrefix(Reader& reader, std::size_t limit) {
  std::string data(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    auto [n, err] = reader.Read(data.data() + filled, limit - filled);
    if (err) {
      return {{}, err};
    }
    if (n == 0) {
      break;
    }
    filled += n;
  }
  data.resize(filled);
  return {std::move(data), nullptr};
}

std::span<const std::uint8_t> Bytes(std::string_view data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// The entry point and the table as the reader opened them.
struct OpenedTable {
  EntryPoint Entry;
  std::string Table;
};

// The table where a /dev/mem entry point puts it, below or above the
// first megabyte. A 32-bit entry point states the exact length (a 16-bit
// field, so at most 64 KiB); a 64-bit one a maximum (a 32-bit field), so
// there the table ends where the device stops giving bytes. The file
// system's own cap on one file's reads bounds both.
Result<std::string> ReadTableAt(Reader& reader, const EntryPoint& entry) {
  const std::uint64_t address = entry.TableAddress;
  if (address > std::numeric_limits<std::uint64_t>::max() - entry.TableLength) {
    return {{}, Errorf("table at 0x%x of %d bytes wraps around", address, entry.TableLength)};
  }
  auto [reached, seekErr] = reader.Seek(address);
  if (seekErr) {
    return {{}, Errorf("table at 0x%x: %v", address, seekErr)};
  }
  if (reached != address) {
    return {{}, Errorf("table at 0x%x: seek reached 0x%x", address, reached)};
  }
  const std::uint64_t end = address + entry.TableLength;
  BlockBuffer table;
  std::string chunk;
  for (std::uint64_t at = address; at < end;) {
    const std::uint64_t pageEnd = (at / kDevMemPage + 1) * kDevMemPage;
    chunk.resize(static_cast<std::size_t>(std::min(end, pageEnd) - at));
    auto [n, err] = reader.Read(chunk.data(), chunk.size());
    if (err || n == 0) {
      if (entry.Is64Bit && table.Size() > 0) {
        break;  // a maximum, not the length
      }
      if (err) {
        return {{}, Errorf("table at 0x%x: %v", address, err)};
      }
      return {{}, Errorf("table of %d bytes at 0x%x is past the end of %s", entry.TableLength, address, kDevMemPath)};
    }
    table.Append(chunk.data(), n);
    at += n;
  }
  return {table.Take(), nullptr};
}

Result<OpenedTable> OpenFromDevMem(const core::MachineContext& machine) {
  auto [reader, openErr] = machine.Files->OpenFile(kDevMemPath);
  if (openErr) {
    return {{}, openErr};
  }
  EntryPoint entry;
  {
    auto [memory, readErr] = ReadPrefix(*reader, kDevMemReadLimit);
    if (readErr) {
      return {{}, readErr};
    }
    auto [found, findErr] = FindEntryPoint(Bytes(memory));
    if (findErr) {
      return {{}, findErr};
    }
    entry = found.Entry;
  }
  auto [table, tableErr] = ReadTableAt(*reader, entry);
  if (tableErr) {
    return {{}, tableErr};
  }
  return {{entry, std::move(table)}, nullptr};
}

Result<OpenedTable> OpenTable(const core::MachineContext& machine) {
  if (auto [info, statErr] = machine.Files->Stat(kSysfsEntryPointPath); statErr) {
    if (statErr.Errno() != ENOENT) {
      return {{}, statErr};
    }
    return OpenFromDevMem(machine);
  }
  auto [entryBytes, entryErr] = machine.Files->ReadFile(kSysfsEntryPointPath);
  if (entryErr) {
    return {{}, entryErr};
  }
  auto [entry, decodeErr] = DecodeEntryPoint(Bytes(entryBytes));
  if (decodeErr) {
    return {{}, decodeErr};
  }
  auto [table, tableErr] = machine.Files->ReadFile(kSysfsTablePath);
  if (tableErr) {
    return {{}, tableErr};
  }
  return {{entry, std::move(table)}, nullptr};
}

}  // namespace

Result<EntryPoint> DecodeEntryPoint(std::span<const std::uint8_t> bytes) {
  const text::ByteReader reader(bytes);
  const bool is64 = StartsWith(bytes, kAnchor64);
  if (!is64 && !StartsWith(bytes, kAnchor32)) {
    return {{}, MakeError("no SMBIOS entry point anchor")};
  }
  const std::size_t lengthOffset = is64 ? 6 : 5;
  const std::size_t minLength = is64 ? kMinLength64 : kMinLength32;
  const auto length = reader.U8(lengthOffset);
  if (!length || *length < minLength) {
    return {{}, Errorf("SMBIOS entry point length %d is too short", length.value_or(0))};
  }
  const auto all = reader.Bytes(0, *length);
  if (!all) {
    return {{}, Errorf("SMBIOS entry point of %d bytes cut short at %d", *length, bytes.size())};
  }
  std::uint8_t sum = 0;
  for (std::uint8_t b : *all) {
    sum = static_cast<std::uint8_t>(sum + b);
  }
  if (sum != 0) {
    return {{}, MakeError("SMBIOS entry point checksum mismatch")};
  }
  // Every field lies within the length checked above.
  EntryPoint entry;
  entry.Is64Bit = is64;
  if (is64) {
    entry.Major = reader.U8(0x07).value_or(0);
    entry.Minor = reader.U8(0x08).value_or(0);
    entry.TableLength = reader.U32(0x0C).value_or(0);
    entry.TableAddress = reader.U64(0x10).value_or(0);
  } else {
    entry.Major = reader.U8(0x06).value_or(0);
    entry.Minor = reader.U8(0x07).value_or(0);
    entry.TableLength = reader.U16(0x16).value_or(0);
    entry.TableAddress = reader.U32(0x18).value_or(0);
  }
  return {entry, nullptr};
}

std::string FormatUUID(std::span<const std::uint8_t, 16> bytes, const EntryPoint& entry) {
  const bool allZero = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0x00; });
  const bool allOnes = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
  if (allZero || allOnes) {
    return "";
  }
  static constexpr std::size_t kInOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr std::size_t kLittleEndianFields[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  const auto& order = UUIDFieldsLittleEndian(entry) ? kLittleEndianFields : kInOrder;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text.push_back('-');
    }
    const std::uint8_t b = bytes[order[i]];
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

Result<std::vector<Structure>> DecodeStructures(std::span<const std::uint8_t> table, const EntryPoint& entry) {
  const text::ByteReader reader(table);
  std::vector<Structure> structures;
  std::size_t offset = 0;
  while (offset < reader.Size()) {
    std::size_t next = 0;
    auto [s, err] = DecodeOne(reader, offset, next);
    if (err) {
      return {std::move(structures), err};
    }
    FillDecodedValues(s, entry);
    const bool end = s.Header.Type == kEndOfTableType;
    structures.push_back(std::move(s));
    if (end) {
      break;
    }
    offset = next;
  }
  return {std::move(structures), nullptr};
}

Result<std::vector<Structure>> DecodeImage(std::span<const std::uint8_t> image, std::size_t entryOffset) {
  const text::ByteReader reader(image);
  auto [entry, entryErr] = DecodeEntryPoint(image.subspan(std::min(entryOffset, image.size())));
  if (entryErr) {
    return {{}, MakeError(OpenError(entryErr))};
  }
  if (entry.TableAddress >= image.size()) {
    return {
        {},
        MakeError(OpenError(Errorf("table address 0x%x is past the %d bytes read", entry.TableAddress, image.size())))};
  }
  const auto address = static_cast<std::size_t>(entry.TableAddress);
  std::size_t length = entry.TableLength;
  if (!reader.Has(address, length)) {
    if (!entry.Is64Bit) {
      return {{},
              MakeError(OpenError(Errorf("table of %d bytes at 0x%x is past the %d bytes read", entry.TableLength,
                                         entry.TableAddress, image.size())))};
    }
    length = image.size() - address;  // a maximum, not the length
  }
  auto [structures, err] = DecodeStructures(image.subspan(address, length), entry);
  if (err) {
    return {{}, DecodeError(err)};
  }
  return {std::move(structures), nullptr};
}

Result<FoundEntryPoint> FindEntryPoint(std::span<const std::uint8_t> memory) {
  Error firstErr;
  for (std::size_t at = kBiosAreaStart; at < kBiosAreaEnd && at < memory.size(); at += kEntryPointStep) {
    const auto block = memory.subspan(at);
    if (!StartsWith(block, kSearchAnchor)) {
      continue;
    }
    auto [entry, err] = DecodeEntryPoint(block);
    if (!err) {
      return {{at, entry}, nullptr};
    }
    if (!firstErr) {
      firstErr = err;
    }
  }
  if (firstErr) {
    return {{}, firstErr};
  }
  return {{}, Errorf("no SMBIOS entry point between 0x%x and 0x%x", kBiosAreaStart, kBiosAreaEnd - 1)};
}

Result<std::vector<Structure>> GetData(const core::MachineContext& machine) {
  auto [opened, openErr] = OpenTable(machine);
  if (openErr) {
    return {{}, MakeError(OpenError(openErr))};
  }
  auto [structures, err] = DecodeStructures(Bytes(opened.Table), opened.Entry);
  if (err) {
    return {{}, DecodeError(err)};
  }
  return {std::move(structures), nullptr};
}

std::string getSmbiosVersionFromLibrary(const core::MachineContext& machine) {
  auto [opened, err] = OpenTable(machine);
  if (err) {
    return "";
  }
  return Sprintf("%d.%d", opened.Entry.Major, opened.Entry.Minor);
}

Result<std::vector<Structure>> ReadStructures(const core::MachineContext& machine) {
  auto [structures, err] = GetData(machine);
  if (err) {
    return {{}, Errorf("failed to decode SMBIOS structures: %v", err)};
  }
  return {std::move(structures), nullptr};
}

}  // namespace plugin::dal::smbios
