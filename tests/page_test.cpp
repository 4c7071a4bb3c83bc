// The page group against the simulator: the business's pages, one page, and page access tokens
// that never reach any output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::concat;
using orvo::testing::lines_of;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;
using Query = std::map<std::string, std::string>;

// The fields each page request asks for, in this order; access_token is among them, so every
// answer carries a token that each output must still leave out.
const std::string PAGE_FIELDS = "id,name,category,access_token";
// The exact stderr of a page list that finds no business: none named, an empty one named, or an
// account read that has none. It comes with status 2, the same status usage errors get, and no
// output.
const std::string NO_BUSINESS =
    "Error: No business ID available.\n"
    "Use --business-id, set BUSINESS_ID, or configure an ad account\n"
    "with --ad-account-id / AD_ACCOUNT_ID so the business can be resolved.\n";
// Every page token below starts with this, so one search finds any of them in an output.
const std::string TOKEN = "PAGE-TOKEN-";

// The platform answers the next listing of `path` with exactly `pages`, on one page.
void answer_next(sim::Simulator& s, const std::string& path, const Json& pages) {
  // A 200 fault with a body serves as a queued answer: the next GET of `path` gets {"data": pages}
  // with no paging address, so that edge ends after this one page.
  sim::Fault answer;
  answer.method = "GET";
  answer.path = path;
  answer.status = 200;
  answer.body = {{"data", pages}};
  s.fault(answer);
}

// `id` is Json so a case can give a number or a string. Each token is TOKEN plus the name, so
// page("p1", "Shop") carries "PAGE-TOKEN-Shop", and one search for TOKEN finds any of them.
Json page(const Json& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"category", "Retail"}, {"access_token", TOKEN + name}};
}

// What the requests were, as "METHOD path?query" lines.
std::vector<std::string> sent(const sim::Simulator& s) {
  std::vector<std::string> out;
  for (const auto& r : s.requests()) {
    std::string query;
    // Each pair goes in the query's own iteration order: the first gets '?' and later ones '&'. An
    // empty query adds nothing, so the line is just "METHOD path".
    for (const auto& [k, v] : r.query) query += (query.empty() ? "?" : "&") + k + "=" + v;
    out.push_back(r.method + " " + r.path + query);
  }
  return out;
}

// The two requests a page list sends for business b1 under the default limit of 25, written as
// `sent` writes them; every test of b1 compares against these.
const std::string OWNED = "GET b1/owned_pages?fields=" + PAGE_FIELDS + "&limit=25";
const std::string CLIENT = "GET b1/client_pages?fields=" + PAGE_FIELDS + "&limit=25";

class PageTest : public ::testing::Test {
 protected:
  // Seeds act_1 with business b1 and act_2 with none. b1 owns p1 and p2 and has client p3, while
  // b2 owns p9, so listing the wrong business shows only p9.
  PageTest() {
    s.add("Ledger", {{"id", "act_1"}, {"name", "Main"}, {"business", {{"id", "b1"}}}});
    s.add("Ledger", {{"id", "act_2"}, {"name", "No business"}});
    s.add("Page", page("p1", "Shop"), "b1", "owned_pages");
    s.add("Page", page("p2", "Blog"), "b1", "owned_pages");
    s.add("Page", page("p3", "Client"), "b1", "client_pages");
    s.add("Page", page("p9", "Other"), "b2", "owned_pages");
  }

  // Runs with `env` added to the environment for this run only.
  Result run_with(const Args& args, const Env& env) {
    // A key already in the environment is overwritten here and then erased below, not restored, so
    // `env` must not name a key set before the run.
    for (const auto& [k, v] : env) orvo.env[k] = v;
    Result r = orvo.run(args);
    for (const auto& [k, v] : env) orvo.env.erase(k);
    return r;
  }

  // Declared before `orvo`, which is built from it, so the simulator exists by the time `orvo` is
  // constructed.
  sim::Simulator s;
  Orvo orvo{s};
};

// ---------------------------------------------------------------------------------------------
// list

