#include "orvo/commands/shared.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orvo/failure.hpp"
#include "support.hpp"

namespace {

using kinnet_business::Json;
using kinnet_business::KinnetRequestError;
using orvo::testing::Result;
using orvo::testing::TempDir;

TEST(SharedApiErrorReport, UserMessageLineOnlyWhenAskedForAndPresent) {
  const Json with_user = {{"error",
                           {{"message", "Invalid parameter"},
                            {"code", 100},
                            {"error_user_msg", "The budget is too low."}}}};
  const Json empty_user = {{"error", {{"message", "Invalid parameter"}, {"error_user_msg", ""}}}};
  const Json same_text = {
      {"error", {{"message", "Invalid parameter"}, {"error_user_msg", "Invalid parameter"}}}};
  const Json user_only = {{"error", {{"error_user_msg", "Invalid parameter"}}}};
  struct Case {
    Json code;
    Json body;
    bool with_user_message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {100, with_user, true, "API error (100): Invalid parameter\nThe budget is too low."},
      {100, with_user, false, "API error (100): Invalid parameter"},
      {100, empty_user, true, "API error (100): Invalid parameter"},
      // Both given, and the same: both said, as the platform sent them.
      {100, same_text, true, "API error (100): Invalid parameter\nInvalid parameter"},
      // No message of its own: the user's message is already the message.
      {100, user_only, true, "API error (100): Invalid parameter"},
      {100, nullptr, true, "API error (100): Invalid parameter"},
      {100, Json{{"error", "not an object"}}, true, "API error (100): Invalid parameter"},
      {nullptr, nullptr, true, "API error (None): Invalid parameter"},
  };
  for (const auto& c : cases) {
    KinnetRequestError e("Invalid parameter", c.code, c.body);
    EXPECT_EQ(orvo::api_error_report(e, c.with_user_message), c.expected) << c.body.dump();
  }
}

// Each word of the line comes back from a POSIX shell as the word it was, whatever it holds:
// nothing vanishes, expands or runs. The shell judges it, in a folder holding files that a glob
// would match, with a HOME of its own; the token comes back masked and a line break as its escape,
// so that the line stays one line.
TEST(SharedShellCommand, AShellSplitsTheLineBackIntoTheWordsGiven) {
  const std::string token = "tok-secret-12345";
  struct Case {
    std::string word;
    std::string back;  // what the shell gives back
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"*", "*"},
      {"?", "?"},
      {"[x]", "[x]"},
      {"*.txt", "*.txt"},
      {"$HOME", "$HOME"},
      {"${HOME}/x", "${HOME}/x"},
      {"~", "~"},
      {"~x", "~x"},
      {"~root", "~root"},
      {"it's", "it's"},
      {"''", "''"},
      {"say \"hi\"", "say \"hi\""},
      {"a\nb", "a\\nb"},
      {"a\\b", "a\\b"},
      {token, "***"},
      {"Bearer " + token, "Bearer ***"},
      {"a b", "a b"},
      {"a;echo injected", "a;echo injected"},
      {"$(echo injected)", "$(echo injected)"},
      {"`echo injected`", "`echo injected`"},
      {"#x", "#x"},
      {"a|b&c>d", "a|b&c>d"},
      {"-x", "-x"},
      {"--name=-5", "--name=-5"},
  };
  TempDir dir;
  dir.write("x", "");
  dir.write("a.txt", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.word));
    const std::string line = orvo::shell_command({"printf", "[%s]\\n", c.word, "end"}, token);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    const Result r = orvo::testing::run_binary(
        "/bin/sh", {"-c", "cd \"$DIR\" && " + line},
        {{"DIR", dir.path()}, {"HOME", dir.path() + "/home"}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[" + c.back + "]\n[end]\n") << line;
    EXPECT_EQ(r.err, "") << line;
  }
  // Words that need no quotes are left bare.
  for (const std::string word : {"abc", "act_1", "-x", "--limit", "a-b.c:d/e=f@g,h+i", "0"})
    EXPECT_EQ(orvo::shell_command({"orvo", word}, token), "orvo " + word);
}

}  // namespace

