/*
 * Gathers output in a buffer grown with realloc and writes it out a block at a time. StreamText
 * sends each 64 KiB block to its stream, and HeldTextWriter moves blocks into HeldText. HeldText
 * packs pieces back to back in fixed blocks, splitting a long piece across several. A Reader
 * recovers each piece from its length, copying one that crosses blocks into spanning_, and
 * release_before frees blocks already read.
 */
#include "orvo/out_text.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

namespace orvo {

namespace {

// Output is written in blocks of this size: one string for a whole long listing would double its
// memory.
constexpr std::size_t BLOCK = 1 << 16;

}  // namespace

void OutText::grow(std::size_t n) {
  const std::size_t size = this->size();
  // Keeps size + n below half of SIZE_MAX, so their sum cannot overflow.
  if (n > SIZE_MAX / 2 - size) throw std::length_error("output text too long");
  // Doubled, as a string grows, so that appending stays linear.
  const std::size_t capacity = std::max({size + n, 2 * this->capacity(), std::size_t{64}});
  char* const memory = static_cast<char*>(std::realloc(begin_, capacity));
  if (memory == nullptr) throw std::bad_alloc();
  begin_ = memory;
  end_ = memory + size;
  cap_ = memory + capacity;
}

void StreamText::flush(bool always) {
  if (!always && size() < BLOCK) return;
  out_.write(view().data(), static_cast<std::streamsize>(size()));
  clear();
}

HeldTextWriter::HeldTextWriter(HeldText& held)
    : held_(held), flush_at_(std::min(BLOCK, held.block_size())) {}

void HeldTextWriter::flush(bool always) {
  if (!always && size() < flush_at_) return;
  held_.append(view());
  clear();
}

void HeldTextWriter::append_straight(std::string_view s) {
  // Short pieces gather here; a long one first flushes what is gathered, so the held text keeps
  // pieces in order.
  if (s.size() < flush_at_) {
    append(s);
    return;
  }
  flush(true);
  held_.append(s);
}

// A block of zero bytes would leave append_across adding empty blocks without ever placing a byte.
HeldText::HeldText(std::size_t block) : block_(block == 0 ? 1 : block) {}

HeldText::~HeldText() {
  for (char* block : blocks_) std::free(block);
}

char* allocate_held_block() {
  void* memory = std::aligned_alloc(HELD_BLOCK, HELD_BLOCK);
  if (memory == nullptr) throw std::bad_alloc();
  ::madvise(memory, HELD_BLOCK, MADV_HUGEPAGE);
  return static_cast<char*>(memory);
}

void HeldText::add_block() {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // Owned until the list holds it: a list that cannot grow must not leak it.
  std::unique_ptr<char, Free> memory(
      block_ == HELD_BLOCK ? allocate_held_block() : static_cast<char*>(std::malloc(block_)));
  if (!memory) throw std::bad_alloc();
  // Pushed while still owned by the unique_ptr, so a push_back that throws frees the block.
  blocks_.push_back(memory.get());
  end_ = memory.release();
  room_ = block_;
}

void HeldText::append_across(std::string_view piece) {
  for (;;) {
    const std::size_t n = std::min(room_, piece.size());
    if (n != 0) {
      std::memcpy(end_, piece.data(), n);
      end_ += n;
      room_ -= n;
      piece.remove_prefix(n);
    }
    if (piece.empty()) return;
    add_block();
  }
}

void HeldText::release_before(std::size_t i) {
  // released_ lets repeated calls resume where the last one stopped, and never frees a block
  // twice.
  for (; released_ < i && released_ < blocks_.size(); ++released_) {
    std::free(blocks_[released_]);
    blocks_[released_] = nullptr;
  }
}

void HeldText::Reader::enter_next_block() {
  if (next_block_ >= text_.blocks_.size())
    throw std::logic_error("a held piece is read past the end of the text");
  const std::string_view block = text_.block(next_block_++);
  at_ = block.data();
  end_ = block.data() + block.size();
}

std::string_view HeldText::Reader::next_across(std::size_t n) {
  // A piece that starts where a block ends may lie whole in the next one.
  if (at_ == end_) {
    enter_next_block();
    // A piece that fits in the block just entered is returned in place, not copied.
    if (n <= static_cast<std::size_t>(end_ - at_)) return next(n);
  }
  spanning_.clear();
  for (;;) {
    // With n 10 and 4 bytes left in the block, 4 are taken, the next block is entered, and then 6
    // more.
    const std::size_t take = std::min(n - spanning_.size(), static_cast<std::size_t>(end_ - at_));
    spanning_.append(at_, take);
    at_ += take;
    if (spanning_.size() == n) return spanning_;
    enter_next_block();
  }
}

}  // namespace orvo