TEST_F(PageTest, ListMergesOwnedThenClientPagesByPageId) {
  struct Case {
    std::string what;
    Json owned;
    Json client;
    std::vector<std::string> names;  // printed, in order
  };
  // First case traced: owned A, B, then client D, A2. A2 takes A's first place, B stays, and D is
  // appended, giving A2, B, D. A repeated id within one list merges the same way: the later record
  // keeps the first place.
  const std::vector<Case> cases = {
      {"a page in both lists keeps its owned place and the client record",
       {page("A", "A"), page("B", "B")},
       {page("D", "D"), page("A", "A2")},
       {"A2", "B", "D"}},
      {"no owned pages", Json::array(), {page("D", "D"), page("E", "E")}, {"D", "E"}},
      {"nothing at all", Json::array(), Json::array(), {}},
      {"an id repeated in one list",
       {page("A", "A"), page("B", "B"), page("A", "A2")},
       Json::array(),
       {"A2", "B"}},
      // ids compare as the platform sent them
      {"a number and a text id are two pages",
       Json::array({page(1, "one")}),
       Json::array({page("1", "text")}),
       {"one", "text"}},
      {"pages without an id are each kept",
       {{{"name", "x"}}, {{"name", "y"}}},
       Json::array({{{"id", nullptr}, {"name", "z"}}}),
       {"x", "y", "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is cleared so that `sent` compares only this case's two requests.
    s.clear_requests();
    // The queued answers take the place of the seeded pages, so each case reads exactly its own
    // two lists.
    answer_next(s, "b1/owned_pages", c.owned);
    answer_next(s, "b1/client_pages", c.client);
    Result r = orvo.run({"--output", "json", "--business-id", "b1", "ads", "page", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names;
    // The JSON output is one array of records, and the order of the names is the merge order.
    for (const Json& p : Json::parse(r.out)) names.push_back(p["name"]);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(sent(s), (std::vector<std::string>{OWNED, CLIENT}));
    // The answers carry tokens, yet the printed records hold none.
    EXPECT_EQ(r.out.find(TOKEN), std::string::npos);
  }
}

TEST_F(PageTest, ListFindsTheBusinessFromTheOptionTheVariableOrTheAdAccount) {
  // Sent only when no business comes from the option or the variable, and before either page edge
  // is read.
  const std::string read_account = "GET act_1?fields=business";
  struct Case {
    Args args;
    Env env;
    std::vector<std::string> requests;
    std::vector<std::string> ids;
  };
  // In the last case, an empty BUSINESS_ID counts as unset, and the bare account id "1" is read as
  // act_1, as the expected request shows.
  const std::vector<Case> cases = {
      {{"ads", "page", "list"}, {{"BUSINESS_ID", "b1"}}, {OWNED, CLIENT}, {"p1", "p2", "p3"}},
      // a given business wins, even over an account with another one
      {{"--business-id", "b1", "ads", "page", "list"},
       {{"BUSINESS_ID", "b2"}, {"AD_ACCOUNT_ID", "act_2"}},
       {OWNED, CLIENT},
       {"p1", "p2", "p3"}},
      {{"ads", "page", "list"},
       {{"BUSINESS_ID", "b2"}},
       {"GET b2/owned_pages?fields=" + PAGE_FIELDS + "&limit=25",
        "GET b2/client_pages?fields=" + PAGE_FIELDS + "&limit=25"},
       {"p9"}},
      {{"ads", "page", "list"},
       {{"AD_ACCOUNT_ID", "act_1"}},
       {read_account, OWNED, CLIENT},
       {"p1", "p2", "p3"}},
      {{"--ad-account-id", "1", "ads", "page", "list"},
       {{"BUSINESS_ID", ""}},
       {read_account, OWNED, CLIENT},
       {"p1", "p2", "p3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.env));
    s.clear_requests();
    Result r = run_with(c.args, c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sent(s), c.requests);
    const auto lines = lines_of(r.out);
    // A table is a header, a rule line and then one row per page, so it has 2 more lines than
    // there are ids. Its header has no token column.
    ASSERT_EQ(lines.size(), 2 + c.ids.size()) << r.out;
    EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"id", "name", "category"}));
    // The first word of each row is the page id, and the rows come in merge order.
    for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(words_of(lines[2 + i])[0], c.ids[i]);
  }
}

TEST_F(PageTest, ListWithoutABusinessSaysSoAndReadsNoPages) {
  struct Case {
    Args args;
    Env env;
    std::vector<std::string> requests;
  };
  // A business named as the empty string overrides BUSINESS_ID=b1 rather than falling back to it.
  // act_2's business is read but absent, so the only request is that read.
  const std::vector<Case> cases = {
      {{"ads", "page", "list"}, {}, {}},
      {{"ads", "page", "list"}, {{"BUSINESS_ID", ""}, {"AD_ACCOUNT_ID", ""}}, {}},
      {{"--business-id", "", "ads", "page", "list"}, {{"BUSINESS_ID", "b1"}}, {}},
      {{"--output", "json", "ads", "page", "list"},
       {{"AD_ACCOUNT_ID", "act_2"}},
       {"GET act_2?fields=business"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.env));
    s.clear_requests();
    Result r = run_with(c.args, c.env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NO_BUSINESS);
    EXPECT_EQ(sent(s), c.requests);
  }
}

TEST_F(PageTest, ListSendsTheLimitOnBothRequestsAndPrintsEveryPage) {
  struct Case {
    Args limit;
    std::string sent;
  };
  // Each limit is passed through as written, 0 and -2 included, with no range check, and the same
  // value goes on both requests.
  const std::vector<Case> cases = {
      {{}, "25"},         {{"--limit", "50"}, "50"}, {{"-l", "1"}, "1"},
      {{"-l", "0"}, "0"}, {{"-l", "-2"}, "-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.limit));
    s.clear_requests();
    Args args = {"--output", "json", "--business-id", "b1", "ads", "page", "list"};
    args.insert(args.end(), c.limit.begin(), c.limit.end());
    Result r = orvo.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = s.requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs.front().path, "b1/owned_pages");
    EXPECT_EQ(reqs.back().path, "b1/client_pages");
    for (const auto& req : reqs) {
      EXPECT_EQ(req.query, (Query{{"fields", PAGE_FIELDS}, {"limit", c.sent}}));
    }
    // A limit of 1 still shows one owned and one client page: the merge is not cut.
    const std::size_t shown = Json::parse(r.out).size();
    // The fixture has two owned pages and one client page. A limit of 1 returns one of each, so 2
    // are shown; every other case here shows all 3.
    EXPECT_EQ(shown, c.sent == "1" ? 2u : 3u);
  }
}

TEST_F(PageTest, ListReadsTheOwnedPagesToTheirEndBeforeTheClientPages) {
  // With a page size of 1, b1's two owned pages take two requests. The owned edge is followed to
  // its end before the client edge, which has one page, is asked for.
  s.set_max_page_size(1);
  Result r = orvo.run({"--output", "json", "--business-id", "b1", "ads", "page", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> paths;
  for (const auto& req : s.requests()) paths.push_back(req.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"b1/owned_pages", "b1/owned_pages", "b1/client_pages"}));
  std::vector<std::string> ids;
  for (const Json& p : Json::parse(r.out)) ids.push_back(p["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2", "p3"}));
}

// What a newcomer meets at orvo-sim: the sandbox account's business lists its own pages, then its
// client's, found from the account or named; each page reads alone, and no page token shows.
TEST(PageSandbox, TheSandboxAccountsBusinessListsAndShowsItsPages) {
  sim::Simulator s;
  s.add_sandbox();
  // Its pages carry tokens, as the platform's do: the output must still show none.
  ASSERT_TRUE(s.node("1000200030004000")->contains("access_token"));
  Orvo orvo{s};
  // Rows are compared as words, so a two-word name such as "Sandbox Shop" appears as two entries.
  const std::vector<std::string> shop = {"1000200030004000", "Sandbox", "Shop", "Retail"};
  const std::vector<std::string> journal = {"1000200030004001", "Sandbox", "Journal", "Media"};
  const std::vector<std::string> bakery = {"1000200030004002", "Client", "Bakery", "Bakery"};
  struct Case {
    Args args;
    Env env;
    std::vector<std::vector<std::string>> rows;
  };
  // The last case gets the client page with an account set: get reads by id alone, whatever
  // business or account is configured.
  const std::vector<Case> cases = {
      {{"ads", "page", "list"}, {{"AD_ACCOUNT_ID", "act_1000"}}, {shop, journal, bakery}},
      {{"--ad-account-id", "1000", "ads", "page", "list"}, {}, {shop, journal, bakery}},
      {{"--business-id", "900100200300400", "ads", "page", "list"}, {}, {shop, journal, bakery}},
      {{"ads", "page", "list"}, {{"BUSINESS_ID", "900100200300400"}}, {shop, journal, bakery}},
      {{"ads", "page", "get", "1000200030004000"}, {}, {shop}},
      {{"ads", "page", "get", "1000200030004002"}, {{"AD_ACCOUNT_ID", "act_1000"}}, {bakery}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.env));
    for (const auto& [k, v] : c.env) orvo.env[k] = v;
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2 + c.rows.size()) << r.out;
    EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"id", "name", "category"}));
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(words_of(lines[2 + i]), c.rows[i]);

    // The same case run as JSON must give as many records as the table had rows.
    Result json = orvo.run(concat({"--output", "json"}, c.args));
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(Json::parse(json.out).size(), c.rows.size()) << json.out;
    for (const Result* each : {&r, &json}) {
      EXPECT_EQ(each->out.find("page-token"), std::string::npos) << each->out;
      EXPECT_EQ(each->out.find("access_token"), std::string::npos) << each->out;
    }
    // The variables are erased after each case, so those of one case never reach the next.
    for (const auto& [k, v] : c.env) orvo.env.erase(k);
  }
}

