#pragma once
// Output text gathered in one reused buffer and written a block at a time, to a stream or into the
// text a listing holds until it is printed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class HeldText;

// Output text gathered in one reused buffer: what the writers of text append to. Where it goes,
// and when, is its writer's (StreamText, HeldTextWriter). The buffer is its own: a string's
// resize() fills with zeros the bytes about to be written, and that cost a tenth of a JSON
// listing's instructions.
class OutText {
 public:
  OutText() = default;
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  ~OutText() { std::free(begin_); }

  void append(const char* p, std::size_t n) {
    if (n > room()) grow(n);
    copy(end_, p, n);
    end_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) {
    if (end_ == cap_) grow(1);
    *end_++ = c;
  }
  void fill(std::size_t n, char c) {
    // An indent is a few blanks: two words written, whatever follows them overwritten later.
    if (n <= 16) {
      if (room() < 16) grow(16);
      const std::uint64_t word = 0x0101010101010101ULL * static_cast<unsigned char>(c);
      std::memcpy(end_, &word, 8);
      std::memcpy(end_ + 8, &word, 8);
    } else {
      if (n > room()) grow(n);
      std::memset(end_, c, n);
    }
    end_ += n;
  }
  // Room for `n` more bytes to be written through the pointer; commit() then takes them up to
  // where the writing ended.
  char* reserve(std::size_t n) {
    if (n > room()) grow(n);
    return end_;
  }
  void commit(const char* end) { end_ = begin_ + (end - begin_); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return static_cast<std::size_t>(cap_ - begin_); }
  // Drops what follows the first `n` bytes.
  void truncate(std::size_t n) { end_ = begin_ + n; }
  void clear() { end_ = begin_; }
  std::string_view view() const { return std::string_view(begin_, size()); }

  // Copies `n` bytes: the few bytes of a key or a value inline, as two words that may overlap,
  // more through memcpy.
  [[gnu::always_inline]] static void copy(char* to, const char* from, std::size_t n) {
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {  // memcpy takes no null pointer, even for no bytes
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

 private:
  std::size_t room() const { return static_cast<std::size_t>(cap_ - end_); }
  // Room for `n` more bytes, the text kept: out of line, as it is rare.
  void grow(std::size_t n);
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* cap_ = nullptr;
};

// Text written to a stream a block at a time.
class StreamText : public OutText {
 public:
  explicit StreamText(std::ostream& out) : out_(out) {}
  // Writes the text and empties it, once it holds a block (any time when `always`).
  void flush(bool always);
  // A writer of long values tells each line it begins, and gives a long piece as it is.
  void begin_line() {}
  void append_straight(std::string_view s) { append(s); }

 private:
  std::ostream& out_;
};

// Text written into the text a listing holds, where it moves a block at a time as it is written,
// never held whole in one string that grows by copying itself.
class HeldTextWriter : public OutText {
 public:
  explicit HeldTextWriter(HeldText& held);
  // Moves the text into the held text and empties it, once it holds a block (any time when
  // `always`).
  void flush(bool always);
  // Appends `s` as it stands: the held text takes a long piece straight, not through this text.
  void append_straight(std::string_view s);
  // The bytes it takes as allocated: its own text's and the held text's.
  std::size_t held_bytes() const;  // defined below HeldText
  // Past `bytes` held the text is full: a writer of one long value stops at its next line,
  // throwing Full, rather than lay out all of it.
  void limit(std::size_t bytes) { limit_ = bytes; }
  bool full() const { return held_bytes() > limit_; }
  struct Full {};
  // A line of a long value begins: the text moves into the held text once it holds a block, and
  // past the limit the writing stops here, throwing Full.
  void begin_line() {
    if (size() >= flush_at_) flush(true);
    if (full()) throw Full();
  }

 private:
  HeldText& held_;
  std::size_t flush_at_;  // the bytes moved into held_ at a time
  std::size_t limit_ = SIZE_MAX;
};

// The memory of what a listing holds until it is printed, in blocks of HELD_BLOCK bytes that ask
// for huge pages: a listing of 100,000 records holds 40 MiB, and touching it 4 KiB at a time cost
// a third of the CPU of listing it. Released with std::free.
inline constexpr std::size_t HELD_BLOCK = std::size_t{2} << 20;
char* allocate_held_block();

// Text held until it is printed, in blocks of `block` bytes (HELD_BLOCK unless a test asks for
// less), never one string for all: a string grows by copying itself, and a long listing would
// hold it twice. Pieces lie back to back, a long one across as many blocks as it takes, so every
// block but the last is full and the memory held is the text and less than a block; the pieces
// are found again from their lengths, by a Reader.
class HeldText {
 public:
  explicit HeldText(std::size_t block = HELD_BLOCK);
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;
  ~HeldText();

  void append(std::string_view piece) {
    if (piece.empty()) return;  // memcpy takes no null pointer, even for no bytes
    if (room_ < piece.size()) {
      append_across(piece);
      return;
    }
    std::memcpy(end_, piece.data(), piece.size());
    end_ += piece.size();
    room_ -= piece.size();
  }
  std::size_t blocks() const { return blocks_.size(); }
  // Every block but the last is full.
  std::string_view block(std::size_t i) const {
    return std::string_view(blocks_[i], i + 1 < blocks_.size() ? block_ : block_ - room_);
  }
  // The bytes of text held: what was appended.
  std::size_t size() const { return blocks_.size() * block_ - room_; }
  // The bytes its blocks take, whether or not text fills them.
  std::size_t allocated() const { return (blocks_.size() - released_) * block_; }
  std::size_t block_size() const { return block_; }
  // Frees the blocks before block `i`, once they have been read for the last time.
  void release_before(std::size_t i);

  // The pieces again, in the order they were appended, each in one piece.
  class Reader {
   public:
    explicit Reader(const HeldText& text) : text_(text) {}
    // The next `n` bytes: where they lie when one block holds them, else a copy of them kept
    // until the next call.
    std::string_view next(std::size_t n) {
      if (n > static_cast<std::size_t>(end_ - at_)) return next_across(n);
      const std::string_view piece(at_, n);
      at_ += n;
      return piece;
    }
    // The blocks before this one have been read.
    std::size_t block() const { return next_block_ == 0 ? 0 : next_block_ - 1; }

   private:
    std::string_view next_across(std::size_t n);
    void enter_next_block();
    const HeldText& text_;
    std::size_t next_block_ = 0;  // the one after where at_ points
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    std::string spanning_;  // a piece that crosses from one block to the next
  };

 private:
  void append_across(std::string_view piece);
  void add_block();
  std::size_t block_;
  std::vector<char*> blocks_;
  char* end_ = nullptr;       // of the text, in the last block
  std::size_t room_ = 0;      // after it
  std::size_t released_ = 0;  // blocks freed from the first
};

inline std::size_t HeldTextWriter::held_bytes() const {
  return capacity() + held_.allocated();
}

}  // namespace orvo