namespace {

using orvo::testing::lost_answer_sentence;
using orvo::testing::Orvo;
using orvo::testing::Result;

TEST(SharedDeleteFlow, ANameFromThePlatformIsShownWithItsControlCharactersEscaped) {
  sim::Simulator s;
  s.add("Campaign", {{"id", "c1"}, {"name", "Red\x1b[31m"}}, "act_1", "campaigns");
  Orvo orvo(s);
  Result r = orvo.run({"ads", "campaign", "delete", "c1"}, "y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Delete campaign 'Red\\x1b[31m' (c1)? This will also delete its ad sets and ads. "
            "[y/N]: Deleted campaign 'Red\\x1b[31m' (c1).\n");
  EXPECT_FALSE(s.node("c1").has_value());
}

// The request carried out as usual, then answered `status` with exactly `body` (none by default).
sim::Fault empty_answer(const std::string& method, const std::string& path, int status,
                        const std::string& body = "") {
  return orvo::testing::raw_answer(method, path, status, body, true);
}

struct EmptyAnswer {
  int status;
  std::string body;
};
const EmptyAnswer EMPTY_ANSWERS[] = {{204, ""}, {200, ""}};

// The groups that update and delete, with what each says when it has.
struct ChangeGroup {
  std::string name;  // on the command line
  std::string type;  // in the store
  std::string id;
  std::string updated;
  std::string deleted;
};
const std::vector<ChangeGroup>& change_groups() {
  static const std::vector<ChangeGroup> groups = {
      {"campaign", "Campaign", "c1", "Updated campaign c1.", "Deleted campaign 'Old' (c1)."},
      {"tranche", "Tranche", "t1", "Updated ad set t1.", "Deleted ad set 'Old' (t1)."},
      {"creative", "AdCreative", "cr1", "Updated creative 'cr1'.", "Deleted creative 'Old' (cr1)."},
      {"ad", "Ad", "a1", "Updated ad a1.", "Deleted ad 'Old' (a1)."},
      {"catalog-entry", "CatalogEntry", "p1", "Updated product item 'p1'.",
       "Deleted product item 'Old' (p1)."},
      {"catalog-source", "CatalogSource", "f1", "Updated product feed 'f1'.",
       "Deleted product feed 'Old' (f1)."},
      {"catalog-slice", "CatalogSlice", "s1", "Updated product set 's1'.",
       "Deleted product set 'Old' (s1)."},
  };
  return groups;
}

// An update or a delete answered with no body has been done: every group says so as usual.
TEST(SharedChangeFlows, AnUpdateOrADeleteAnsweredWithNoBodyIsDone) {
  for (const ChangeGroup& g : change_groups()) {
    for (const EmptyAnswer& answer : EMPTY_ANSWERS) {
      SCOPED_TRACE(g.name + " answered " + std::to_string(answer.status));
      sim::Simulator s;
      s.add("Ledger", {{"id", "act_1"}});
      s.add(g.type, {{"id", g.id}, {"name", "Old"}});
      Orvo orvo(s);
      orvo.env["AD_ACCOUNT_ID"] = "act_1";

      s.fault(empty_answer("POST", g.id, answer.status));
      Result r = orvo.run({"ads", g.name, "update", g.id, "--name", "Renamed"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, g.updated + "\n");
      // read back as after any update
      EXPECT_NE(r.out.find("Renamed"), std::string::npos) << r.out;
      EXPECT_EQ((*s.node(g.id))["name"], "Renamed");

      s.add(g.type, {{"id", g.id}, {"name", "Old"}});
      s.fault(empty_answer("DELETE", g.id, answer.status));
      r = orvo.run({"ads", g.name, "delete", g.id, "--force"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, g.deleted + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(s.node(g.id).has_value());
    }
  }
}

// {"success": false} under 2xx says the change was not made: every group reports it, status 4,
// with nothing read back or printed. {"success": true} and other objects are done, as before.
TEST(SharedChangeFlows, AnUpdateOrADeleteAnsweredSuccessFalseIsAFailure) {
  const std::string refused =
      "Error: API error (None): The platform did not make the change: its answer says "
      "\"success\": false.\n";
  struct Answer {
    std::string body;
    bool made;
  };
  const std::vector<Answer> answers = {
      {R"({"success": false})", false},
      {R"({"success": false, "id": "x"})", false},
      // a repeated key takes its later value, as everywhere
      {R"({"success": true, "success": false})", false},
      {R"({"success": true})", true},
      {R"({"id": "x"})", true},
      {R"({"result": {"success": false}})", true},
  };
  for (const ChangeGroup& g : change_groups()) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(g.name + " answered " + answer.body);
      sim::Simulator s;
      s.add("Ledger", {{"id", "act_1"}});
      s.add(g.type, {{"id", g.id}, {"name", "Old"}});
      Orvo orvo(s);
      orvo.env["AD_ACCOUNT_ID"] = "act_1";

      sim::Fault update = empty_answer("POST", g.id, 200, answer.body);
      update.carried_out = answer.made;
      s.fault(update);
      Result r = orvo.run({"ads", g.name, "update", g.id, "--name", "Renamed"});
      if (answer.made) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, g.updated + "\n");
        EXPECT_NE(r.out.find("Renamed"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, refused);
        EXPECT_EQ(r.out, "");
        // no read-back
        EXPECT_EQ(s.requests().back().method, "POST");
      }

      s.add(g.type, {{"id", g.id}, {"name", "Old"}});
      sim::Fault removal = empty_answer("DELETE", g.id, 200, answer.body);
      removal.carried_out = answer.made;
      s.fault(removal);
      r = orvo.run({"ads", g.name, "delete", g.id, "--force"});
      EXPECT_EQ(r.status, answer.made ? 0 : 4);
      EXPECT_EQ(r.err, answer.made ? g.deleted + "\n" : refused);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(s.requests().back().method, "DELETE");
      EXPECT_EQ(s.node(g.id).has_value(), !answer.made);
    }
  }
}

// A lost answer to a change names the command that shows it, carrying what chose where the change
// went (the global options given, the parent, the catalog), each word quoted for a POSIX
// shell: run as printed, through a shell, against the same platform, it shows the object, and
// nothing in an id runs. The token in an id is masked as in every report.
TEST(SharedChangeFlows, TheCommandNamedAfterALostAnswerShowsTheChange) {
  const std::string campaign = "5' ; echo injected '";
  const std::string tranche = "t 1;\"z";
  const std::string creative = "cr 1";
  const std::string entry = "p'1";
  const std::string source = "f;1";
  const std::string slice = "s 1'\"";
  const std::string entry_catalog = "9;echo injected";
  const std::string source_catalog = "9 9";
  const std::string slice_catalog = "a b\"c";
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_9"}});
  s.add("Ledger", {{"id", "act_2"}});
  // More than a listing's default of ten, each before what is made: the new one comes last.
  for (int i = 1; i <= 12; ++i) {
    s.add("Campaign", {{"name", orvo::testing::numbered("Old ", i)}}, "act_9", "campaigns");
    s.add("AdCreative", {{"name", orvo::testing::numbered("Old ", i)}}, "act_9", "adcreatives");
  }
  s.add("Campaign", {{"id", campaign}, {"name", "C"}}, "act_9", "campaigns");
  for (int i = 1; i <= 12; ++i)
    s.add("Tranche", {{"name", orvo::testing::numbered("Old ", i)}, {"campaign_id", campaign}},
          "act_9", "adsets");
  s.add("Tranche", {{"id", tranche}, {"name", "T"}, {"campaign_id", campaign}}, "act_9", "adsets");
  s.add("AdCreative", {{"id", creative}, {"name", "CR"}}, "act_9", "adcreatives");
  s.add("Ad", {{"id", "a;1"}, {"name", "A"}, {"tranche_id", tranche}}, "act_9", "ads");
  for (const std::string& catalog : {entry_catalog, source_catalog, slice_catalog})
    s.add("ProductCatalog", {{"id", catalog}, {"name", "Cat"}});
  s.add("CatalogEntry", {{"id", entry}, {"name", "P"}, {"retailer_id", "sku"}}, entry_catalog,
        "products");
  s.add("CatalogSource", {{"id", source}, {"name", "F"}}, source_catalog, "catalog_sources");
  s.add("CatalogSlice", {{"id", slice}, {"name", "S"}}, slice_catalog, "catalog_slices");
  // Ids and values that start as an option does.
  s.add("Campaign", {{"id", "-c"}, {"name", "Dash"}}, "act_9", "campaigns");
  s.add("ProductCatalog", {{"id", "-9"}, {"name", "Dash"}});

  struct Row {
    std::vector<std::string> args;
    std::string method;
    std::string path;  // of the change's request
    std::string type;  // of the object the named command must show
    std::string id;    // its id; empty: the one named "New" that the change made
    std::string check;
  };
  const auto with_account = [](const std::vector<std::string>& args) {
    return orvo::testing::concat({"--ad-account-id", "act_9", "ads"}, args);
  };
  const std::vector<Row> rows = {
      {with_account({"campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"}),
       "POST", "act_9/campaigns", "Campaign", "",
       "orvo --ad-account-id act_9 ads campaign list --limit 0"},
      {with_account({"tranche", "create", campaign, "--name", "New", "--optimization-goal", "REACH",
                     "--billing-event", "IMPRESSIONS"}),
       "POST", "act_9/adsets", "Tranche", "",
       R"(orvo --ad-account-id act_9 ads tranche list '5'\'' ; echo injected '\''' --limit 0)"},
      {with_account({"ad", "create", tranche, "--name", "New", "--creative-id", creative}), "POST",
       "act_9/ads", "Ad", "", R"(orvo --ad-account-id act_9 ads ad list 't 1;"z' --limit 0)"},
      {with_account({"creative", "create", "--name", "New", "--object-story-id", "1_2"}), "POST",
       "act_9/adcreatives", "AdCreative", "",
       "orvo --ad-account-id act_9 ads creative list --limit 0"},
      {{"ads", "catalog-entry", "create", "--catalog-id", entry_catalog, "--retailer-id", "sku_n",
        "--name", "New", "--url", "https://shop.example/p", "--image-url",
        "https://shop.example/p.png", "--price", "999", "--currency", "USD"},
       "POST",
       entry_catalog + "/products",
       "CatalogEntry",
       "",
       "orvo ads catalog-entry list --catalog-id '9;echo injected' --limit 0"},
      {{"ads", "catalog-source", "create", "--catalog-id", source_catalog, "--name", "New"},
       "POST",
       source_catalog + "/catalog_sources",
       "CatalogSource",
       "",
       "orvo ads catalog-source list --catalog-id '9 9' --limit 0"},
      {{"ads", "catalog-slice", "create", "--catalog-id", slice_catalog, "--name", "New"},
       "POST",
       slice_catalog + "/catalog_slices",
       "CatalogSlice",
       "",
       R"(orvo ads catalog-slice list --catalog-id 'a b"c' --limit 0)"},
      {{"ads", "campaign", "update", campaign, "--name", "Renamed"},
       "POST",
       campaign,
       "Campaign",
       campaign,
       R"(orvo ads campaign get '5'\'' ; echo injected '\''')"},
      {with_account({"tranche", "update", tranche, "--name", "Renamed"}), "POST", tranche,
       "Tranche", tranche, R"(orvo --ad-account-id act_9 ads tranche get 't 1;"z')"},
      {{"ads", "ad", "update", "a;1", "--name", "Renamed"},
       "POST",
       "a;1",
       "Ad",
       "a;1",
       "orvo ads ad get 'a;1'"},
      {{"ads", "creative", "update", creative, "--name", "Renamed"},
       "POST",
       creative,
       "AdCreative",
       creative,
       "orvo ads creative get 'cr 1'"},
      {{"ads", "catalog-entry", "update", entry, "--name", "Renamed"},
       "POST",
       entry,
       "CatalogEntry",
       entry,
       R"(orvo ads catalog-entry get 'p'\''1')"},
      {{"--business-id", "b 1", "ads", "catalog-source", "update", source, "--name", "Renamed"},
       "POST",
       source,
       "CatalogSource",
       source,
       "orvo --business-id 'b 1' ads catalog-source get 'f;1'"},
      {{"ads", "catalog-slice", "update", slice, "--name", "Renamed"},
       "POST",
       slice,
       "CatalogSlice",
       slice,
       R"(orvo ads catalog-slice get 's 1'\''"')"},
      {{"--business-id", "-b", "ads", "campaign", "update", "--name", "Renamed", "--", "-c"},
       "POST",
       "-c",
       "Campaign",
       "-c",
       "orvo --business-id=-b ads campaign get -- -c"},
      {with_account({"tranche", "create", "--name", "New", "--optimization-goal", "REACH",
                     "--billing-event", "IMPRESSIONS", "--", "-c"}),
       "POST", "act_9/adsets", "Tranche", "",
       "orvo --ad-account-id act_9 ads tranche list --limit 0 -- -c"},
      {{"ads", "catalog-source", "create", "--catalog-id=-9", "--name", "New"},
       "POST",
       "-9/catalog_sources",
       "CatalogSource",
       "",
       "orvo ads catalog-source list --catalog-id=-9 --limit 0"},
      // A delete that the platform did not carry out: the object is still there to be shown.
      {{"ads", "campaign", "delete", campaign, "--force"},
       "DELETE",
       campaign,
       "Campaign",
       campaign,
       R"(orvo ads campaign get '5'\'' ; echo injected '\''')"},
      {with_account({"ad", "delete", "a;1", "--force"}), "DELETE", "a;1", "Ad", "a;1",
       "orvo --ad-account-id act_9 ads ad get 'a;1'"},
      {{"ads", "tranche", "delete", tranche, "--force"},
       "DELETE",
       tranche,
       "Tranche",
       tranche,
       R"(orvo ads tranche get 't 1;"z')"},
      {{"ads", "creative", "delete", creative, "--force"},
       "DELETE",
       creative,
       "AdCreative",
       creative,
       "orvo ads creative get 'cr 1'"},
      {{"ads", "catalog-entry", "delete", entry, "--force"},
       "DELETE",
       entry,
       "CatalogEntry",
       entry,
       R"(orvo ads catalog-entry get 'p'\''1')"},
      {{"ads", "catalog-source", "delete", source, "--force"},
       "DELETE",
       source,
       "CatalogSource",
       source,
       "orvo ads catalog-source get 'f;1'"},
      {{"ads", "catalog-slice", "delete", slice, "--force"},
       "DELETE",
       slice,
       "CatalogSlice",
       slice,
       R"(orvo ads catalog-slice get 's 1'\''"')"},
  };
  orvo::testing::TempDir home;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    sim::Fault lost;
    lost.method = row.method;
    lost.path = row.path;
    lost.kind = sim::FaultKind::drop;
    lost.carried_out = row.method != "DELETE";
    s.fault(lost);
    Orvo orvo(s);
    // Another account where the option gave one: a command without the option looks there.
    orvo.env["AD_ACCOUNT_ID"] = "act_2";
    const Result r = orvo.run(row.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    // One line: the failure's report, then the sentence that names the command.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("Error: API error (None): ", 0), 0u) << r.err;
    ASSERT_TRUE(r.err.ends_with(". " + lost_answer_sentence(row.check) + "\n")) << r.err;
    const std::string& check = row.check;

    // What the row made: the last of its type by that name.
    std::string id = row.id;
    if (id.empty())
      for (const sim::Json& node : s.nodes_of(row.type))
        if (node.value("name", "") == "New") id = node["id"].get<std::string>();
    ASSERT_FALSE(id.empty());
    const Result shown =
        orvo::testing::run_binary("/bin/sh", {"-c", "orvo() { \"$ORVO\" \"$@\"; }\n" + check},
                                  {{"ORVO", ORVO_BINARY},
                                   {"ORVO_ACCESS_TOKEN", "test-token"},
                                   {"ORVO_API_URL", s.base_url()},
                                   {"AD_ACCOUNT_ID", "act_2"},
                                   {"HOME", home.path()}});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_NE(shown.out.find(id), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("injected\n"), std::string::npos) << shown.out;
  }

  // The token, wherever it stands in an id, is masked in the command named.
  s.add("Campaign", {{"id", "x test-token"}, {"name", "C"}}, "act_9", "campaigns");
  sim::Fault lost;
  lost.method = "POST";
  lost.path = "x test-token";
  lost.kind = sim::FaultKind::drop;
  lost.carried_out = true;
  s.fault(lost);
  Orvo orvo(s);
  const Result r = orvo.run({"ads", "campaign", "update", "x test-token", "--name", "Renamed"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err.find("test-token"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(" " + lost_answer_sentence("orvo ads campaign get 'x ***'") + "\n"))
      << r.err;
}

// A name held as null is a name: every group shows its text form, None, in the question and the
// success line; only an absent name gives way to the id. A product item shows its retailer id when
// its name is empty in any way.
TEST(SharedDeleteFlow, ANameHeldAsNullIsShownAsNone) {
  struct Case {
    std::string group;
    std::string type;
    sim::Json fields;
    std::string kind;
    std::string label;
    std::string warning;
  };
  const sim::Json null_name = {{"id", "x1"}, {"name", nullptr}};
  const sim::Json no_name = {{"id", "x1"}};
  const std::vector<Case> cases = {
      {"campaign", "Campaign", null_name, "campaign", "None",
       " This will also delete its ad sets and ads."},
      {"tranche", "Tranche", null_name, "ad set", "None", " This will also delete its ads."},
      {"ad", "Ad", null_name, "ad", "None", ""},
      {"creative", "AdCreative", null_name, "creative", "None", ""},
      {"catalog-source", "CatalogSource", null_name, "product feed", "None", ""},
      {"catalog-slice", "CatalogSlice", null_name, "product set", "None", ""},
      {"catalog-entry",
       "CatalogEntry",
       {{"id", "x1"}, {"name", nullptr}, {"retailer_id", "sku_1"}},
       "product item",
       "sku_1",
       ""},
      {"catalog-entry",
       "CatalogEntry",
       {{"id", "x1"}, {"name", nullptr}, {"retailer_id", nullptr}},
       "product item",
       "x1",
       ""},
      {"campaign", "Campaign", no_name, "campaign", "x1",
       " This will also delete its ad sets and ads."},
      {"creative", "AdCreative", no_name, "creative", "x1", ""},
      {"catalog-source", "CatalogSource", no_name, "product feed", "x1", ""},
      {"catalog-slice", "CatalogSlice", no_name, "product set", "x1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group + " " + c.fields.dump());
    sim::Simulator s;
    s.add(c.type, c.fields);
    Orvo orvo(s);
    const Result r = orvo.run({"ads", c.group, "delete", "x1"}, "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Delete " + c.kind + " '" + c.label + "' (x1)?" + c.warning +
                         " [y/N]: Deleted " + c.kind + " '" + c.label + "' (x1).\n");
    EXPECT_FALSE(s.node("x1").has_value());
  }
}

// The record read back after an update may come with the platform's error beside it: every group
// shows it as a warning, after the success line, and the record all the same.
TEST(SharedChangeFlows, TheReadBackOfAnUpdateShowsTheWarningBesideIt) {
  for (const ChangeGroup& g : change_groups()) {
    SCOPED_TRACE(g.name);
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_1"}});
    s.add(g.type, {{"id", g.id}, {"name", "Old"}});
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.fault(empty_answer("POST", g.id, 200, R"({"success": true})"));
    // A creative is read before it is changed.
    s.answer_next(
        "GET", g.id,
        {{"id", g.id}, {"name", "Renamed"}, {"error", {{"message", "read-warn"}, {"code", 7}}}},
        200, g.name == "creative" ? 1 : 0);
    const Result r = orvo.run({"ads", g.name, "update", g.id, "--name", "Renamed"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, g.updated + "\nWarning: API error (7): read-warn\n");
    EXPECT_NE(r.out.find("Renamed"), std::string::npos) << r.out;
  }
}

// Only a body of no bytes at all says "done": blank text is a body that is not JSON. And what must
// hand something back (a read, a create's id, an upload's hash) fails without a body.
TEST(SharedChangeFlows, AnAnswerWithNoBodyIsStillAFailureWhereSomethingMustComeBack) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("a.jpg", "image");
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    std::string progress;  // the line before the error, if any
  };
  const std::vector<Case> cases = {
      {{"ads", "campaign", "get", "c1"}, "GET", "c1", ""},
      {{"ads", "campaign", "list"}, "GET", "act_1/campaigns", ""},
      {{"ads", "campaign", "create", "--name", "New", "--objective", "OUTCOME_SALES"},
       "POST",
       "act_1/campaigns",
       ""},
      {{"ads", "creative", "create", "--name", "New", "--object-story-id", "1_2"},
       "POST",
       "act_1/adcreatives",
       ""},
      {{"ads", "creative", "create", "--name", "New", "--page-id", "P", "--image", image},
       "POST",
       "act_1/adimages",
       "Uploading image a.jpg..."},
  };
  std::vector<std::pair<Case, EmptyAnswer>> runs;
  for (const Case& c : cases)
    for (const EmptyAnswer& answer : EMPTY_ANSWERS) runs.emplace_back(c, answer);
  for (const char* blank : {" ", "\r\n"}) {
    runs.push_back({{{"ads", "campaign", "update", "c1", "--name", "Renamed"}, "POST", "c1", ""},
                    {200, blank}});
    runs.push_back(
        {{{"ads", "campaign", "delete", "c1", "--force"}, "DELETE", "c1", ""}, {200, blank}});
  }
  for (const auto& [c, answer] : runs) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " answered " + std::to_string(answer.status) +
                 " " + ::testing::PrintToString(answer.body));
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_1"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Old"}}, "act_1", "campaigns");
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.fault(empty_answer(c.method, c.path, answer.status, answer.body));
    const Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> err = orvo::testing::lines_of(r.err);
    if (!c.progress.empty()) {
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.front(), c.progress);
      err.erase(err.begin());
    }
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(err[0].find("not complete JSON"), std::string::npos) << r.err;
    // nothing follows: no read-back, no creative made after the upload
    const auto sent = s.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method + " " + sent.back().path, c.method + " " + c.path);
  }
}

// An answer whose top level is the platform's error shape is that error under a success status
// too, for every command and on every path that reads one: the usual report, status 4, nothing
// printed and nothing sent after it.
TEST(SharedErrorAnswers, AnErrorAnsweredWithSuccessIsThatErrorForEveryCommand) {
  orvo::testing::TempDir dir;
  const std::string image = dir.write("a.jpg", "image");
  const std::string created = "120000000000001";
  struct Case {
    std::vector<std::string> args;
    std::string method;
    std::string path;
    int skip;
    std::string err;
  };
  const std::string report = "Error: API error (100): Unsupported get request\n";
  const std::vector<std::string> create = {"ads", "campaign",    "create",       "--name",
                                           "New", "--objective", "OUTCOME_SALES"};
  const std::vector<Case> cases = {
      {{"ads", "campaign", "get", "c1"}, "GET", "c1", 0, report},
      {{"ads", "campaign", "list"}, "GET", "act_1/campaigns", 0, report},
      {{"ads", "campaign", "list"}, "GET", "act_1/campaigns", 1, report},
      {{"--output", "json", "ads", "campaign", "list"}, "GET", "act_1/campaigns", 1, report},
      {{"ads", "guidance", "list"}, "GET", "act_1/recommendations", 0, report},
      {create, "POST", "act_1/campaigns", 0, report},
      {orvo::testing::concat(create, {"--fields", "name"}), "GET", created, 0,
       "Created campaign 'New' (ID: " + created + ")\n" + report},
      {{"ads", "campaign", "update", "c1", "--name", "Renamed"}, "POST", "c1", 0, report},
      {{"ads", "campaign", "delete", "c1", "--force"}, "DELETE", "c1", 0, report},
      {{"ads", "creative", "create", "--name", "New", "--page-id", "P", "--image", image},
       "POST",
       "act_1/adimages",
       0,
       "Uploading image a.jpg...\nError: Image upload failed (100): Unsupported get request\n"},
      {{"ads", "insights", "get"}, "GET", "act_1/insights", 0, report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " skip " + std::to_string(c.skip));
    sim::Simulator s;
    s.add("Ledger", {{"id", "act_1"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Old"}}, "act_1", "campaigns");
    s.add("Campaign", {{"id", "c2"}, {"name", "Other"}}, "act_1", "campaigns");
    s.set_max_page_size(1);
    Orvo orvo(s);
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
    s.answer_next(c.method, c.path,
                  {{"error", {{"message", "Unsupported get request"}, {"code", 100}}}}, 200,
                  c.skip);

    const Result r = orvo.run(c.args);

    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    const auto sent = s.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method + " " + sent.back().path, c.method + " " + c.path);
  }
}

// An array of `n` values, itself included, made of empty arrays: the most a tree costs for its
// text.
std::string empty_arrays(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 1; i < n; ++i) text += i > 1 ? ",[]" : "[]";
  return text + "]";
}

// Sets the bound on a tree's values while it lives, so that small answers cross it.
class ValueBound {
 public:
  explicit ValueBound(std::size_t values) { kinnet_business::set_json_value_bound(values); }
  ~ValueBound() { kinnet_business::set_json_value_bound(kinnet_business::MAX_JSON_VALUES); }
  ValueBound(const ValueBound&) = delete;
  ValueBound& operator=(const ValueBound&) = delete;
};

// An answer for `orvo ARGS`: what `path` answers, its tree holding `n` values.
struct TreeCase {
  std::string what;
  std::vector<std::string> args;
  std::string path;
  std::function<std::string(std::size_t n)> answer;
  bool whole;  // the answer is one tree; else only a value of its page is (a cell, a record)
};

// `campaign get c1` answered with a record of `n` values.
const TreeCase CAMPAIGN_GET = {
    "get",
    {"ads", "campaign", "get", "c1"},
    "c1",
    [](std::size_t n) { return "{\"id\":\"c1\",\"name\":" + empty_arrays(n - 2) + "}"; },
    true};

// Runs `c` with an answer of `n` values: past `bound`, an unreadable answer (status 4, nothing
// printed), whatever the format; up to it, shown.
void check_tree_bound(const TreeCase& c, std::size_t n, std::size_t bound) {
  SCOPED_TRACE(c.what + ", " + std::to_string(n) + " values");
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}});
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  s.fault(empty_answer("GET", c.path, 200, c.answer(n)));
  const Result r = orvo.run(c.args);
  if (n <= bound) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[]"), std::string::npos) << r.out;
    return;
  }
  const std::string more = "more than " + std::to_string(bound) + " values.";
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: API error (None): " +
                (c.whole ? "Could not read the answer from " + s.base_url() + ": it holds " + more
                         : "Could not read the platform's answer: a value in it holds " + more) +
                "\n");
}

