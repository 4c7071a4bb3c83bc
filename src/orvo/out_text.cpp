#include "orvo/out_text.hpp"

#include <algorithm>

namespace orvo {

namespace {

// Output is written in blocks of this size: one string for a whole long listing would double its
// memory.
constexpr std::size_t kBlock = 1 << 16;

}  // namespace

void OutText::flush(std::ostream& out, bool always) {
  if (!always && used_ < kBlock) return;
  out.write(buffer_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void OutText::grow(std::size_t n) {
  buffer_.resize(std::max(buffer_.size() * 2, used_ + n + kBlock));
}

}  // namespace orvo
