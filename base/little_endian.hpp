// Little-endian 16- and 32-bit integers read from bytes, for every file format of the project
// (the section table, the background picture's SAUCE record, console fonts, the saved-font
// state, the fuzzing input). The bytes may be any contiguous run of one-byte elements:
// std::string_view, std::span<const std::uint8_t>, std::array<std::uint8_t, N>...
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ranges>

namespace kelprs {

template <class R>
concept ByteRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                    sizeof(std::ranges::range_value_t<R>) == 1;

// The value of the 2 or 4 bytes at `at`, which the caller has made sure are there.
template <ByteRange R>
constexpr std::uint16_t le16(const R& bytes, std::size_t at) {
    assert(at <= std::ranges::size(bytes) && std::ranges::size(bytes) - at >= 2);
    const auto* p = std::ranges::data(bytes) + at;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) |
                                      static_cast<std::uint8_t>(p[1]) << 8);
}

template <ByteRange R>
constexpr std::uint32_t le32(const R& bytes, std::size_t at) {
    return std::uint32_t{le16(bytes, at)} | std::uint32_t{le16(bytes, at + 2)} << 16;
}

}  // namespace kelprs