// ---------------------------------------------------------------------------------------------
// get

TEST_F(PageTest, GetReadsThePageByItsIdAloneAndShowsOneRecord) {
  // A page with only id and name: its JSON record must then hold just those keys, with no empty
  // category added.
  s.add("Page", {{"id", "123456"}, {"name", "Bare"}});  // no token, no category
  struct Case {
    Args args;
    Json record;
  };
  const std::vector<Case> cases = {
      {{"ads", "page", "get", "p1"}, {{"id", "p1"}, {"name", "Shop"}, {"category", "Retail"}}},
      {{"ads", "page", "get", "123456"}, {{"id", "123456"}, {"name", "Bare"}}},
  };
  // Neither a business nor an account is read, even when configured.
  orvo.env["BUSINESS_ID"] = "b1";
  orvo.env["AD_ACCOUNT_ID"] = "act_1";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The page id follows "ads page get".
    const std::string id = c.args[3];
    s.clear_requests();
    Result r = orvo.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(words_of(lines[0]), (std::vector<std::string>{"id", "name", "category"}));
    EXPECT_EQ(words_of(lines[2])[0], id);

    Args json = {"--output", "json"};
    json.insert(json.end(), c.args.begin(), c.args.end());
    r = orvo.run(json);
    ASSERT_EQ(r.status, 0) << r.err;
    // access_token is asked for, yet the record drops it, and fields missing from the answer stay
    // missing.
    EXPECT_EQ(Json::parse(r.out), Json::array({c.record}));

    // The table run and the JSON run each send one request for the page alone, with the same
    // fields.
    EXPECT_EQ(sent(s), (std::vector<std::string>(2, "GET " + id + "?fields=" + PAGE_FIELDS)));
  }
}

