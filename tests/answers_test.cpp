// How the commands take the platform's 2xx answers: one rule on every path for what is an error
// body, what is a refusal and what names an object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinnet_business/json_dom.hpp"
#include "support.hpp"

namespace answers_test {

using kinnet_business::Json;
using orvo::testing::concat;
using orvo::testing::lost_answer_sentence;
using orvo::testing::Orvo;
using orvo::testing::Result;
using Args = std::vector<std::string>;

// `method PATH` answered `status` with exactly `body`; the store carries out nothing.
sim::Fault answer(const std::string& method, const std::string& path, const std::string& body,
                  int status = 200) {
  return orvo::testing::raw_answer(method, path, status, body, false);
}

// A store with an account, a campaign c1, an ad set t1 and a catalog cat1, and orvo pointed at it.
struct Platform {
  Platform() : orvo(s) {
    s.add("Ledger", {{"id", "act_1"}});
    s.add("Campaign", {{"id", "c1"}, {"name", "Old"}}, "act_1", "campaigns");
    s.add("Tranche", {{"id", "t1"}, {"name", "Set"}, {"campaign_id", "c1"}}, "act_1", "adsets");
    s.add("ProductCatalog", {{"id", "cat1"}, {"name", "Catalog"}});
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }
  sim::Simulator s;
  Orvo orvo;
  orvo::testing::TempDir dir;
};

// A request that makes something, answered on `path`, and what is on stderr before its answer
// (an upload's progress, a creative create's uploads).
struct Create {
  std::string what;
  Args args;
  std::string path;
  std::string kind;  // in the success line
  std::string before;
  std::string failed;     // how the command words a failed request
  std::string made = "";  // what an answer that makes it holds besides an id
};

std::vector<Create> creates(const Platform& p) {
  const std::string image = p.dir.write("a.jpg", orvo::testing::png());
  const std::string video = p.dir.write("clip.mp4", "mp4");
  const Args creative = {"ads", "creative", "create", "--name", "N"};
  const Args with_image = concat(creative, {"--page-id", "P", "--image", image});
  const Args with_video = concat(creative, {"--page-id", "P", "--video", video});
  const std::string uploading_image = "Uploading image a.jpg...\n";
  const std::string uploading_video = "Uploading video clip.mp4...\n";
  return {
      {"standard creative", concat(with_image, {"--link-url", "https://e.com"}),
       "act_1/adcreatives", "creative", uploading_image, "API error"},
      {"creative of an existing post", concat(creative, {"--object-story-id", "1_2"}),
       "act_1/adcreatives", "creative", "", "API error"},
      {"creative of a raw spec", concat(creative, {"--object-story-spec", R"({"page_id":"P"})"}),
       "act_1/adcreatives", "creative", "", "API error"},
      {"DCO creative",
       concat(creative, {"--page-id", "P", "--link-url", "https://e.com", "--images", image}),
       "act_1/adcreatives", "DCO creative", uploading_image, "API error"},
      {"campaign",
       {"ads", "campaign", "create", "--name", "N", "--objective", "OUTCOME_SALES"},
       "act_1/campaigns",
       "campaign",
       "",
       "API error"},
      {"ad set",
       {"ads", "tranche", "create", "c1", "--name", "N", "--optimization-goal", "REACH",
        "--billing-event", "IMPRESSIONS"},
       "act_1/adsets",
       "ad set",
       "",
       "API error"},
      {"ad",
       {"ads", "ad", "create", "t1", "--name", "N", "--creative-id", "K"},
       "act_1/ads",
       "ad",
       "",
       "API error"},
      {"product item",
       {"ads", "catalog-entry", "create", "--catalog-id", "cat1", "--retailer-id", "s", "--name",
        "N", "--url", "https://e.com", "--image-url", "https://e.com/i.jpg", "--price", "1",
        "--currency", "USD"},
       "cat1/products",
       "product item",
       "",
       "API error"},
      {"product feed",
       {"ads", "catalog-source", "create", "--catalog-id", "cat1", "--name", "N"},
       "cat1/catalog_sources",
       "product feed",
       "",
       "API error"},
      {"product set",
       {"ads", "catalog-slice", "create", "--catalog-id", "cat1", "--name", "N"},
       "cat1/catalog_slices",
       "product set",
       "",
       "API error"},
      {"image upload", concat(with_image, {"--link-url", "https://e.com"}), "act_1/adimages", "",
       uploading_image, "Image upload failed", R"("images": {"a.jpg": {"hash": "h1"}}, )"},
      {"video upload", with_video, "act_1/advideos", "", uploading_video, "Video upload failed"},
  };
}

// {"success": false} to a create or an upload is a failure as it is to an update: status 4, no
// success line, nothing rendered, nothing sent after it. A refusal that names an id says so.
TEST(Answers, ACreateOrAnUploadAnsweredSuccessFalseFails) {
  const std::string refused =
      "The platform did not make the change: its answer says \"success\": false.";
  struct Refusal {
    std::string body;
    std::string shown;  // after the message
  };
  const std::vector<Refusal> refusals = {
      {R"({"success": false})", ""},
      {R"({"id": "77", "success": false})", " (ID: 77)"},
      {R"({"success": false, "id": 77})", " (ID: 77)"},
      {R"({"id": "77", "success": true, "success": false})", " (ID: 77)"},
      // an id that names nothing is no id
      {R"({"id": "", "success": false})", ""},
  };
  for (const std::string format : {"table", "json"}) {
    Platform p;
    for (const Create& c : creates(p)) {
      for (const Refusal& r : refusals) {
        SCOPED_TRACE(c.what + " in " + format + " answered " + r.body);
        p.s.clear_requests();
        p.s.fault(answer("POST", c.path, r.body));
        const Result result = p.orvo.run(concat({"--output", format}, c.args));
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  c.before + "Error: " + c.failed + " (None): " + refused + r.shown + "\n");
        const auto sent = p.s.requests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().method + " " + sent.back().path, "POST " + c.path);
      }
    }
  }
}

