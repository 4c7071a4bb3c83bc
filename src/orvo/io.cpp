#include "orvo/io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace orvo {

namespace {

// A standard stream written straight to its descriptor, so that a failed write is seen and its
// cause kept (a full disk, a closed descriptor) instead of being lost inside the C library, and a
// full non-blocking pipe is waited on. Standard output and standard error both go through it.
class FdWriter : public std::streambuf {
 public:
  // `error` set: every write fails with it (a descriptor that was closed at start).
  FdWriter(int fd, int error) : fd_(fd), error_(error) { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }
  int sync() override { return drain() ? 0 : -1; }
  // A piece as large as the buffer goes straight to the descriptor after what the buffer holds:
  // copying a listing's megabytes through the buffer costs as much as writing them.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n < static_cast<std::streamsize>(sizeof buffer_)) return std::streambuf::xsputn(s, n);
    if (!drain() || !write_all(s, s + n)) return 0;
    return n;
  }

 private:
  bool drain() {
    const char* const from = pbase();
    const char* const to = pptr();
    setp(buffer_, buffer_ + sizeof buffer_);
    return write_all(from, to);
  }

  bool write_all(const char* from, const char* const to) {
    while (error_ == 0 && from < to) {
      const ssize_t n = ::write(fd_, from, static_cast<std::size_t>(to - from));
      if (n >= 0) {
        from += n;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A parent may leave its pipe non-blocking: a slow reader is no failure, so wait for room.
        // A reader gone or a closed descriptor shows in the next write.
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) error_ = errno;
      } else if (errno != EINTR) {
        error_ = errno;
      }
    }
    return error_ == 0;
  }

  int fd_;
  int error_;
  char buffer_[65536];
};

// A standard descriptor that was closed at start is held open on /dev/null, so that no socket or
// file opened later takes its number and receives what was meant for the stream. Returns whether
// it was closed.
bool hold_if_closed(int fd, int flags) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  const int held = ::open("/dev/null", flags | O_CLOEXEC);
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
  return true;
}

}  // namespace

Io& Io::standard() {
  static Io& io = []() -> Io& {
    hold_if_closed(STDIN_FILENO, O_RDONLY);
    const bool out_closed = hold_if_closed(STDOUT_FILENO, O_WRONLY);
    const bool err_closed = hold_if_closed(STDERR_FILENO, O_WRONLY);
    // Never destroyed: the standard streams tied to it flush it at exit, after local statics
    // are gone.
    static FdWriter* const writer = new FdWriter(STDOUT_FILENO, out_closed ? EBADF : 0);
    static std::ostream* const out = new std::ostream(writer);
    static std::ostream* const err =
        new std::ostream(new FdWriter(STDERR_FILENO, err_closed ? EBADF : 0));
    // Written as it comes, as std::cerr is: a report is out before the process ends.
    err->setf(std::ios::unitbuf);
    // Whatever is printed before a prompt or an error line is shown before it.
    std::cin.tie(out);
    err->tie(out);
    static Io standard_io{
        std::cin,
        *out,
        *err,
        [](const std::string& name) -> std::optional<std::string> {
          const char* value = std::getenv(name.c_str());
          if (value == nullptr) return std::nullopt;
          return std::string(value);
        },
        isatty(STDOUT_FILENO) != 0,
        isatty(STDERR_FILENO) != 0,
        [] { return writer->error(); },
        [] {
          winsize size{};
          return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<int>(size.ws_col) : 0;
        },
    };
    return standard_io;
  }();
  return io;
}

}  // namespace orvo
