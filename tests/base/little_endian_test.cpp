// The little-endian reader on each kind of bytes the file readers hand it: a byte with its high
// bit set must not spread into the bytes above it, whether the bytes are chars or unsigned.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/little_endian.hpp"

namespace {

using kelprs::le16;
using kelprs::le32;

TEST(LittleEndian, HighBitsStayInTheirOwnByte) {
    constexpr std::string_view text("\x01\x80\xFF\x7F\xFE", 5);
    static_assert(le16(text, 0) == 0x8001);
    static_assert(le16(text, 1) == 0xFF80);
    static_assert(le32(text, 0) == 0x7FFF8001);
    static_assert(le32(text, 1) == 0xFE7FFF80);

    const std::array<std::uint8_t, 6> raw = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(le16(raw, 0), 0xFF00);
    EXPECT_EQ(le32(raw, 1), 0xFFFFFFFFu);
    EXPECT_EQ(le32(std::span<const std::uint8_t>(raw).subspan(2), 0), 0x00FFFFFFu);
}

}  // namespace
