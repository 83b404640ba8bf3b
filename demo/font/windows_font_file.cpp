// Telling a Windows bitmap font file from any other, and checking its NE or PE container and
// the FNT resources in it against the file before FreeType reads it; the walks follow
// FreeType's Windows-font driver, one step each.
#include "windows_font_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "byte_reader.h"

namespace demo {
namespace {

constexpr std::size_t kFntHeader2 = 118;
constexpr std::size_t kFntHeader3 = 148;
constexpr std::uint32_t kNeFontType = 0x8008;
constexpr std::uint32_t kPeFontType = 8;
constexpr std::uint32_t kPeDirectoryBit = 0x80000000U;
constexpr std::size_t kPeDirectory = 16;  // a directory's header; its entries follow, 8 bytes each
constexpr std::size_t kPeEntry = 8;
constexpr std::size_t kPeDataEntry = 16;

// The strike's ppem as FreeType's Windows-font driver gives it: the nominal point size at the
// vertical resolution (72 dpi if none), rounded to whole pixels, and the cell height where that
// is larger.
int ppemOf(std::uint32_t points, std::uint32_t verticalResolution, std::uint32_t pixelHeight) {
  const std::uint64_t resolution = verticalResolution == 0 ? 72 : verticalResolution;
  std::uint64_t ppem64 = ((std::uint64_t{points} << 6) * resolution + 36) / 72;
  ppem64 = (ppem64 + 32) & ~std::uint64_t{63};
  ppem64 = std::min<std::uint64_t>(ppem64, std::uint64_t{pixelHeight} << 6);
  return static_cast<int>(ppem64 >> 6);
}

// The FNT at offset, in a resource of length bytes; nothing if its header does not fit the
// resource, it is no raster font, its default character is outside its character table, its
// face name starts outside it or more than kMaxFaceNameBytes before its end, or the table
// runs past the font.
std::optional<FntResource> readFnt(const ByteReader& file, std::uint64_t offset,
                                   std::uint64_t length) {
  if (!file.holds(offset, length, file.size())) return std::nullopt;
  const std::uint64_t end = offset + length;
  const auto version = file.u16(offset, end);
  if (!version || (*version != 0x200 && *version != 0x300)) return std::nullopt;
  const bool v3 = *version == 0x300;
  const std::uint64_t headerSize = v3 ? kFntHeader3 : kFntHeader2;
  const auto size = file.u32(offset + 0x02, end);
  const auto type = file.u16(offset + 0x42, end);
  const auto points = file.u16(offset + 0x44, end);
  const auto verticalResolution = file.u16(offset + 0x46, end);
  const auto ascent = file.u16(offset + 0x4A, end);
  const auto pixelHeight = file.u16(offset + 0x58, end);
  const auto first = file.u8(offset + 0x5F, end);
  const auto last = file.u8(offset + 0x60, end);
  const auto defaultChar = file.u8(offset + 0x61, end);
  const auto face = file.u32(offset + 0x69, end);
  if (!size || !type || !points || !verticalResolution || !ascent || !pixelHeight || !first ||
      !last || !defaultChar || !face || *size < headerSize || *size > length) {
    return std::nullopt;
  }
  // A vector font, no cell height, no characters.
  if ((*type & 1U) != 0 || *pixelHeight == 0 || *last < *first) return std::nullopt;
  // The default character is counted from the first; FreeType would read the glyph of a
  // character past the table out of whatever bytes follow it.
  const std::uint32_t characters = *last - *first + 1;
  if (*defaultChar >= characters) return std::nullopt;
  if (*face >= *size || *size - *face > kMaxFaceNameBytes) return std::nullopt;

  const std::uint64_t fontEnd = offset + *size;
  const std::uint64_t entrySize = v3 ? 6 : 4;
  if (!file.holds(offset + headerSize, entrySize * characters, fontEnd)) return std::nullopt;
  FntResource font;
  font.offset = static_cast<std::size_t>(offset);
  font.size = *size;
  font.ppem = ppemOf(*points, *verticalResolution, *pixelHeight);
  font.pixelHeight = static_cast<int>(*pixelHeight);
  font.ascent = static_cast<int>(*ascent);
  for (std::uint32_t i = 0; i < characters; ++i) {
    const std::uint64_t entry = offset + headerSize + entrySize * i;
    const auto width = file.u16(entry, fontEnd);
    if (!width) return std::nullopt;
    font.maxWidth = std::max(font.maxWidth, static_cast<int>(*width));
    font.cellPixels += static_cast<long long>(*width) * *pixelHeight;
  }
  return font;
}

// The FNTs of an NE file's first RT_FONT type, as FreeType takes them: offset and length
// are 16-bit counts of 2^shift bytes.
WindowsFontFile readNe(const ByteReader& file, std::uint64_t ne) {
  WindowsFontFile damaged{FontFileKind::damagedWindowsFont, {}};
  const auto tableOffset = file.u16(ne + 0x24, file.size());
  const auto namesOffset = file.u16(ne + 0x26, file.size());
  if (!file.holds(ne, 40, file.size()) || !tableOffset || !namesOffset) return damaged;
  // FreeType reads the resource table as the bytes up to the resident names table.
  const std::uint64_t table = ne + *tableOffset;
  const std::uint64_t tableEnd = ne + *namesOffset;
  const auto shift = file.u16(table, tableEnd);
  if (tableEnd > file.size() || !shift || *shift > 16) return damaged;
  std::uint64_t at = table + 2;
  for (;;) {
    const auto type = file.u16(at, tableEnd);
    if (!type || *type == 0) return damaged;  // the list runs out, or ends with no font
    const auto count = file.u16(at + 2, tableEnd);
    if (!count || !file.holds(at + 8, std::uint64_t{12} * *count, tableEnd)) return damaged;
    if (*type == kNeFontType) {
      if (*count == 0 || *count > kMaxFontResources) return damaged;
      WindowsFontFile container{FontFileKind::windowsBitmapFont, {}};
      for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t entry = at + 8 + std::uint64_t{12} * i;
        const std::uint64_t offset = std::uint64_t{*file.u16(entry, tableEnd)} << *shift;
        const std::uint64_t length = std::uint64_t{*file.u16(entry + 2, tableEnd)} << *shift;
        const std::optional<FntResource> font = readFnt(file, offset, length);
        if (!font) return damaged;
        container.fonts.push_back(*font);
      }
      return container;
    }
    at += 8 + std::uint64_t{12} * *count;
  }
}

// The FNTs of a PE file's resource directory, as FreeType walks it: every entry of the root,
// every name under it and every language under that, counting a font for each language of
// RT_FONT. Directories must lie within the resource section, and the walk within bounds.
class PeWalk {
 public:
  // The section's root directory is at its start; virtualAddress is where it is mapped.
  PeWalk(const ByteReader& file, std::uint64_t start, std::uint64_t end,
         std::uint64_t virtualAddress)
      : file_(file), root_(start), end_(end), virtualAddress_(virtualAddress) {}

