#include "orvo/commands/shared.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/listing.hpp"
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

std::string api_error_report(const KinnetRequestError& e, bool with_user_message,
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
  delete_flow(
      ctx, id, make, {"name", "id"},
      [&id](const kinnet_business::Node& read) {
        const Json stored = read.get("name");
        return stored.is_null() ? id : text_of(stored);
      },
      kind, warning, force);
}

void delete_flow(const Context& ctx, const std::string& id,
                 const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
                 const kinnet_business::Fields& fields, const DeleteLabel& label,
                 const std::string& kind, const std::string& warning, bool force) {
  std::unique_ptr<kinnet_business::Node> node;
  std::string name;
  try {
    api::get_api();
    node = make();
    node->api_get(fields);
    name = label(*node);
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

void guarded(const Context& ctx, const std::function<void()>& requests, bool with_user_message) {
  try {
    api::get_api();
    requests();
  } catch (const KinnetRequestError& e) {
    fail_api(ctx, e, with_user_message);
  }
}

void render_listing(const Context& ctx, const std::function<kinnet_business::Cursor()>& open,
                    const std::vector<std::string>& columns) {
  Listing listing(ctx.output_format(), columns);
  guarded(ctx, [&] {
    kinnet_business::Cursor cursor = open();
    listing.read(cursor);
  });
  listing.print(ctx);
}

void render_node(const Context& ctx, kinnet_business::Node& node,
                 const kinnet_business::Fields& fields, const std::vector<std::string>& columns) {
  Json record;
  guarded(ctx, [&] { record = node.api_get(fields).export_all_data(); });
  render(ctx, {record}, ctx.output_format(), columns);
}

Json read_or(kinnet_business::Node& node, const kinnet_business::Fields& fields,
             const Json& fallback) {
  try {
    return node.api_get(fields).export_all_data();
  } catch (const KinnetRequestError&) {
    return fallback;
  }
}

void get_flow(const Context& ctx,
              const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
              const std::optional<std::string>& fields_text, const std::vector<std::string>& fields,
              const std::vector<std::string>& columns) {
  const std::vector<std::string> override_fields = parse_fields(fields_text);
  Json record;
  guarded(ctx,
          [&] { record = make()->api_get(or_default(override_fields, fields)).export_all_data(); });
  render(ctx, {record}, ctx.output_format(), or_default(override_fields, columns));
}

void show_created(
    const Context& ctx, Json created, const std::string& kind, const std::string& name,
    const std::optional<std::string>& fields,
    const std::function<std::unique_ptr<kinnet_business::Node>(const std::string&)>& make) {
  const Json id = created.contains("id") ? created.at("id") : Json();
  echo_success(ctx, "Created " + kind + " '" + name + "' (ID: " + text_of(id) + ")");
  const std::vector<std::string> override_fields = parse_fields(fields);
  if (!override_fields.empty()) {
    // The object exists now; a failed read-back is still reported, after the line with its id.
    try {
      std::unique_ptr<kinnet_business::Node> node = make(text_of(id));
      node->api_get(override_fields);
      created = node->export_all_data();
    } catch (const KinnetRequestError& e) {
      fail_api(ctx, e);
    }
  }
  render(ctx, {created}, ctx.output_format(), override_fields);
}

void update_flow(const Context& ctx, const std::string& id,
                 const std::function<std::unique_ptr<kinnet_business::Node>()>& make,
                 const Json& params, const std::string& kind,
                 const std::vector<std::string>& fields, const std::vector<std::string>& columns) {
  std::unique_ptr<kinnet_business::Node> node;
  guarded(ctx, [&] {
    node = make();
    node->api_update(params);
  });
  echo_success(ctx, "Updated " + kind + " " + id + ".");
  // The update has gone through; a failed read-back only means there is nothing to show.
  try {
    node->api_get(fields);
  } catch (const KinnetRequestError&) {
    return;
  }
  render(ctx, {node->export_all_data()}, ctx.output_format(), columns);
}

std::string read_json_file(const Context& ctx, const std::string& path, const std::string& flag) {
  const auto cannot_read = [&](const std::string& reason) {
    // A line break in the path would make the one-line message two lines.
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
    if (static_cast<std::size_t>(n) > MAX_JSON_FILE_BYTES - content.size()) {
      ::close(fd);
      fail(ctx,
           flag + ": file too large: " + escape_controls(path, false) + " (more than " +
               std::to_string(MAX_JSON_FILE_BYTES / (1024 * 1024)) + " MiB)",
           2);
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(content)) cannot_read("not valid UTF-8 text");
  return content;
}

Json load_json_arg(const Context& ctx, const std::string& value, const std::string& flag) {
  std::string text = value;
  if (!value.empty() && value.front() == '@') {
    const std::string path = value.substr(1);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
      fail(ctx, flag + ": file not found: " + escape_controls(path, false), 2);
    text = read_json_file(ctx, path, flag);
  }
  std::string error;
  std::optional<Json> parsed = kinnet_business::parse_json(text, error);
  if (!parsed) fail(ctx, flag + ": invalid JSON (" + error + ").", 2);
  return std::move(*parsed);
}

}  // namespace orvo::commands
