#include "orvo/commands/shared.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"

namespace orvo::commands {

using kinnet_business::Json;
using kinnet_business::KinnetRequestError;

const char* const NO_AD_ACCOUNT =
    "No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment variable.";

void fail(const Context& ctx, const std::string& message, int status) {
  echo_error(ctx, message);
  throw Exit{status};
}

std::string api_error_report(const KinnetRequestError& e, bool with_user_message) {
  std::string message = "API error (" + text_of(e.api_error_code()) + "): " + e.api_error_message();
  if (!with_user_message) return message;
  const Json& body = e.body();
  if (!body.is_object()) return message;
  auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return message;
  auto user = error->find("error_user_msg");
  if (user == error->end() || user->is_null()) return message;
  const std::string text = text_of(*user);
  if (!text.empty()) message += "\n" + text;
  return message;
}

void fail_api(const Context& ctx, const KinnetRequestError& e, bool with_user_message) {
  fail(ctx, api_error_report(e, with_user_message), 4);
}

std::string require_ad_account(const Context& ctx) {
  if (!ctx.ad_account_id || ctx.ad_account_id->empty()) fail(ctx, NO_AD_ACCOUNT, 2);
  return *ctx.ad_account_id;
}

void delete_flow(const Context& ctx, const std::string& id,
                 const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
                 const std::string& kind, const std::string& warning, bool force) {
  std::unique_ptr<kinnet_business::Node> node;
  std::string name;
  try {
    api::get_api();
    node = make();
    node->api_get({"name", "id"});
    const Json stored = node->get("name");
    name = stored.is_null() ? id : text_of(stored);
  } catch (const KinnetRequestError& e) {
    fail_api(ctx, e);
  }
  if (!force) cli::confirm(ctx, "Delete " + kind + " '" + name + "' (" + id + ")?" + warning);
  try {
    node->api_delete();
  } catch (const KinnetRequestError& e) {
    fail_api(ctx, e);
  }
  echo_success(ctx, "Deleted " + kind + " '" + name + "' (" + id + ").");
}

// "@path" reads the file; anything else is the JSON text itself. Any JSON value is returned.
Json load_json_arg(const Context& ctx, const std::string& value, const std::string& flag) {
  std::string text = value;
  if (!value.empty() && value.front() == '@') {
    const std::string path = value.substr(1);
    std::error_code ec;
    // A line break in the path would make the one-line message two lines.
    if (!std::filesystem::exists(path, ec))
      fail(ctx, flag + ": file not found: " + escape_controls(path, false), 2);
    text = read_text_file(ctx, path, flag);
  }
  std::string error;
  std::optional<Json> parsed = kinnet_business::parse_json(text, error);
  if (!parsed) fail(ctx, flag + ": invalid JSON (" + error + ").", 2);
  return std::move(*parsed);
}

std::string read_text_file(const Context& ctx, const std::string& path, const std::string& flag) {
  const auto cannot_read = [&](const std::string& reason) {
    fail(ctx, flag + ": cannot read file: " + escape_controls(path, false) + " (" + reason + ")",
         2);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) cannot_read(std::generic_category().message(errno));
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      cannot_read(std::generic_category().message(err));
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(content)) cannot_read("not valid UTF-8 text");
  return content;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t MIN_FOR_LEN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace orvo::commands