  WindowsFontFile run() {
    WindowsFontFile damaged{FontFileKind::damagedWindowsFont, {}};
    WindowsFontFile container{FontFileKind::windowsBitmapFont, {}};
    const std::optional<std::uint32_t> types = entries(root_);
    if (!types) return damaged;
    for (std::uint32_t i = 0; i < *types; ++i) {
      const std::uint64_t typeEntry = root_ + kPeDirectory + kPeEntry * i;
      const auto type = file_.u32(typeEntry, end_);
      const std::optional<std::uint64_t> names = subdirectory(typeEntry);
      if (!type || !names) return damaged;
      const std::optional<std::uint32_t> nameCount = entries(*names);
      if (!nameCount) return damaged;
      for (std::uint32_t j = 0; j < *nameCount; ++j) {
        const std::optional<std::uint64_t> languages =
            subdirectory(*names + kPeDirectory + kPeEntry * j);
        if (!languages) return damaged;
        const std::optional<std::uint32_t> languageCount = entries(*languages);
        if (!languageCount) return damaged;
        if (*type != kPeFontType) continue;
        for (std::uint32_t k = 0; k < *languageCount; ++k) {
          const std::optional<FntResource> font = fontAt(*languages + kPeDirectory + kPeEntry * k);
          if (!font || container.fonts.size() == kMaxFontResources) return damaged;
          container.fonts.push_back(*font);
        }
      }
    }
    if (container.fonts.empty()) return damaged;
    return container;
  }

