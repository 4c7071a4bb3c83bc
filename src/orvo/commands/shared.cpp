#include "orvo/commands/shared.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "orvo/api/client.hpp"
#include "orvo/cli.hpp"
#include "orvo/failure.hpp"
#include "orvo/listing.hpp"
#include "orvo/output.hpp"
#include "orvo/text.hpp"
#include "orvo/values.hpp"

namespace orvo::commands {

using kinnet_business::Cursor;
using kinnet_business::Fields;
using kinnet_business::Json;
using kinnet_business::KinnetRequestError;
using kinnet_business::Node;

const char* const NO_AD_ACCOUNT =
    "No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment variable.";

const char* const FIELDS_HELP =
    "Comma-separated fields to request and show, in this order (e.g. name,id,status). Replaces "
    "the default fields and columns.";

namespace {

// A --fields override when it names any field, else the group's own list.
const std::vector<std::string>& or_default(const std::vector<std::string>& override_,
                                           const std::vector<std::string>& fallback) {
  return override_.empty() ? fallback : override_;
}

// An option and its value; a value that would read as an option of its own is joined to its name.
void add_option(CommandWords& words, const std::string& name, const std::string& value) {
  if (value.starts_with('-'))
    words.push_back(name + "=" + value);
  else
    words.insert(words.end(), {name, value});
}

// An id given as an argument, after "--" when it would read as an option; `rest` (options) before
// that mark, where they are still read as options.
void add_id(CommandWords& words, const std::string& id, const CommandWords& rest) {
  if (!id.starts_with('-')) {
    words.push_back(id);
    words.insert(words.end(), rest.begin(), rest.end());
    return;
  }
  words.insert(words.end(), rest.begin(), rest.end());
  words.insert(words.end(), {"--", id});
}

// "orvo", the global options that chose where a change went, "ads", the group and `command`.
CommandWords group_command(const Context& ctx, const std::string& command) {
  CommandWords words = {"orvo"};
  // place_options holds each option and its value in turn.
  for (std::size_t i = 0; i + 1 < ctx.place_options.size(); i += 2)
    add_option(words, ctx.place_options[i], ctx.place_options[i + 1]);
  words.insert(words.end(), {"ads", ctx.group, command});
  return words;
}

// Runs `requests` after get_api(); a failure ends as a failed request, naming `check` (a change's)
// when the platform may have made the change all the same.
void run_requests(const Context& ctx, const std::function<void()>& requests, bool with_user_message,
                  const CommandWords* check) {
  std::string token;
  try {
    token = api::get_api()->settings().access_token;
    requests();
  } catch (const KinnetRequestError& e) {
    fail_request(ctx, with_maybe_made_check(api_error_report(e, with_user_message), e,
                                            check ? shell_command(*check, token) : ""));
  }
}

}  // namespace

std::vector<std::string> parse_fields(const std::optional<std::string>& raw) {
  std::vector<std::string> fields;
  if (!raw) return fields;
  for (const std::string& item : split(*raw, ',')) {
    std::string name = trim(item);
    if (!name.empty()) fields.push_back(std::move(name));
  }
  return fields;
}

std::string require_ad_account(const Context& ctx) {
  if (!ctx.ad_account_id || ctx.ad_account_id->empty()) fail_usage(ctx, NO_AD_ACCOUNT);
  return *ctx.ad_account_id;
}

void run_reads(const Context& ctx, const std::function<void()>& reads, bool with_user_message) {
  run_requests(ctx, reads, with_user_message, nullptr);
}

void run_change(const Context& ctx, const std::function<void()>& change, const CommandWords& check,
                bool with_user_message) {
  run_requests(ctx, change, with_user_message, &check);
}

CommandWords list_command(const Context& ctx, const std::vector<CommandOption>& options,
                          const std::optional<std::string>& parent) {
  CommandWords words = group_command(ctx, "list");
  for (const auto& [name, value] : options) add_option(words, name, value);
  // The whole listing: one of the default ten may not hold a new object, wherever the platform
  // lists it, and then the user would make it a second time.
  const CommandWords whole = {"--limit", "0"};
  if (parent)
    add_id(words, *parent, whole);
  else
    words.insert(words.end(), whole.begin(), whole.end());
  return words;
}

CommandWords get_command(const Context& ctx, const std::string& id) {
  CommandWords words = group_command(ctx, "get");
  add_id(words, id, {});
  return words;
}

void render_whole_listing(const Context& ctx, const WholeListing& read,
                          const std::vector<std::string>& columns, const std::string& narrow_with) {
  Listing listing(ctx.output_format(), columns, narrow_with, ctx.listing_bound);
  run_reads(ctx, [&] {
    // The trees are let go once laid out, before the listing prints.
    const std::vector<Json> records = read(listing.bound());
    listing.read(records);
  });
  listing.print(ctx);
}

// Only what is printed is kept of each page: a tree per record would cost far more.
void render_listing(const Context& ctx, const std::function<Cursor()>& open,
                    const std::vector<std::string>& columns, const char* narrow_with) {
  Listing listing(ctx.output_format(), columns, narrow_with, ctx.listing_bound);
  run_reads(ctx, [&] {
    Cursor cursor = open();
    listing.read(cursor);
  });
  listing.print(ctx);
}

void render_listing(const Context& ctx, const std::optional<std::string>& fields_text,
                    const std::function<Cursor(const Fields&)>& open, const Fields& fields,
                    const std::vector<std::string>& columns) {
  const std::vector<std::string> named = parse_fields(fields_text);
  render_listing(
      ctx, [&] { return open(or_default(named, fields)); }, or_default(named, columns),
      NARROW_WITH_LIMIT_OR_FIELDS);
}

Json read_node(const Context& ctx, Node& node, const Fields& fields) {
  kinnet_business::Warning warning;
  run_reads(ctx, [&] { warning = node.api_get(fields); });
  show_warning(ctx, warning);
  return node.export_all_data();
}

void render_node(const Context& ctx, Node& node, const Fields& fields,
                 const std::vector<std::string>& columns) {
  render(ctx, {read_node(ctx, node, fields)}, ctx.output_format(), columns);
}

void render_node(const Context& ctx, Node& node, const std::optional<std::string>& fields_text,
                 const Fields& fields, const std::vector<std::string>& columns) {
  const std::vector<std::string> named = parse_fields(fields_text);
  render_node(ctx, node, or_default(named, fields), or_default(named, columns));
}

void show_created(const Context& ctx, const Node& created, const kinnet_business::Warning& warning,
                  const std::string& kind, const std::string& name,
                  const std::optional<std::string>& fields) {
  const Json id = created.get("id");
  echo_success(ctx, "Created " + kind + " '" + name +
                        "' (ID: " + kinnet_business::shown_id(text_of(id)) + ")");
  show_warning(ctx, warning);
  const std::vector<std::string> named = parse_fields(fields);
  Json record = created.export_all_data();
  if (!named.empty()) {
    // A node of its own, so the record holds what is read and nothing of the create answer. The
    // object exists now; a failed read-back is still reported, after the line with its id.
    Node fresh(text_of(id));
    record = read_node(ctx, fresh, named);
  }
  render(ctx, {record}, ctx.output_format(), named);
}

void show_warning(const Context& ctx, const kinnet_business::Warning& warning) {
  if (warning) echo_warning(ctx, api_error_report(*warning, false));
}

void update_node(const Context& ctx, Node& node, const Json& params, const std::string& success,
                 const Fields& fields, const std::vector<std::string>& columns,
                 ReadBackFailure on_failure, bool with_user_message) {
  kinnet_business::Warning warning;
  run_change(
      ctx, [&] { warning = node.api_update(params); }, get_command(ctx, node.get_id()),
      with_user_message);
  echo_success(ctx, success);
  show_warning(ctx, warning);
  // The update has gone through; a failed read-back only changes what is shown.
  Json record = params;
  try {
    show_warning(ctx, node.api_get(fields));
    record = node.export_all_data();
  } catch (const KinnetRequestError&) {
    if (on_failure == ReadBackFailure::show_nothing) return;
  }
  render(ctx, {record}, ctx.output_format(), columns);
}

std::string name_or_id(const Node& read) {
  // A name held as null is a name all the same: its text form, None.
  return text_of(read.get("name", read.get_id()));
}

void delete_node(const Context& ctx, Node& node, const std::string& kind, const Fields& fields,
                 const DeleteLabel& label, const std::string& warning, bool force) {
  std::string name;
  kinnet_business::Warning read_warning;
  run_reads(ctx, [&] {
    read_warning = node.api_get(fields);
    name = label(node);
  });
  show_warning(ctx, read_warning);
  const std::string& id = node.get_id();
  if (!force)
    cli::confirm(ctx, "Delete " + kind + " '" + escape_controls(name, false) + "' (" +
                          escape_controls(id, false) + ")?" + warning);
  kinnet_business::Warning beside;
  run_change(
      ctx, [&] { beside = node.api_delete(); }, get_command(ctx, id));
  echo_success(ctx, "Deleted " + kind + " '" + name + "' (" + id + ").");
  show_warning(ctx, beside);
}

std::string read_json_file(const Context& ctx, const std::string& path, const std::string& flag) {
  const auto cannot_read = [&](const std::string& reason) {
    // A line break in the path would make the one-line message two lines.
    fail_usage(ctx,
               flag + ": cannot read file: " + escape_controls(path, false) + " (" + reason + ")");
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
      fail_usage(ctx, flag + ": file too large: " + escape_controls(path, false) + " (more than " +
                          std::to_string(MAX_JSON_FILE_BYTES / (1024 * 1024)) + " MiB)");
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
      fail_usage(ctx, flag + ": file not found: " + escape_controls(path, false));
    text = read_json_file(ctx, path, flag);
  }
  kinnet_business::JsonError error;
  std::optional<Json> parsed = kinnet_business::parse_json(text, error);
  if (parsed) return std::move(*parsed);
  // Valid JSON may still be more than is read.
  if (error.fault == kinnet_business::JsonFault::too_many_values)
    fail_usage(ctx, flag + ": JSON too large (" + error.message + ").");
  fail_usage(ctx, flag + ": invalid JSON (" + error.message + ").");
}

}  // namespace orvo::commands