// ---------------------------------------------------------------------------------------------
// tokens and failures

TEST_F(PageTest, PageTokensAppearInNoOutput) {
  const Args list = {"--business-id", "b1", "ads", "page", "list"};
  const Args get = {"ads", "page", "get", "p1"};
  const Json error = {{"message", "Service unavailable"}, {"code", 2}};
  struct Case {
    Args args;
    std::string failing_path;  // "" when nothing fails
    std::string unreadable;    // the answer there when it cannot be read, else an error answer
  };
  // Cases with a failing path but no unreadable text get an error answer. The owned pages, tokens
  // and all, have already been read when the client edge fails.
  const std::vector<Case> cases = {
      {list, "", ""},
      {get, "", ""},
      // the owned pages, tokens and all, have been read when the client pages fail
      {list, "b1/client_pages", ""},
      {get, "p1", ""},
      // nothing is quoted of an answer that holds a page token, however its key is written
      {get, "p1", R"({"id":"p1","access_token":"PAGE-TOKEN-Shop" x})"},
      {get, "p1", R"({"id":"p1","access\u005Ftoken":"PAGE-TOKEN-Shop" x})"},
      {list, "b1/owned_pages", R"({"data":[{"id":"p1","access_token":"PAGE-TOKEN-Shop\q"}]})"},
      {list, "b1/client_pages", R"({"data":[{"id":"p3","access_token":"PAGE-TOKEN-Client\q"}]})"},
  };
  for (const auto& c : cases) {
    for (const std::string format : {"table", "json"}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " " + format + " " + c.failing_path + " " +
                   c.unreadable);
      // An unreadable text is served as a raw 200 body. Otherwise a failing path gets a 503 error
      // answer, and with neither the seeded pages answer.
      if (!c.unreadable.empty()) {
        sim::Fault answer;
        answer.method = "GET";
        answer.path = c.failing_path;
        answer.kind = sim::FaultKind::raw_body;
        answer.status = 200;
        answer.raw = c.unreadable;
        answer.content_type = "application/json";
        s.fault(answer);
      } else if (!c.failing_path.empty()) {
        s.error_next("GET", c.failing_path, error, 503);
      }
      Args args = {"--output", format};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Result r = orvo.run(args);
      // Any failure, whether an error answer or an unreadable body, ends with status 4.
      EXPECT_EQ(r.status, c.failing_path.empty() ? 0 : 4) << r.err;
      EXPECT_EQ(r.out.find(TOKEN), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(TOKEN), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("access_token"), std::string::npos) << r.out;
      if (!c.unreadable.empty()) {
        // A failure over an unreadable answer quotes what it last read only as '***'.
        EXPECT_NE(r.err.find("; last read: '***'"), std::string::npos) << r.err;
      }
    }
  }
}