// An answer that names the new object is its record, whatever "error" it holds: the create
// succeeds as usual (a retry would make a duplicate) and shows the platform's text as a one-line
// warning, escaped, the token masked. An id names it, and so does an image upload's hash.
TEST(Answers, ACreateAnsweredWithAnIdAndAnErrorSucceedsWithAWarning) {
  Platform p;
  const std::string error =
      R"x("error": {"message": "made,\nwith a \u001b[31mwarning (test-token)", )x"
      R"x("code": 1, "error_user_msg": "not shown"}})x";
  const std::string warning = "Warning: API error (1): made,\\nwith a \\x1b[31mwarning (***)\n";
  for (const Create& c : creates(p)) {
    SCOPED_TRACE(c.what);
    p.s.clear_requests();
    // An image upload's answer names the image by its hash alone.
    const std::string named = c.made.empty() ? R"("id": "77", )" : c.made;
    p.s.fault(answer("POST", c.path, "{" + named + error, 201));
    const Result r = p.orvo.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.kind.empty()) {
      // an upload: the creative made after it uses the video or image it named
      EXPECT_EQ(r.err.rfind(c.before + warning, 0), 0u) << r.err;
      const auto sent = p.s.requests();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back().method + " " + sent.back().path, "POST act_1/adcreatives");
      std::string form;
      for (const auto& [key, value] : sent.back().form) form += key + "=" + value + "\n";
      EXPECT_NE(form.find(c.made.empty() ? R"("video_id":"77")" : R"("image_hash":"h1")"),
                std::string::npos)
          << form;
    } else {
      EXPECT_EQ(r.err, c.before + "Created " + c.kind + " 'N' (ID: 77)\n" + warning);
      EXPECT_NE(r.out.find("77"), std::string::npos) << r.out;
    }
  }
}