// The byte cap does not bound what an answer's tree costs: a record, a page read whole, and a
// record of a listing printed without trees, as a table or as JSON, each hold at most the bound's
// values.
TEST(SharedReadFlows, AnAnswerWhoseTreeHoldsTooManyValuesIsRefused) {
  // A page of one record, of `n` values in all (`head` holding `in_head`).
  const auto page_of = [](const std::string& head, std::size_t in_head) {
    return [head, in_head](std::size_t n) {
      return "{\"data\":[{" + head + "\"name\":" + empty_arrays(n - 1 - in_head) + "}]}";
    };
  };
  const std::vector<TreeCase> cases = {
      CAMPAIGN_GET,
      {"get as JSON",
       {"--output", "json", "ads", "campaign", "get", "c1"},
       "c1",
       CAMPAIGN_GET.answer,
       true},
      {"a listing read whole",
       {"--output", "json", "ads", "guidance", "list"},
       "act_1/recommendations",
       [](std::size_t n) {
         return "{\"data\":[{\"recommendations\":[{\"title\":" + empty_arrays(n - 5) + "}]}]}";
       },
       true},
      {"a record of a table",
       {"ads", "campaign", "list", "--fields", "id,name"},
       "act_1/campaigns",
       page_of("\"id\":\"c1\",", 1),
       false},
      {"a record of a table of every field",
       {"ads", "campaign", "list", "--fields", ","},
       "act_1/campaigns",
       page_of("\"id\":\"c1\",", 1),
       false},
      {"a record printed as JSON",
       {"--output", "json", "ads", "campaign", "list"},
       "act_1/campaigns",
       page_of("\"id\":\"c1\",", 1),
       false},
      {"a record with a repeated key, printed as its tree",
       {"--output", "json", "ads", "campaign", "list"},
       "act_1/campaigns",
       page_of("\"id\":\"c1\",\"id\":\"c1\",", 2),
       false},
  };
  constexpr std::size_t BOUND = 40;
  const ValueBound bound(BOUND);
  for (const TreeCase& c : cases) {
    for (const std::size_t n : {BOUND - 1, BOUND, BOUND + 1}) check_tree_bound(c, n, BOUND);
  }
}

