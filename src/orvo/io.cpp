#include "orvo/io.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace orvo {

Io& Io::standard() {
  static Io io{
      std::cin,
      std::cout,
      std::cerr,
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      isatty(STDOUT_FILENO) != 0,
      isatty(STDERR_FILENO) != 0,
  };
  return io;
}

}  // namespace orvo
