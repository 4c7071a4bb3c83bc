#include "orvo/failure.hpp"

#include <algorithm>
#include <string_view>

#include "orvo/output.hpp"
#include "orvo/text.hpp"
#include "orvo/values.hpp"

namespace orvo {

namespace {

[[noreturn]] void end_with(const Context& ctx, const std::string& message, Status status) {
  echo_error(ctx, message);
  throw Exit{status};
}

}  // namespace

void fail_usage(const Context& ctx, const std::string& message) {
  end_with(ctx, message, Status::usage);
}

void fail_request(const Context& ctx, const std::string& message) {
  end_with(ctx, message, Status::request_failed);
}

std::string api_error_report(const kinnet_business::KinnetRequestError& e, bool with_user_message,
                             const std::string& prefix) {
  // The platform's texts stay on their own line: a line break in them must not start a line that
  // looks like one of ours.
  std::string message = prefix + " (" + escape_controls(text_of(e.api_error_code()), false) +
                        "): " + escape_controls(e.api_error_message(), false);
  if (!with_user_message) return message;
  const Json& body = e.body();
  if (!body.is_object()) return message;
  auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return message;
  auto user = error->find("error_user_msg");
  if (user == error->end() || user->is_null()) return message;
  const std::string text = text_of(*user);
  // An error without a message of its own is worded by its user's message: not said twice. One
  // that has both says both, even when they read the same.
  auto own = error->find("message");
  const bool worded_by_user = own == error->end() || own->is_null() || text_of(*own).empty();
  if (!text.empty() && !(worded_by_user && text == e.api_error_message()))
    message += "\n" + escape_controls(text, false);
  return message;
}

std::string shell_command(const std::vector<std::string>& words, const std::string& token) {
  std::string line;
  for (const std::string& given : words) {
    const std::string word = kinnet_business::without_token(given, token);
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("_-.:/=@,+").find(c) != std::string_view::npos;
    });
    if (!line.empty()) line += ' ';
    if (plain) {
      line += word;
      continue;
    }
    // Inside single quotes only the quote itself needs a way out.
    line += '\'';
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return escape_controls(line, false);
}

std::string with_maybe_made_check(std::string report, const kinnet_business::KinnetRequestError& e,
                                  const std::string& check) {
  if (!e.may_have_made_change()) return report;
  // A transfer's failure may end in libcurl's words, without a stop.
  if (report.empty() || report.back() != '.') report += '.';
  report += " The platform may have made the change all the same: check";
  if (!check.empty()) report += " with '" + check + "'";
  return report + " before sending it again.";
}

}  // namespace orvo
