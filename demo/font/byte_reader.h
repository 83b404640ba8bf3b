// Little-endian fields of a file's bytes, each read only where it lies wholly inside a bound:
// the one reader of the Windows font file's headers and tables, whose fields are all
// little-endian. A field that does not fit comes back empty, never read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace demo {

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }

  // Whether length bytes at offset lie within the first end bytes of the file.
  bool holds(std::uint64_t offset, std::uint64_t length, std::uint64_t end) const {
    end = std::min<std::uint64_t>(end, bytes_.size());
    return offset <= end && length <= end - offset;
  }

  // The field of length bytes (1 to 4) at offset, if it lies within the first end bytes.
  std::optional<std::uint32_t> field(std::uint64_t at, unsigned length, std::uint64_t end) const {
    if (!holds(at, length, end)) return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned i = length; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[static_cast<std::size_t>(at + i)]);
    }
    return value;
  }

  std::optional<std::uint32_t> u8(std::uint64_t at, std::uint64_t end) const {
    return field(at, 1, end);
  }
  std::optional<std::uint32_t> u16(std::uint64_t at, std::uint64_t end) const {
    return field(at, 2, end);
  }
  std::optional<std::uint32_t> u32(std::uint64_t at, std::uint64_t end) const {
    return field(at, 4, end);
  }

 private:
  std::string_view bytes_;
};

}  // namespace demo
