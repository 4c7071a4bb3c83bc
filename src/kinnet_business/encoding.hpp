#pragma once
// How path segments, queries and forms are written on the wire.
#include <string>
#include <string_view>

#include "kinnet_business/json.hpp"

namespace kinnet_business {

// `text` with each byte for which `escaped` holds written as %XX, and each byte that is not part of
// valid UTF-8 too: no text the platform repeats in JSON can hold such a byte as it is.
std::string percent_encode_where(std::string_view text, bool (*escaped)(unsigned char));

// Every byte but the unreserved ones (letters, digits, "-_~", and "." when `keep_dot`) as %XX.
std::string percent_encode(std::string_view text, bool keep_dot);

// A path segment: dots are encoded too, so "." and ".." never act as relative steps.
std::string encode_segment(std::string_view segment);

std::string encode_form_component(std::string_view text);

// key=value&... ; null values are left out (an absent parameter).
std::string encode_params(const Json& params);

// Form and query encoding of one value: text as it is; numbers, booleans, lists and objects as
// their JSON text.
std::string encode_param_value(const Json& value);

}  // namespace kinnet_business