// The bound in force: a megabyte of empty lists is refused, read as a record and listed as JSON.
TEST(SharedReadFlows, AnAnswerPastTheRealBoundOfATreeIsRefused) {
  using kinnet_business::MAX_JSON_VALUES;
  check_tree_bound(CAMPAIGN_GET, MAX_JSON_VALUES + 1, MAX_JSON_VALUES);
  const TreeCase listed = {
      "a record printed as JSON",
      {"--output", "json", "ads", "campaign", "list"},
      "act_1/campaigns",
      [](std::size_t n) { return "{\"data\":[" + CAMPAIGN_GET.answer(n) + "]}"; },
      false};
  check_tree_bound(listed, MAX_JSON_VALUES + 1, MAX_JSON_VALUES);
}

// A JSON argument may be valid and still hold more than is read: it says so, and nothing is sent.
TEST(SharedJsonArguments, AnArgumentOfTooManyValuesIsTooLarge) {
  orvo::testing::TempDir dir;
  const std::string path =
      dir.write("big.json", empty_arrays(kinnet_business::MAX_JSON_VALUES + 1));
  sim::Simulator s;
  s.add("Ledger", {{"id", "act_1"}});
  s.add("Campaign", {{"id", "c1"}, {"name", "C"}}, "act_1", "campaigns");
  Orvo orvo(s);
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  const Result r = orvo.run({"ads", "tranche", "create", "c1", "--name", "N", "--optimization-goal",
                             "REACH", "--billing-event", "IMPRESSIONS", "--targeting", "@" + path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: --targeting: JSON too large (more than 1048576 values).\n");
  EXPECT_TRUE(orvo::testing::requests_of(s, "POST").empty());
}

TEST(SharedParseFields, SplitsAtCommas) {
  struct Case {
    std::optional<std::string> raw;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a,b", {"a", "b"}},
      {"name,objective,spend_cap", {"name", "objective", "spend_cap"}},
      {" a , b ", {"a", "b"}},
      {"a,,b,", {"a", "b"}},
      {"", {}},
      {" , ", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvo::commands::parse_fields(c.raw), c.expected) << c.raw.value_or("<absent>");
  }
}

}  // namespace
