#include "orvo/commands/shared.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  // The platform's texts stay on their own line: a line break in them must not start a line that
  // looks like one of ours.
  std::string message = "API error (" + escape_controls(text_of(e.api_error_code()), false) +
                        "): " + escape_controls(e.api_error_message(), false);
  if (!with_user_message) return message;
  const Json& body = e.body();
  if (!body.is_object()) return message;
  auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return message;
  auto user = error->find("error_user_msg");
  if (user == error->end() || user->is_null()) return message;
  const std::string text = text_of(*user);
  if (!text.empty()) message += "\n" + escape_controls(text, false);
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
  if (!force)
    cli::confirm(ctx, "Delete " + kind + " '" + escape_controls(name, false) + "' (" +
                          escape_controls(id, false) + ")?" + warning);
  try {
    node->api_delete();
  } catch (const KinnetRequestError& e) {
    fail_api(ctx, e);
  }
  echo_success(ctx, "Deleted " + kind + " '" + name + "' (" + id + ").");
}

std::string read_json_file(const Context& ctx, const std::string& path, const std::string& flag) {
  const auto cannot_read = [&](const std::string& reason) {
    fail(ctx, flag + ": cannot read file: " + path + " (" + reason + ")", 2);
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
    if (static_cast<std::size_t>(n) > MAX_JSON_FILE_BYTES - content.size()) {
      ::close(fd);
      fail(ctx,
           flag + ": file too large: " + path + " (more than " +
               std::to_string(MAX_JSON_FILE_BYTES / (1024 * 1024)) + " MiB)",
           2);
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(content)) cannot_read("not valid UTF-8 text");
  return content;
}

}  // namespace orvo::commands
