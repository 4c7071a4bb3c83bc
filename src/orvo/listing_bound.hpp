#pragma once
// What bounds a listing until it is printed.
#include <cstddef>

#include "orvo/out_text.hpp"

namespace orvo {

// The most a listing holds until it is printed: past it the listing is refused, and the user
// asked to narrow it, rather than the machine's memory running out.
inline constexpr std::size_t MAX_LISTING_BYTES = std::size_t{1} << 30;

// What bounds a listing: the most bytes it holds (MAX_LISTING_BYTES for every command; tests pass
// less, so that small listings cross it), and the blocks of `held_block` bytes its text lies in.
struct ListingBound {
  std::size_t max_held = MAX_LISTING_BYTES;
  std::size_t held_block = HELD_BLOCK;
};

}  // namespace orvo
