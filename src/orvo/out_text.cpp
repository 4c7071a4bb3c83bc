#include "orvo/out_text.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace orvo {

namespace {

// Output is written in blocks of this size: one string for a whole long listing would double its
// memory.
constexpr std::size_t BLOCK = 1 << 16;

}  // namespace

void OutText::flush(std::ostream& out, bool always) {
  if (!always && used_ < BLOCK) return;
  out.write(buffer_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void OutText::grow(std::size_t n) {
  buffer_.resize(std::max(buffer_.size() * 2, used_ + n + BLOCK));
}

HeldText::~HeldText() {
  for (const Block& block : blocks_) std::free(block.text);
}

char* allocate_held_block() {
  void* memory = std::aligned_alloc(HELD_BLOCK, HELD_BLOCK);
  if (memory == nullptr) throw std::bad_alloc();
  ::madvise(memory, HELD_BLOCK, MADV_HUGEPAGE);
  return static_cast<char*>(memory);
}

void HeldText::add_block(std::string_view piece) {
  const bool own = piece.size() > BLOCK;
  void* memory = own ? std::malloc(piece.size()) : allocate_held_block();
  if (memory == nullptr) throw std::bad_alloc();
  blocks_.push_back({static_cast<char*>(memory), 0, own});
  held_ += own ? piece.size() : BLOCK;
  std::memcpy(blocks_.back().text, piece.data(), piece.size());
  blocks_.back().size = piece.size();
}

}  // namespace orvo
