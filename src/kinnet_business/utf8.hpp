#pragma once
// UTF-8 byte by byte, for cutting text short without splitting a character.

namespace kinnet_business {

// Whether `c` continues a character rather than starting one.
inline bool utf8_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace kinnet_business
