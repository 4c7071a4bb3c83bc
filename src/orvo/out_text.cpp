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

OutText::OutText(HeldText& held) : held_(&held), held_flush_(std::min(BLOCK, held.block_size())) {}

std::size_t OutText::held_bytes() const {
  return text_.capacity() + (held_ == nullptr ? 0 : held_->allocated());
}

void OutText::flush_held(bool always) {
  if (!always && text_.size() < held_flush_) return;
  held_->append(text_);
  text_.clear();
}

void OutText::append_straight(std::string_view s) {
  if (held_ == nullptr || s.size() < held_flush_) {
    text_.append(s);
    return;
  }
  flush_held(true);
  held_->append(s);
}

void OutText::flush(std::ostream& out, bool always) {
  if (!always && text_.size() < BLOCK) return;
  out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  text_.clear();
}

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
    if (n <= static_cast<std::size_t>(end_ - at_)) return next(n);
  }
  spanning_.clear();
  for (;;) {
    const std::size_t take = std::min(n - spanning_.size(), static_cast<std::size_t>(end_ - at_));
    spanning_.append(at_, take);
    at_ += take;
    if (spanning_.size() == n) return spanning_;
    enter_next_block();
  }
}

}  // namespace orvo
