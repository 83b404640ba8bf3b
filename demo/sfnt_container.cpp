// Checking an sfnt font's signature and table directory against the file: big-endian fields,
// each read only where it lies wholly inside the file.
#include "sfnt_container.h"

#include <cstdint>
#include <optional>

namespace demo {
namespace {

constexpr std::uint32_t kTrueType = 0x00010000U;
constexpr std::uint32_t kAppleTrueType = 0x74727565U;  // "true"
constexpr std::uint32_t kOpenType = 0x4F54544FU;       // "OTTO"
constexpr std::uint32_t kCollection = 0x74746366U;     // "ttcf"
constexpr std::uint64_t kOffsetTable = 12;  // signature, table count, three search fields
constexpr std::uint64_t kTableRecord = 16;  // tag, checksum, offset, length

class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  bool holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  std::optional<std::uint32_t> u16(std::uint64_t at) const { return field(at, 2); }
  std::optional<std::uint32_t> u32(std::uint64_t at) const { return field(at, 4); }

 private:
  std::optional<std::uint32_t> field(std::uint64_t at, unsigned length) const {
    if (!holds(at, length)) return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < length; ++i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[static_cast<std::size_t>(at + i)]);
    }
    return value;
  }

  std::string_view bytes_;
};

// The font whose offset table is at offset, if its signature is an outline font's and its
// directory and tables lie within the file.
SfntFont readFont(const Bytes& file, std::uint64_t offset) {
  const auto signature = file.u32(offset);
  const auto tables = file.u16(offset + 4);
  if (!signature || !tables || *tables == 0 ||
      !file.holds(offset + kOffsetTable, kTableRecord * *tables)) {
    return SfntFont::none;
  }
  if (*signature != kTrueType && *signature != kAppleTrueType && *signature != kOpenType) {
    return SfntFont::none;
  }
  for (std::uint32_t i = 0; i < *tables; ++i) {
    const std::uint64_t record = offset + kOffsetTable + kTableRecord * i;
    const auto at = file.u32(record + 8);
    const auto length = file.u32(record + 12);
    if (!at || !length || !file.holds(*at, *length)) return SfntFont::none;
  }
  return *signature == kOpenType ? SfntFont::cff : SfntFont::trueType;
}

}  // namespace

SfntFont readSfntContainer(std::string_view bytes) {
  const Bytes file(bytes);
  const auto signature = file.u32(0);
  if (!signature) return SfntFont::none;
  if (*signature != kCollection) return readFont(file, 0);
  // The header: signature, version, the number of fonts and their offsets.
  const auto fonts = file.u32(8);
  if (!fonts || *fonts == 0 || !file.holds(12, std::uint64_t{4} * *fonts)) return SfntFont::none;
  for (std::uint32_t i = 0; i < *fonts; ++i) {
    if (!file.holds(*file.u32(12 + std::uint64_t{4} * i), kOffsetTable)) return SfntFont::none;
  }
  return readFont(file, *file.u32(12));
}

const char* sfntDriver(SfntFont font) {
  switch (font) {
    case SfntFont::trueType: return "truetype";
    case SfntFont::cff: return "cff";
    case SfntFont::none: break;
  }
  return nullptr;
}

}  // namespace demo