 private:
  // The number of entries of the directory at offset, if it and they lie in the section and
  // the walk's bound takes them.
  std::optional<std::uint32_t> entries(std::uint64_t directory) {
    const auto named = file_.u16(directory + 12, end_);
    const auto ids = file_.u16(directory + 14, end_);
    if (!named || !ids) return std::nullopt;
    const std::uint32_t count = *named + *ids;
    visited_ += count;
    if (visited_ > kMaxDirectoryEntries ||
        !file_.holds(directory + kPeDirectory, std::uint64_t{kPeEntry} * count, end_)) {
      return std::nullopt;
    }
    return count;
  }

  // The directory an entry names; it must be one, and its header within the section.
  std::optional<std::uint64_t> subdirectory(std::uint64_t entry) const {
    const auto offset = file_.u32(entry + 4, end_);
    if (!offset || (*offset & kPeDirectoryBit) == 0) return std::nullopt;
    const std::uint64_t directory = root_ + (*offset & ~kPeDirectoryBit);
    if (!file_.holds(directory, kPeDirectory, end_)) return std::nullopt;
    return directory;
  }

  // The FNT that a language entry's data entry points to, by its virtual address.
  std::optional<FntResource> fontAt(std::uint64_t entry) const {
    const auto offset = file_.u32(entry + 4, end_);
    if (!offset || (*offset & kPeDirectoryBit) != 0) return std::nullopt;
    const std::uint64_t data = root_ + *offset;
    const auto address = file_.u32(data, end_);
    const auto size = file_.u32(data + 4, end_);
    if (!file_.holds(data, kPeDataEntry, end_) || !address || !size || *address < virtualAddress_) {
      return std::nullopt;
    }
    return readFnt(file_, root_ + (*address - virtualAddress_), *size);
  }

  const ByteReader& file_;
  std::uint64_t root_;
  std::uint64_t end_;
  std::uint64_t virtualAddress_;
  std::size_t visited_ = 0;
};

// A 32-bit i386 PE file with FreeType's header checks, its resource section found among the
// sections by its virtual address, as FreeType finds it.
WindowsFontFile readPe(const ByteReader& file, std::uint64_t pe) {
  WindowsFontFile damaged{FontFileKind::damagedWindowsFont, {}};
  const std::uint64_t end = file.size();
  const auto machine = file.u16(pe + 4, end);
  const auto sections = file.u16(pe + 6, end);
  const auto optionalSize = file.u16(pe + 20, end);
  const auto magic = file.u16(pe + 24, end);
  const auto resources = file.u32(pe + 136, end);
  if (!file.holds(pe, 248, end) || machine != 0x014CU || optionalSize != 0xE0U || magic != 0x10BU ||
      !sections || !resources) {
    return damaged;
  }
  for (std::uint32_t i = 0; i < *sections; ++i) {
    const std::uint64_t section = pe + 248 + std::uint64_t{40} * i;
    const auto address = file.u32(section + 12, end);
    const auto rawSize = file.u32(section + 16, end);
    const auto rawOffset = file.u32(section + 20, end);
    if (!file.holds(section, 40, end) || !address || !rawSize || !rawOffset) return damaged;
    if (*address != *resources) continue;
    if (!file.holds(*rawOffset, *rawSize, end)) return damaged;
    return PeWalk(file, *rawOffset, std::uint64_t{*rawOffset} + *rawSize, *address).run();
  }
  return damaged;
}

}  // namespace

WindowsFontFile classifyFontFile(std::string_view bytes) {
  const ByteReader file(bytes);
  const auto magic = file.u16(0, file.size());
  if (!magic) return {};
  if (*magic == 0x200 || *magic == 0x300) {
    const std::optional<FntResource> font = readFnt(file, 0, file.size());
    if (!font) return {FontFileKind::damagedWindowsFont, {}};
    return {FontFileKind::windowsBitmapFont, {*font}};
  }
  if (*magic != 0x5A4D) return {};  // "MZ"
  const auto header = file.u32(0x3C, file.size());
  if (!header) return {FontFileKind::damagedWindowsFont, {}};
  const auto signature = file.u16(*header, file.size());
  if (signature == 0x454EU) return readNe(file, *header);  // "NE"
  const auto pe = file.u32(*header, file.size());
  if (pe == 0x4550U) return readPe(file, *header);  // "PE\0\0"
  return {FontFileKind::damagedWindowsFont, {}};
}

}  // namespace demo
