/*
 * Turns a platform JSON value into the text the program shows for it.
 */
#include "orvo/values.hpp"

namespace orvo {

std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvo
