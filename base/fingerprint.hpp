// A 64-bit FNV-1a fingerprint of bytes: quick, and good at telling files apart (an issue from
// another, a file kelissue wrote from one changed since). Not a defence against forgery.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelprs {

class Fingerprint {
  public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            value_ ^= static_cast<unsigned char>(c);
            value_ *= 0x100000001b3ull;
        }
    }
    std::uint64_t value() const { return value_; }

  private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

}  // namespace kelprs
