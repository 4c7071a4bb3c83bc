/*
 * Encodes text for the request line and bodies: percent_encode_where escapes bytes one at a time,
 * chosen by a predicate, and also escapes any byte outside a valid UTF-8 sequence. The segment and
 * form encoders call it with a fixed unreserved set. encode_params builds key=value&... from a
 * JSON object, turning each value into text first.
 */
#include "kinnet_business/encoding.hpp"

namespace kinnet_business {

namespace {

bool is_unreserved(unsigned char c, bool keep_dot) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '~' || (keep_dot && c == '.');
}

}  // namespace

std::string percent_encode_where(std::string_view text, bool (*escaped)(unsigned char)) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes left of the valid UTF-8 sequence being copied.
  std::size_t in_sequence = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Only a byte outside a sequence starts one; utf8_length giving 0 leaves the lead byte
    // invalid, so it is escaped. "é" (C3 A9) gets 2, and both bytes count as valid.
    if (in_sequence == 0 && c >= 0x80)
      in_sequence = utf8_length(text.data() + i, text.data() + text.size());
    const bool valid = c < 0x80 || in_sequence > 0;
    if (in_sequence > 0) --in_sequence;
    if (valid && !escaped(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

std::string percent_encode(std::string_view text, bool keep_dot) {
  // Two captureless lambdas, since only those convert to the function pointer; keep_dot cannot be
  // captured.
  return keep_dot
             ? percent_encode_where(text, [](unsigned char c) { return !is_unreserved(c, true); })
             : percent_encode_where(text, [](unsigned char c) { return !is_unreserved(c, false); });
}

std::string encode_segment(std::string_view segment) {
  return percent_encode(segment, false);
}

std::string encode_form_component(std::string_view text) {
  return percent_encode(text, true);
}

std::string encode_params(const Json& params) {
  std::string out;
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) {
    if (value.is_null()) continue;
    std::string text;
    // A "fields" list becomes one comma-joined value: ["id","name"] gives fields=id%2Cname once
    // the comma is form-encoded.
    if (key == "fields" && value.is_array()) {
      for (const auto& f : value) {
        if (!text.empty()) text += ',';
        text += encode_param_value(f);
      }
    } else {
      text = encode_param_value(value);
    }
    if (!out.empty()) out += '&';
    out += encode_form_component(key);
    out += '=';
    out += encode_form_component(text);
  }
  return out;
}

std::string encode_param_value(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Other values are compact JSON, with bad UTF-8 replaced rather than thrown.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kinnet_business