// Only the boolean false refuses: "false", 0 and null in "success" are a change made, for an
// update, a delete and a create alike.
TEST(Answers, OnlyTheBooleanFalseIsARefusal) {
  for (const std::string success : {R"("false")", "0", "null", R"({"value": false})"}) {
    SCOPED_TRACE(success);
    Platform p;
    sim::Fault update = answer("POST", "c1", R"({"success": )" + success + "}");
    update.carried_out = true;
    p.s.fault(update);
    Result r = p.orvo.run({"ads", "campaign", "update", "c1", "--name", "Renamed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Updated campaign c1.\n");

    sim::Fault removal = answer("DELETE", "c1", R"({"success": )" + success + "}");
    removal.carried_out = true;
    p.s.fault(removal);
    r = p.orvo.run({"ads", "campaign", "delete", "c1", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Deleted campaign 'Renamed' (c1).\n");

    p.s.fault(answer("POST", "act_1/campaigns", R"({"id": "77", "success": )" + success + "}"));
    r = p.orvo.run({"ads", "campaign", "create", "--name", "N", "--objective", "OUTCOME_SALES"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Created campaign 'N' (ID: 77)\n");
  }
}

// A command that reads or changes something, the answer it is given and what a success prints.
struct Path {
  std::string what;
  Args args;
  std::string method;
  std::string path;
  std::string members;  // the rest of an answer that the command takes
  std::string shown;    // on stdout when it takes it
};

std::vector<Path> paths() {
  const std::string page = R"("data": [{"id": "c1", "name": "Listed"}])";
  return {
      {"get", {"ads", "campaign", "get", "c1"}, "GET", "c1", R"("name": "Read")", "Read"},
      {"get as JSON",
       {"--output", "json", "ads", "campaign", "get", "c1"},
       "GET",
       "c1",
       R"("name": "Read")",
       "Read"},
      {"listing as a table", {"ads", "campaign", "list"}, "GET", "act_1/campaigns", page, "Listed"},
      {"listing as JSON",
       {"--output", "json", "ads", "campaign", "list"},
       "GET",
       "act_1/campaigns",
       page,
       "Listed"},
      {"listing read whole",
       {"--output", "json", "ads", "guidance", "list"},
       "GET",
       "act_1/recommendations",
       R"("data": [{"recommendations": [{"title": "Listed"}]}])",
       "Listed"},
      {"create",
       {"ads", "creative", "create", "--name", "N", "--object-story-id", "1_2"},
       "POST",
       "act_1/adcreatives",
       R"("name": "Made")",
       "Made"},
      {"update",
       {"ads", "campaign", "update", "c1", "--name", "Renamed"},
       "POST",
       "c1",
       R"("result": 1)",
       "Renamed"},
      {"delete",
       {"ads", "campaign", "delete", "c1", "--force"},
       "DELETE",
       "c1",
       R"("result": 1)",
       ""},
      {"raw call",
       {"ads", "insights", "get"},
       "GET",
       "act_1/insights",
       R"("data": [{"spend": "Spent"}])",
       "Spent"},
  };
}

// A repeated "error" key counts with its later value on every path, as in a tree: an error body
// when the later one is the error, none when it is not.
TEST(Answers, ARepeatedErrorKeyCountsWithItsLaterValueOnEveryPath) {
  const std::string error = R"("error": {"message": "Refused", "code": 1})";
  for (const Path& c : paths()) {
    for (const bool later_is_error : {false, true}) {
      SCOPED_TRACE(c.what + (later_is_error ? ": the error last" : ": the error first"));
      Platform p;
      const std::string other = R"("error": null)";
      const std::string body = "{" + c.members + ", " + (later_is_error ? other : error) + ", " +
                               (later_is_error ? error : other) + "}";
      sim::Fault f = answer(c.method, c.path, body);
      f.carried_out = !later_is_error;
      p.s.fault(f);
      const Result r = p.orvo.run(c.args);
      if (later_is_error) {
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: API error (1): Refused\n");
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
      }
    }
  }
}

// An "error" member of any shape but null, with nothing named beside it, is the platform's error
// on every path that reads an answer: status 4, nothing printed, the platform's own text under the
// status it was sent with. Without a text the failure says so, with the error's code and type.
TEST(Answers, AnErrorMemberOfAnyShapeIsAFailureOnEveryPath) {
  struct Shape {
    std::string error;
    std::string shown;  // after "(", the status as {S}
  };
  const std::vector<Shape> shapes = {
      {R"({"message": ""})", "None): The platform answered HTTP {S} without an error description."},
      {R"("session expired")", "None): session expired"},
      {R"({"code": 190, "type": "OAuthException"})",
       "190): The platform answered HTTP {S} without an error description (type: "
       "OAuthException)."},
      // Any other shape that holds something is shown as it was sent: the platform's own words.
      {"190", "None): 190"},
      {"true", "None): true"},
      {R"(["Rate limit reached"])", R"(None): ["Rate limit reached"])"},
      {R"([{"message": "Rate limit reached"}])", R"(None): [{"message":"Rate limit reached"}])"},
      {R"({"error_msg": "Token expired", "error_code": 190})",
       R"(None): {"error_msg":"Token expired","error_code":190})"},
      {R"({"code": 4, "error_msg": "Token\nexpired"})",
       R"(4): {"code":4,"error_msg":"Token\nexpired"})"},
  };
  Platform p;
  // Each path: its arguments, the request answered, what else the answer holds, what is on
  // stderr before the failure and how the command words it.
  struct Answered {
    std::string what;
    Args args;
    std::string method;
    std::string path;
    std::string members;
    std::string before;
    std::string failed;
  };
  std::vector<Answered> answered;
  for (const Path& c : paths())
    answered.push_back({c.what, c.args, c.method, c.path, c.members + ", ", "", "API error"});
  for (const Create& c : creates(p))
    answered.push_back({c.what, c.args, "POST", c.path, "", c.before, c.failed});
  for (const Answered& c : answered) {
    for (const Shape& shape : shapes) {
      for (const int status : {200, 202}) {
        SCOPED_TRACE(c.what + " under " + std::to_string(status) + ": " + shape.error);
        p.s.fault(
            answer(c.method, c.path, "{" + c.members + R"("error": )" + shape.error + "}", status));
        const Result r = p.orvo.run(c.args);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.before + "Error: " + c.failed + " (" +
                             orvo::testing::subst(shape.shown, {{"{S}", std::to_string(status)}}) +
                             "\n");
      }
    }
  }
}

// An answer that names an id is a record on every path: a get prints it, a listing page that
// names one is a page like any other, and a read or a change shows its error as a warning.
// Without an id it is the platform's error.
TEST(Answers, AnAnswerThatNamesAnIdIsARecordOnEveryPath) {
  const std::string error = R"("error": {"message": "Refused", "code": 1})";
  for (const Path& c : paths()) {
    SCOPED_TRACE(c.what);
    Platform p;
    sim::Fault f = answer(c.method, c.path, "{" + c.members + R"(, "id": "c1", )" + error + "}");
    f.carried_out = true;
    p.s.fault(f);
    const Result r = p.orvo.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    // A change was made all the same, and a record read is shown: the platform's text beside
    // it is a warning. A listing's page is no record of its own.
    const bool listing = c.path == "act_1/campaigns" || c.path == "act_1/recommendations";
    EXPECT_EQ(r.err.find("Warning: API error (1): Refused\n") != std::string::npos, !listing)
        << r.err;
  }
  Platform p;
  p.s.fault(answer("GET", "c1", R"({"id": "c1", "name": "Read", )" + error + "}"));
  const Result r =
      p.orvo.run({"--output", "json", "ads", "campaign", "get", "c1", "--fields", "id,name,error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      Json::parse(r.out),
      Json::parse(R"([{"id": "c1", "name": "Read", "error": {"message": "Refused", "code": 1}}])"));
}

// The platform's id shows whole up to its bound and cut short past it, between characters, the same
// in a success line as in a refusal; the whole id is the one used to read the object back, a
// number past the largest signed 64-bit one too.
TEST(Answers, ThePlatformsIdIsShownUnderOneBound) {
  const std::size_t bound = kinnet_business::SHOWN_ID_BYTES;
  const auto cut = [](const std::string& kept, std::size_t from) {
    return kept + "... (cut short from " + std::to_string(from) + " bytes)";
  };
  struct Id {
    std::string written;  // in the answer
    std::string id;
    std::string shown;
  };
  const std::string below(bound - 1, '7');
  const std::string at(bound, '7');
  const std::string above(bound + 1, '7');
  const std::string split = below + "\xc3\xa9";  // the cut would fall inside its last character
  const std::vector<Id> ids = {
      {'"' + below + '"', below, below},
      {'"' + at + '"', at, at},
      {'"' + above + '"', above, cut(at, bound + 1)},
      {'"' + split + '"', split, cut(below, bound + 1)},
      {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
  };
  const Args create = {"ads",         "campaign",      "create",   "--name", "N",
                       "--objective", "OUTCOME_SALES", "--fields", "name"};
  for (const Id& id : ids) {
    SCOPED_TRACE(id.written);
    Platform p;
    p.s.add("Campaign", {{"id", id.id}, {"name", "Made"}}, "act_1", "campaigns");
    p.s.fault(answer("POST", "act_1/campaigns", R"({"id": )" + id.written + "}"));
    Result r = p.orvo.run(create);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Created campaign 'N' (ID: " + id.shown + ")\n");
    EXPECT_NE(r.out.find("Made"), std::string::npos) << r.out;
    const auto sent = p.s.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method + " " + sent.back().path, "GET " + id.id);

    p.s.fault(answer("POST", "act_1/campaigns", R"({"success": false, "id": )" + id.written + "}"));
    r = p.orvo.run(create);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              "Error: API error (None): The platform did not make the change: its answer says "
              "\"success\": false. (ID: " +
                  id.shown + ")\n");
  }
}

// An error member that holds nothing (false, "", 0, [], {}) is no error, on every path, beside
// anything or nothing at all: what the answer says is taken as it is, and no warning is shown.
TEST(Answers, AnEmptyErrorMemberIsNoError) {
  for (const std::string empty : {"false", R"("")", "0", "0.0", "[]", "{}"}) {
    for (const Path& c : paths()) {
      SCOPED_TRACE(c.what + " with \"error\": " + empty);
      Platform p;
      sim::Fault f = answer(c.method, c.path, "{" + c.members + R"(, "error": )" + empty + "}");
      f.carried_out = true;
      p.s.fault(f);
      const Result r = p.orvo.run(c.args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
    }
  }
  // The update that was stored and then reported as failed.
  Platform p;
  sim::Fault f = answer("POST", "c1", R"({"success": true, "error": false})");
  f.carried_out = true;
  p.s.fault(f);
  const Result r = p.orvo.run({"ads", "campaign", "update", "c1", "--name", "New"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Updated campaign c1.\n");
  EXPECT_NE(r.out.find("New"), std::string::npos) << r.out;
}

// "success": true is the platform's word that a change was made: an error beside it is a warning,
// never a failure, for an update, a delete and a create that keeps its answer. A read says nothing
// of success, so there it is the platform's error still.
TEST(Answers, SuccessTrueBesideAnErrorIsAChangeMadeWithAWarning) {
  const std::string body = R"({"success": true, "error": {"message": "Refused", "code": 1}})";
  const std::string warning = "Warning: API error (1): Refused\n";
  struct Change {
    Args args;
    std::string method;
    std::string path;
    std::string err;  // before the warning
  };
  const std::vector<Change> changes = {
      {{"ads", "campaign", "update", "c1", "--name", "New"},
       "POST",
       "c1",
       "Updated campaign c1.\n"},
      {{"ads", "campaign", "delete", "c1", "--force"},
       "DELETE",
       "c1",
       "Deleted campaign 'Old' (c1).\n"},
      {{"ads", "creative", "create", "--name", "N", "--object-story-id", "1_2"},
       "POST",
       "act_1/adcreatives",
       "Created creative 'N' (ID: None)\n"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.method + " " + c.path);
    Platform p;
    sim::Fault f = answer(c.method, c.path, body);
    f.carried_out = true;
    p.s.fault(f);
    const Result r = p.orvo.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err + warning);
  }
  Platform p;
  p.s.fault(answer("GET", "c1", body));
  const Result r = p.orvo.run({"ads", "campaign", "get", "c1"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: API error (1): Refused\n");
}

// A record read with the platform's error beside it is printed, and the error shown as the
// warning a change shows, in a table as in JSON, on every command that reads one record.
TEST(Answers, ARecordReadWithAnErrorBesideItShowsTheWarning) {
  const std::string error = R"("error": {"message": "PLAT-MSG", "code": 100})";
  struct Read {
    Args args;
    std::string path;
  };
  const std::vector<Read> reads = {
      {{"ads", "campaign", "get", "5"}, "5"},         {{"ads", "page", "get", "5"}, "5"},
      {{"ads", "ledger", "get", "act_5"}, "act_5"},   {{"ads", "creative", "get", "5"}, "5"},
      {{"ads", "insights", "get"}, "act_1/insights"},
  };
  for (const std::string format : {"table", "json"}) {
    for (const Read& c : reads) {
      SCOPED_TRACE(format + ": " + c.args[1]);
      Platform p;
      p.s.fault(answer("GET", c.path, R"({"id": "5", "name": "Seen", )" + error + "}"));
      const Result r = p.orvo.run(concat({"--output", format}, c.args));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("Seen"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "Warning: API error (100): PLAT-MSG\n");
    }
  }
}

// The image upload's answer names the image under the uploaded file's name: that entry is the
// image, its own error the upload's warning; an answer that names only other files is a failed
// upload that says what it named; an entry without a hash is no image, and the error beside it
// the upload's failure.
TEST(Answers, AnImageUploadTakesTheEntryUnderItsFilesName) {
  struct Upload {
    std::string what;
    std::string answer;
    int status;
    std::string err;        // after "Uploading image a.jpg...\n"
    std::string hash = "";  // sent with the creative when it is made
  };
  const std::string failed = "Error: Image upload failed (None): ";
  // An upload taken but answered without its image may have been stored all the same.
  const std::string lost = " " + lost_answer_sentence() + "\n";
  const std::vector<Upload> uploads = {
      {"its own entry among others",
       R"({"images": {"b.jpg": {"hash": "H2"}, "a.jpg": {"hash": "H1"}}})", 0,
       "Created creative 'N' (ID: 9)\n", "H1"},
      {"its entry's own error",
       R"({"images": {"a.jpg": {"hash": "H1", "error": {"message": "ENTRY-ERR", "code": 7}}}})", 0,
       "Warning: API error (7): ENTRY-ERR\nCreated creative 'N' (ID: 9)\n", "H1"},
      {"only another file", R"({"images": {"other.png": {"hash": "H2"}}})", 4,
       failed + "The answer to the upload of a.jpg names no image of that name, only other.png." +
           lost},
      // Three names are shown whole; past them, how many more.
      {"only other files, two", R"({"images": {"b": {"hash": "1"}, "c": {}}})", 4,
       failed + "The answer to the upload of a.jpg names no image of that name, only b, c." + lost},
      {"only other files, three", R"({"images": {"b": {"hash": "1"}, "c": {}, "d": {}}})", 4,
       failed + "The answer to the upload of a.jpg names no image of that name, only b, c, d." +
           lost},
      {"only other files, four", R"({"images": {"b": {"hash": "1"}, "c": {}, "d": {}, "e": {}}})",
       4,
       failed +
           "The answer to the upload of a.jpg names no image of that name, only b, c, d and 1 "
           "more." +
           lost},
      // A name is masked before it is cut: the token across the cut would show in part.
      {"another file whose name holds the token past the cut",
       R"({"images": {")" + std::string(35, 'x') + R"(test-token": {}}})", 4,
       failed + "The answer to the upload of a.jpg names no image of that name, only " +
           std::string(35, 'x') + "***." + lost},
      {"an empty hash beside an error",
       R"({"images": {"a.jpg": {"hash": ""}}, "error": {"message": "Refused"}})", 4,
       failed + "Refused\n"},
      {"an empty hash", R"({"images": {"a.jpg": {"hash": ""}}})", 4,
       failed +
           "Could not read the platform's answer: the answer to an image upload holds no "
           "image hash." +
           lost},
  };
  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.what);
    Platform p;
    const std::string image = p.dir.write("a.jpg", "jpg");
    p.s.fault(answer("POST", "act_1/adimages", u.answer));
    p.s.fault(answer("POST", "act_1/adcreatives", R"({"id": "9"})"));
    const Result r = p.orvo.run({"ads", "creative", "create", "--name", "N", "--page-id", "P",
                                 "--image", image, "--link-url", "https://e.com"});
    EXPECT_EQ(r.status, u.status) << r.err;
    EXPECT_EQ(r.err, "Uploading image a.jpg...\n" + u.err);
    const auto sent = p.s.requests();
    ASSERT_FALSE(sent.empty());
    if (u.hash.empty()) {
      EXPECT_EQ(sent.back().path, "act_1/adimages");
    } else {
      ASSERT_EQ(sent.back().path, "act_1/adcreatives");
      EXPECT_NE(sent.back().form_value("object_story_spec").find(R"("image_hash":")" + u.hash),
                std::string::npos);
    }
  }
}

// The platform's own words show beside every verdict on its answer: a change answered without
// what it names, a refusal that names an id, an image entry without its hash, and an error object
// without a message but with the text it holds for its user. Only one without any text is said
// to have no description.
TEST(Answers, ThePlatformsWordsShowBesideEveryVerdict) {
  struct Row {
    std::string what;
    std::string method;
    std::string path;
    int status;
    std::string body;
    bool image;  // a creative create whose image upload is answered
    Args args;
    std::string err;  // after the upload's line
  };
  const Args create = {"ads", "campaign", "create", "--name", "N", "--objective", "OUTCOME_SALES"};
  const Args remove = {"ads", "campaign", "delete", "c1", "--force"};
  const std::vector<Row> rows = {
      {"a create made without an id", "POST", "act_1/campaigns", 200,
       R"({"success": true, "error": {"message": "warn-msg", "code": 7}})", false, create,
       "Error: API error (7): Could not read the platform's answer: the answer to a create request "
       "holds no id; its error says: warn-msg. " +
           lost_answer_sentence("orvo ads campaign list --limit 0") + "\n"},
      {"a refusal naming an id", "POST", "act_1/campaigns", 200,
       R"({"id": "5", "success": false, "error": {"message": "e"}})", false, create,
       "Error: API error (None): The platform did not make the change: its answer says "
       "\"success\": false; its error says: e. (ID: 5)\n"},
      {"an image entry without its hash",
       "POST",
       "act_1/adimages",
       200,
       R"({"images": {"a.jpg": {"error": {"message": "img-err"}}}})",
       true,
       {},
       "Error: Image upload failed (None): Could not read the platform's answer: the answer to an "
       "image upload holds no image hash; its error says: img-err. " +
           lost_answer_sentence() + "\n"},
      {"an error object holding only its user's message", "DELETE", "c1", 400,
       R"({"error": {"error_user_msg": "Your account is disabled"}})", false, remove,
       "Error: API error (None): Your account is disabled\n"},
      // A command that shows the user's message on a line of its own shows it once.
      {"an error object holding only its user's message, to a command that shows it",
       "POST",
       "s1",
       400,
       R"({"error": {"error_user_msg": "Your account is disabled"}})",
       false,
       {"ads", "catalog-source", "update", "s1", "--name", "X"},
       "Error: API error (None): Your account is disabled\n"},
      {"an error object holding only its user's title", "DELETE", "c1", 400,
       R"({"error": {"error_user_title": "Disabled", "code": 3}})", false, remove,
       "Error: API error (3): Disabled\n"},
      {"an error object holding no text", "DELETE", "c1", 400,
       R"({"error": {"fbtrace_id": "A1", "code": 3}})", false, remove,
       "Error: API error (3): The platform answered HTTP 400 without an error description.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Platform p;
    Args args = row.args;
    std::string before;
    if (row.image) {
      const std::string image = p.dir.write("a.jpg", orvo::testing::png());
      args = {"ads",     "creative", "create",     "--name",       "N", "--page-id", "P",
              "--image", image,      "--link-url", "https://e.com"};
      before = "Uploading image a.jpg...\n";
    }
    p.s.fault(answer(row.method, row.path, row.body, row.status));
    const Result r = p.orvo.run(args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, before + row.err);
  }
}

// Each member of the platform's usual error object, alone and holding no text, leaves the error
// without a description; a member it does not have makes the object the platform's own words.
TEST(Answers, EachMemberOfTheUsualErrorObjectIsKnown) {
  const std::string none = "The platform answered HTTP 400 without an error description.";
  struct Member {
    std::string error;
    std::string message;
  };
  const std::vector<Member> members = {
      {R"({"message": ""})", none},
      {R"({"message": null})", none},
      {R"({"type": ""})", none},
      {R"({"code": 5})", none},
      {R"({"error_subcode": 5})", none},
      {R"({"error_user_title": ""})", none},
      {R"({"error_user_msg": ""})", none},
      {R"({"fbtrace_id": "A1"})", none},
      {R"({"is_transient": false})", none},
      {R"({"error_msg": ""})", R"({"error_msg":""})"},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.error);
    const auto e = orvo::testing::failure_of([&] {
      kinnet_business::decode_answer(400, R"({"error": )" + m.error + "}", "http://127.0.0.1:9");
    });
    EXPECT_EQ(e.api_error_message(), m.message);
    EXPECT_EQ(e.kind(), kinnet_business::KinnetRequestError::Kind::refused);
  }
}

// What holds something is one rule over both readings of an answer, the tree and the DOM, and the
// judgement of an answer's error member follows it: an error that holds something is an error.
TEST(Answers, WhatHoldsSomethingIsOneRuleOverBothReadings) {
  const std::vector<std::pair<std::string, bool>> values = {
      {"null", false},  {"false", false}, {"true", true},
      {"0", false},     {"-1", true},     {"1", true},
      {"0.0", false},   {"-0.5", true},   {"18446744073709551615", true},
      {R"("")", false}, {R"("x")", true}, {"[]", false},
      {"[0]", true},    {"{}", false},    {R"({"a": null})", true},
  };
  for (const auto& [text, holds] : values) {
    SCOPED_TRACE(text);
    kinnet_business::JsonError fault;
    const std::optional<Json> tree = kinnet_business::parse_json(text, fault);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(kinnet_business::truthy(*tree), holds);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    ASSERT_EQ(kinnet_business::read_dom(parser, text, root), simdjson::SUCCESS);
    EXPECT_EQ(kinnet_business::truthy(root), holds);
    bool refused = false;
    try {
      kinnet_business::decode_answer(200, R"({"error": )" + text + "}", "http://127.0.0.1:9");
    } catch (const kinnet_business::KinnetRequestError& e) {
      refused = e.kind() == kinnet_business::KinnetRequestError::Kind::refused;
    }
    EXPECT_EQ(refused, holds);
  }
}

}  // namespace answers_test