TEST_F(PageTest, FailedRequestsReportCodeAndMessageOnly) {
  // The answer also carries type and a user message; only the code and message reach stderr.
  const Json error = {{"message", "Unsupported get request."},
                      {"type", "GraphMethodException"},
                      {"code", 100},
                      {"error_user_msg", "Check the id."}};
  struct Case {
    Args args;
    std::string failing_path;
    std::vector<std::string> requests;
  };
  // A failure on the owned edge stops before the client edge is asked for. A failure on the client
  // edge comes after both requests, and nothing is printed even though the owned pages were read.
  const std::vector<Case> cases = {
      {{"--business-id", "b1", "ads", "page", "list"}, "b1/owned_pages", {OWNED}},
      {{"--business-id", "b1", "ads", "page", "list"}, "b1/client_pages", {OWNED, CLIENT}},
      // the account's business is read before the pages: its failure is a failed request too
      {{"--ad-account-id", "act_1", "ads", "page", "list"}, "act_1", {"GET act_1?fields=business"}},
      {{"ads", "page", "get", "p1"}, "p1", {"GET p1?fields=" + PAGE_FIELDS}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    // One error is queued for the path this case should fail on, after the log is cleared.
    s.error_next("GET", c.failing_path, error);
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    // The same single line for every failing path, whichever edge or object it was.
    EXPECT_EQ(r.err, "Error: API error (100): Unsupported get request.\n");
    EXPECT_EQ(sent(s), c.requests);
  }
}

TEST_F(PageTest, AnUnreachablePlatformWhileFindingTheBusinessIsAFailedRequest) {
  sim::Fault drop;
  drop.method = "GET";
  drop.path = "act_1";
  // A dropped connection gives no answer at all, so the business read never returns.
  drop.kind = sim::FaultKind::drop;
  s.fault(drop);
  Result r = orvo.run({"--ad-account-id", "act_1", "ads", "page", "list"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.out, "");
  // rfind from position 0 tests for a prefix: with no code from the platform, "None" stands in the
  // code's place.
  EXPECT_EQ(r.err.rfind("Error: API error (None): ", 0), 0u) << r.err;
  // The error stays on a single line, with nothing added.
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
}

// ---------------------------------------------------------------------------------------------
// help

TEST_F(PageTest, HelpShowsTheStoredTexts) {
  struct Case {
    Args args;
    std::string out;
  };
  // Shared by the group help and the get help, whose options hold only --help.
  const std::string help_row = "  -h, --help  Show this message and exit.\n";
  const std::vector<Case> cases = {
      {{"ads", "page", "--help"},
       "Usage: orvo ads page [OPTIONS] COMMAND [ARGS]...\n"
       "\n"
       "  Manage Kinnet Pages.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads page list\n"
       "      orvo ads page get 123456\n"
       "      orvo --output json ads page list\n"
       "\n"
       "Options:\n" +
           help_row +
           "\n"
           "Commands:\n"
           "  get   Get details for a specific Kinnet Page.\n"
           "  list  List Kinnet Pages you have access to.\n"},
      {{"ads", "page", "list", "--help"},
       "Usage: orvo ads page list [OPTIONS]\n"
       "\n"
       "  List Kinnet Pages you have access to.\n"
       "\n"
       "  Shows all pages the authenticated user or system user can manage.\n"
       "  Use the page ID from this list with --page-id in creative commands.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads page list\n"
       "      orvo ads page list --limit 50\n"
       "      orvo --output json ads page list\n"
       "\n"
       "Options:\n"
       "  -l, --limit INTEGER  Maximum number of pages to return.  [default: 25]\n"
       "  -h, --help           Show this message and exit.\n"},
      {{"ads", "page", "get", "--help"},
       "Usage: orvo ads page get [OPTIONS] PAGE_ID\n"
       "\n"
       "  Get details for a specific Kinnet Page.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads page get 123456\n"
       "      orvo --output json ads page get 123456\n"
       "\n"
       "Options:\n" +
           help_row},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // No help text sends any request.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(PageTest, UsageErrorsStopBeforeTheCommand) {
  // A missing page id and a limit that is not an integer are both rejected while the arguments are
  // parsed, with status 2 and an "Error: " prefix.
  for (const Args& args : {Args{"ads", "page", "get"},
                           Args{"--business-id", "b1", "ads", "page", "list", "-l", "x"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
  }
  // Neither usage error reaches the platform.
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
