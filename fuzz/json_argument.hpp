#pragma once
// Drives a JSON argument reader with any input in each of its forms. A reader takes the option's
// value as typed ("{...}" or "@path") and returns the JSON it read, or reports a usage error
// (status 2) through the context. A target for a new reader is one call to fuzz_json_argument.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "kinnet_business/json.hpp"
#include "orvo/context.hpp"
#include "orvo/status.hpp"
#include "support.hpp"

namespace orvo::fuzz {

using JsonReader = std::function<kinnet_business::Json(const Context&, const std::string& value)>;

// A file of this process's own that the "@path" form reads, removed when the process ends.
inline const std::string& argument_file() {
  struct File {
    std::string path;
    File() {
      // Below $TMPDIR when set: scripts/test gives its run a folder that it removes.
      const char* root = std::getenv("TMPDIR");
      std::string name = root != nullptr && *root != '\0' ? root : "/tmp";
      name += "/orvo-fuzz-argument-XXXXXX";
      const int fd = ::mkstemp(name.data());
      check(fd >= 0, "a temporary file can be made");
      ::close(fd);
      path = name;
    }
    ~File() { ::unlink(path.c_str()); }
  };
  static const File file;
  return file.path;
}

// Reads one value as typed and checks what every reader owes: a value read quietly, or one line
// on stderr with status 2; nothing on stdout.
inline void read_json_argument(const std::string& value, const JsonReader& read) {
  StringIo sio;
  Context ctx;
  ctx.io = &sio.io;
  try {
    read(ctx, value);
    check(sio.err.str().empty(), "a value read says nothing");
  } catch (const Exit& e) {
    check(e.status == Status::usage, "a refused argument is a usage error");
    check(line_count(sio.err.str()) == 1, "a refused argument is one line on stderr");
    check(!has_escape(sio.err.str()), "the message holds no control sequence");
  }
  check(sio.out.str().empty(), "a reader prints nothing on stdout");
}

// The first byte chooses the form: the text itself, "@path" of a file holding the text, "@path" of
// a missing file, "@path" of a folder. The rest is the text.
inline void fuzz_json_argument(const std::uint8_t* data, std::size_t size, const JsonReader& read) {
  if (size < 1) return;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string value;
  switch (data[0] % 4) {
    case 0:
      value = text;
      break;
    case 1: {
      std::FILE* f = std::fopen(argument_file().c_str(), "wb");
      check(f != nullptr, "the argument file can be written");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      value = "@" + argument_file();
      break;
    }
    case 2:
      value = "@" + argument_file() + ".missing";
      break;
    default:
      value = "@/tmp";
      break;
  }
  read_json_argument(value, read);
}

}  // namespace orvo::fuzz
