// The creative group against the simulator: what the user sees, the uploads the platform receives
// and the exact create and update requests.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulator.hpp"
#include "support.hpp"

namespace {

using orvo::testing::concat;
using orvo::testing::squeeze;
namespace fs = std::filesystem;
using orvo::testing::lines_of;
using orvo::testing::lost_answer_sentence;
using orvo::testing::Orvo;
using orvo::testing::Result;
using orvo::testing::TempDir;
using orvo::testing::words_of;
using Json = nlohmann::ordered_json;
using Form = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// The whole report for a missing ad account is these two lines. Tests pass it through error_line,
// so stderr must hold exactly "Error: ", both lines and one newline. The list command and the
// create/update checks give it with status 2.
const std::string NO_ACCOUNT =
    "No ad account configured.\nUse --ad-account-id or set the AD_ACCOUNT_ID environment variable.";
// These are the supported suffixes as a refusal lists them after "Supported: ". Tests compare the
// message whole, so the order and the ", " separators are part of the expected output.
const std::string IMAGE_SUFFIXES = ".bmp, .gif, .jpeg, .jpg, .png, .webp";
const std::string VIDEO_SUFFIXES = ".avi, .mkv, .mov, .mp4, .wmv";
// This is the fields query that list, get and both reads of an update must carry. It is compared
// as one exact string, so the order of the names matters as much as the set.
const std::string CREATIVE_FIELDS =
    "name,id,effective_object_story_id,status,thumbnail_url,image_hash,object_story_spec,"
    "asset_feed_spec,title,body";

// Each refusal and failure is expected on stderr as this prefix, the message and one newline. A
// two-line message such as NO_ACCOUNT keeps its inner newline, and "Nope" gives "Error: Nope" plus
// a newline.
std::string error_line(const std::string& message) {
  return "Error: " + message + "\n";
}

// What the platform receives for these parameters: text as it is, anything else as compact JSON.
Form form_of(const Json& params) {
  // Keys come out in the insertion order of the ordered_json, so comparing two Forms checks the
  // order of a request's fields too. For example {"name":"N","object_story_spec":{"page_id":"P"}}
  // gives name=N, then object_story_spec={"page_id":"P"}; dump() without an indent writes no
  // spaces.
  Form form;
  for (const auto& [key, value] : params.items())
    form.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
  return form;
}

// `text` with every `from` replaced by `to` (upload results that a case cannot know beforehand).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes just past the inserted text. A replacement that itself contains `from` is
  // therefore not replaced again, and the loop ends. For example, replaced("HASH,HASH", "HASH",
  // "h1") gives "h1,h1".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Each test gets its own simulator, command runner and temporary directory. `s` is declared before
// `orvo` because `orvo` is built from it. Loops over cases clear only the recorded requests, so
// what earlier cases stored is still counted by nodes_of().
class CreativeTest : public ::testing::Test {
 protected:
  CreativeTest() {
    // This stores the node act_1 of type "Ledger". Every upload and create path below starts with
    // act_1.
    s.add("Ledger", {{"id", "act_1"}});
    // Commands find the account through this variable, so most cases pass no --ad-account-id.
    // Tests of the missing account erase the variable or override it with an empty
    // --ad-account-id.
    orvo.env["AD_ACCOUNT_ID"] = "act_1";
  }

  // A file in the temporary directory, by its resolved path (what the command receives); an image
  // unless said otherwise, so that the platform takes it.
  std::string file(const std::string& name, const std::string& content = orvo::testing::png()) {
    // canonical() needs the written file to exist and resolves links in the temporary directory's
    // own path. The returned path therefore matches the one a command prints in its reports. The
    // default content comes from png(), so an upload of the file is accepted.
    return fs::canonical(dir.write(name, content)).string();
  }

  // Returns the recorded requests with exactly this method and path, in the order sent. Paths are
  // compared as the simulator records them, without a leading slash ("act_1/adcreatives", "cr1").
  std::vector<sim::RecordedRequest> on_path(const std::string& method,
                                            const std::string& path) const {
    std::vector<sim::RecordedRequest> out;
    for (const auto& r : s.requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
  // These are the create requests of the current case. Tests expect one on success and none
  // whenever a check or an upload fails first.
  std::vector<sim::RecordedRequest> creates() const { return on_path("POST", "act_1/adcreatives"); }

  // The uploads in the order made, as "image NAME" / "video NAME"; each must carry its file in
  // the part the platform reads.
  std::vector<std::string> uploads() const {
    std::vector<std::string> out;
    for (const auto& r : s.requests()) {
      // An image goes to adimages and a video to advideos. Every other request is skipped,
      // including reads and the create.
      const bool image = r.path == "act_1/adimages";
      if (r.method != "POST" || (!image && r.path != "act_1/advideos")) continue;
      // Each upload must be a multipart request with a single part. The part's filename is the
      // name as sent on the wire, which for escaped names differs from the file's own name.
      EXPECT_EQ(r.parts.size(), 1u);
      // This guards the index below once the expectation above has already failed for a request
      // without parts.
      if (r.parts.empty()) continue;
      // The part must be named "filename" for an image and "source" for a video.
      EXPECT_EQ(r.parts[0].name, image ? "filename" : "source");
      out.push_back((image ? "image " : "video ") + r.parts[0].filename);
    }
    return out;
  }

  // "METHOD path" of every request, in order.
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    // Used where the exact sequence of reads, uploads and updates matters, as in the update tests.
    for (const auto& r : s.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  // Upload results in upload order; what the platform stored last.
  std::string hash(std::size_t i) const {
    // Returns the i-th stored image, counted over the whole test rather than the current case.
    // at() throws if fewer images were stored.
    return s.nodes_of("AdImage").at(i)["hash"].get<std::string>();
  }
  std::string video_id(std::size_t i) const {
    return s.nodes_of("AdVideo").at(i)["id"].get<std::string>();
  }
  // Returns an empty string when nothing of that type was stored. Cases without an upload can
  // still pass last_hash() or last_video() to replaced(), because their specs hold no placeholder
  // for it.
  std::string last_of(const std::string& type, const char* key) const {
    const auto all = s.nodes_of(type);
    return all.empty() ? "" : all.back()[key].get<std::string>();
  }
  std::string last_hash() const { return last_of("AdImage", "hash"); }
  std::string last_video() const { return last_of("AdVideo", "id"); }
  // After a successful create this is the id of the creative just made, since it is the newest
  // stored.
  std::string last_creative() const { return last_of("AdCreative", "id"); }

  // The progress lines of these uploads ("image NAME" / "video NAME").
  static std::vector<std::string> progress(const std::vector<std::string>& made) {
    // Relies on the "image " / "video " prefix being six characters long: "video v.mp4" becomes
    // "Uploading video v.mp4...".
    std::vector<std::string> lines;
    for (const auto& u : made)
      lines.push_back((u[0] == 'i' ? "Uploading image " : "Uploading video ") + u.substr(6) +
                      "...");
    return lines;
  }

  // One create request holding `params` and then `common`; the progress lines, then `success`
  // with the new id.
  void expect_created(Json params, const Json& common, const std::vector<std::string>& made,
                      const std::string& success, const Result& r) const {
    // `params` is a copy, so the keys of `common` are appended after the caller's keys, in
    // `common`'s order. A key already present would keep its place and take the new value.
    for (const auto& [k, v] : common.items()) params[k] = v;
    // The ASSERT returns from this helper, so creates()[0] below is read only when exactly one
    // create was sent.
    ASSERT_EQ(creates().size(), 1u);
    EXPECT_EQ(creates()[0].form, form_of(params));
    std::vector<std::string> err = progress(made);
    // The success line ends with the id the simulator gave the new creative.
    err.push_back(success + " (ID: " + last_creative() + ")");
    EXPECT_EQ(lines_of(r.err), err);
  }

  Result create(const Args& extra) {
    // Every create made through this helper is named N, which is why the success lines below read
    // 'N'.
    return orvo.run(concat({"ads", "creative", "create", "--name", "N"}, extra));
  }

  sim::Simulator s;
  // Built from `s`, which is declared first and so constructed first.
  Orvo orvo{s};
  TempDir dir;
};

// ---------------------------------------------------------------------------------------------
// list, get, delete

TEST_F(CreativeTest, ListReadsTheAccountsCreativesWithTheFieldsAndLimit) {
  // Two creatives on the account's adcreatives edge. The second is stored with no status and no
  // title.
  s.add("AdCreative", {{"id", "cr1"}, {"name", "First"}, {"status", "ACTIVE"}, {"title", "T"}},
        "act_1", "adcreatives");
  s.add("AdCreative", {{"id", "cr2"}, {"name", "Second"}, {"body", "B"}}, "act_1", "adcreatives");
  struct Case {
    Args args;
    std::string limit;
  };
  // The default limit is 10, -l and --limit are one option, and a limit of 0 is passed on
  // unchanged rather than refused.
  for (const Case& c : std::vector<Case>{
           {{}, "10"}, {{"-l", "25"}, "25"}, {{"--limit", "25"}, "25"}, {{"--limit", "0"}, "0"}}) {
    // Cleared so each case sees only its own single GET.
    s.clear_requests();
    Result r = orvo.run(concat({"ads", "creative", "list"}, c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto gets = on_path("GET", "act_1/adcreatives");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].query.at("fields"), CREATIVE_FIELDS);
    EXPECT_EQ(gets[0].query.at("limit"), c.limit);
    const auto lines = lines_of(r.out);
    // The output is the header, a line not compared here, then one row per creative.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(words_of(lines[0]),
              (std::vector<std::string>{"name", "id", "status", "title", "body"}));
    // words_of splits on whitespace, so empty cells vanish. First has no body and yields four
    // words.
    EXPECT_EQ(words_of(lines[2]), (std::vector<std::string>{"First", "cr1", "ACTIVE", "T"}));
    // A creative made without a status is active, as the platform shows it.
    EXPECT_EQ(words_of(lines[3]), (std::vector<std::string>{"Second", "cr2", "ACTIVE", "B"}));
  }
}

TEST_F(CreativeTest, ListNeedsAnAccountAndGetDoesNot) {
  // With neither the variable nor --ad-account-id there is no account. list then refuses with
  // status 2 before any request.
  orvo.env.erase("AD_ACCOUNT_ID");
  Result r = orvo.run({"ads", "creative", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, error_line(NO_ACCOUNT));
  EXPECT_TRUE(s.requests().empty());

  // get reads the creative by its id alone, so it runs without an account.
  s.add("AdCreative", {{"id", "cr1"}, {"name", "Only"}}, "act_1", "adcreatives");
  r = orvo.run({"--output", "json", "ads", "creative", "get", "cr1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The JSON output is an array holding one object with only the fields present. Its status is
  // ACTIVE although none was stored.
  EXPECT_EQ(nlohmann::json::parse(r.out),
            nlohmann::json::parse(R"([{"name": "Only", "id": "cr1", "status": "ACTIVE"}])"));
  ASSERT_EQ(s.requests().size(), 1u);
  EXPECT_EQ(s.requests()[0].path, "cr1");
  EXPECT_EQ(s.requests()[0].query.at("fields"), CREATIVE_FIELDS);
}

TEST_F(CreativeTest, ReadFailuresAreOneLineWithStatus4) {
  // error_user_msg is set to show that read failures leave it out. The report stays one line,
  // unlike the failed create, which adds the user message on a second line.
  const Json error = {{"message", "Nope"}, {"code", 100}, {"error_user_msg", "Not shown"}};
  s.error_next("GET", "act_1/adcreatives", error);
  Result r = orvo.run({"ads", "creative", "list"});
  // Platform errors end with status 4 and nothing on stdout.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, error_line("API error (100): Nope"));
  EXPECT_EQ(r.out, "");

  s.error_next("GET", "cr9", error);
  r = orvo.run({"ads", "creative", "get", "cr9"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, error_line("API error (100): Nope"));
  EXPECT_EQ(r.out, "");
}

TEST_F(CreativeTest, DeleteReadsTheNameAsksUnlessForcedAndDeletes) {
  // input is fed to stdin and answers the prompt. named says whether the stored creative has a
  // name. deleted says whether a DELETE must reach the simulator.
  struct Case {
    Args args;
    std::string input;
    bool named;
    int status;
    std::string err;
    bool deleted;
  };
  // The prompt has no newline, so the next message follows it on the same stderr line, as the
  // expected texts show.
  const std::string ask = "Delete creative 'Banner' (cr1)? [y/N]: ";
  const std::vector<Case> cases = {
      {{}, "y\n", true, 0, ask + "Deleted creative 'Banner' (cr1).\n", true},
      {{}, "n\n", true, 1, ask + "Aborted!\n", false},
      {{"--force"}, "", true, 0, "Deleted creative 'Banner' (cr1).\n", true},
      {{"-f"}, "", true, 0, "Deleted creative 'Banner' (cr1).\n", true},
      // without a stored name the id stands in both places
      {{},
       "yes\n",
       false,
       0,
       "Delete creative 'cr1' (cr1)? [y/N]: Deleted creative 'cr1' (cr1).\n",
       true},
  };
  // Each case uses a fresh simulator and runner, because a deleted creative would be gone for the
  // next case. `o` has no AD_ACCOUNT_ID, so these cases also show that delete needs no account.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + c.input);
    sim::Simulator fresh;
    Orvo o(fresh);
    Json fields = {{"id", "cr1"}};
    if (c.named) fields["name"] = "Banner";
    fresh.add("AdCreative", fields, "act_1", "adcreatives");
    // The optional flags come after the id. "y" and "yes" confirm; "n" aborts with status 1 and
    // "Aborted!".
    Result r = o.run(concat({"ads", "creative", "delete", "cr1"}, c.args), c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    const auto reqs = fresh.requests();
    ASSERT_FALSE(reqs.empty());
    // In every case the first request reads only name and id, with --force too.
    EXPECT_EQ(reqs[0].method + " " + reqs[0].query.at("fields"), "GET name,id");
    // A deletion adds exactly one more request. An abort stops after the read.
    EXPECT_EQ(reqs.size(), c.deleted ? 2u : 1u);
    // The node remains exactly when nothing was deleted.
    EXPECT_EQ(fresh.node("cr1").has_value(), !c.deleted);
  }
}

TEST_F(CreativeTest, DeleteWhoseNameReadFailsNeitherAsksNorDeletes) {
  // The name read fails although --force skips the prompt. The read comes first, and its failure
  // ends the command with status 4 and no DELETE.
  s.error_next("GET", "cr1", {{"message", "Gone"}, {"code", 803}, {"error_user_msg", "x"}});
  Result r = orvo.run({"ads", "creative", "delete", "cr1", "--force"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, error_line("API error (803): Gone"));
  EXPECT_TRUE(on_path("DELETE", "cr1").empty());
}

// ---------------------------------------------------------------------------------------------
// command line refusals

TEST_F(CreativeTest, TheFrameworkRefusesBadValuesBeforeTheCommandRuns) {
  // A real image, so only the second --images value of its case can be the one refused.
  const std::string image = file("a.jpg");
  // A directory whose name has an accepted suffix, so only the check that it is a file can refuse
  // it.
  fs::create_directory(dir.path() + "/folder.jpg");
  // Choices are case-sensitive (shop_now, carousel, political and paused are refused), and "web"
  // is no applink treatment. The other cases are a missing --name, missing or non-file media, a
  // missing or extra argument, and a limit that is no integer.
  const std::vector<Args> cases = {
      {"ads", "creative", "create", "--page-id", "P", "--body", "B"},  // no --name
      {"ads", "creative", "create", "--name", "N", "--image", dir.path() + "/missing.jpg"},
      {"ads", "creative", "create", "--name", "N", "--image", dir.path() + "/folder.jpg"},
      {"ads", "creative", "create", "--name", "N", "--images", image, "--images",
       dir.path() + "/missing.jpg"},
      {"ads", "creative", "create", "--name", "N", "--videos", dir.path() + "/folder.jpg"},
      {"ads", "creative", "create", "--name", "N", "--call-to-action", "shop_now"},
      {"ads", "creative", "create", "--name", "N", "--call-to-actions", "shop_now"},
      {"ads", "creative", "create", "--name", "N", "--ad-format", "carousel"},
      {"ads", "creative", "create", "--name", "N", "--authorization-category", "political"},
      {"ads", "creative", "create", "--name", "N", "--status", "paused"},
      {"ads", "creative", "create", "--name", "N", "--applink-treatment", "web"},
      {"ads", "creative", "update", "cr1", "--status", "paused"},
      {"ads", "creative", "update", "cr1", "--call-to-action", "shop_now"},
      {"ads", "creative", "update", "cr1", "--video", dir.path() + "/folder.jpg"},
      {"ads", "creative", "get"},
      {"ads", "creative", "delete"},
      {"ads", "creative", "delete", "cr1", "--force", "extra"},
      {"ads", "creative", "list", "--limit", "ten"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Result r = orvo.run(args);
    EXPECT_EQ(r.status, 2);
    // rfind(x, 0) == 0 holds exactly when stderr starts with "Error: ".
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Checked once for all cases: none of them reached the simulator.
  EXPECT_TRUE(s.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// media files

TEST_F(CreativeTest, MediaSuffixIsTheLastDotsOfTheFileNameInAnyCase) {
  // banner.jpg links to a file stored without a suffix, and shown.gif links to real.png. Both
  // links sit beside their targets in the temporary directory.
  fs::create_symlink(file("stored", "no suffix"), dir.path() + "/banner.jpg");
  fs::create_symlink(file("real.png"), dir.path() + "/shown.gif");
  struct Case {
    std::string name;  // below the temporary directory; created unless it is a link above
    std::string option;
    // "''" in this column means an empty suffix in the message. An empty string means the file is
    // accepted.
    std::string suffix;  // refused with this suffix; empty when accepted
    std::string uploaded;
  };
  // The suffix is what follows the last dot of the name, matched in any case and reported in lower
  // case: photo.TIFF gives '.tiff'. A name whose only dot comes first (.png), or that ends in a
  // dot, has none. For a link the target decides, and the upload carries the target's name.
  const std::vector<Case> cases = {
      {"Banner.PNG", "--image", "", "image Banner.PNG"},
      {"summer.sale.jpg", "--image", "", "image summer.sale.jpg"},
      {"photo.Jpg", "--image", "", "image photo.Jpg"},
      {"clip.MP4", "--video", "", "video clip.MP4"},
      {"shown.gif", "--image", "", "image real.png"},  // a link is named by its target
      {"Banner2.PNG", "--video", ".png", ""},
      {"photo.TIFF", "--image", ".tiff", ""},
      {"archive.jpg.zip", "--image", ".zip", ""},
      {"clip.mpeg", "--video", ".mpeg", ""},
      {"clip.mp4.part", "--video", ".part", ""},
      {"photo", "--image", "''", ""},
      {".png", "--image", "''", ""},
      {"photo.", "--image", "''", ""},
      {"banner.jpg", "--image", "''", ""},  // a link to a file stored without a suffix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.option);
    s.clear_requests();
    const std::string path = dir.path() + "/" + c.name;
    // The two links already exist; every other name is created as an image.
    if (!fs::exists(path)) file(c.name);
    // Each case has one media option plus a page id, so an accepted file makes a standard
    // creative.
    Result r = create({"--page-id", "P", c.option, path});
    if (c.suffix.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(uploads(), std::vector<std::string>{c.uploaded});
      // Drops the six-character "image " or "video " prefix to get the uploaded name.
      const std::string name = c.uploaded.substr(6);
      EXPECT_EQ(lines_of(r.err)[0],
                (c.option == "--image" ? "Uploading image " : "Uploading video ") + name + "...");
      continue;
    }
    // Translates the table's marker into the empty suffix the message shows.
    const std::string suffix = c.suffix == "''" ? "" : c.suffix;
    EXPECT_EQ(r.status, 2);
    // The list follows the option given, so a .png passed to --video is answered with the video
    // suffixes.
    EXPECT_EQ(r.err, error_line("Unsupported format '" + suffix + "'.\nSupported: " +
                                (c.option == "--image" ? IMAGE_SUFFIXES : VIDEO_SUFFIXES)));
    // A refused suffix stops the standard create before any upload.
    EXPECT_TRUE(s.requests().empty());
  }
}

TEST_F(CreativeTest, StandardUploadFailuresCarryTheCodeAndTheUserMessage) {
  const std::string image = file("a.jpg");
  const std::string video = file("v.mov");
  // In a standard create, a failed image upload shows the code and, on a second line, the user
  // message.
  s.error_next("POST", "act_1/adimages",
               {{"message", "Bad image"}, {"code", 2490}, {"error_user_msg", "Use a JPEG."}});
  Result r = create({"--page-id", "P", "--image", image});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "Uploading image a.jpg...\n" + error_line("Image upload failed (2490): Bad image\nUse "
                                                      "a JPEG."));
  // No create follows a failed upload.
  EXPECT_TRUE(creates().empty());

  // Without a user message the report is a single line.
  s.error_next("POST", "act_1/advideos", {{"message", "Bad video"}, {"code", 352}});
  r = create({"--page-id", "P", "--video", video});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "Uploading video v.mov...\n" + error_line("Video upload failed (352): Bad video"));
  EXPECT_TRUE(creates().empty());
}

// ---------------------------------------------------------------------------------------------
// standard creatives

// A file name that libcurl would escape in the upload goes as its escaped form, '"', control
// characters and bytes that are not UTF-8 percent-encoded, and the platform files the image under
// that name: the answer's entry under it is the image, and each name makes its creative, one at a
// time and in dynamic creatives beside the others. The progress line shows the file's own name,
// escaped for the terminal.
TEST_F(CreativeTest, AnImageWhoseNameIsEscapedOnTheWireMakesItsCreative) {
  // file is the name on disk, sent is the filename in the upload's part, and shown is the name in
  // the progress line.
  struct Name {
    std::string file;
    std::string sent;
    std::string shown;
  };
  // '"', control characters and bytes that are not UTF-8 go percent-encoded in upper-case hex,
  // while '%', spaces and valid UTF-8 go as they are. The progress line shows control characters
  // as \r, \n and \t, and bytes that are not UTF-8 as \xNN.
  const std::vector<Name> names = {
      {"a\"b.png", "a%22b.png", "a\"b.png"},
      {"12\" screen.png", "12%22 screen.png", "12\" screen.png"},
      {"a\rb.png", "a%0Db.png", "a\\rb.png"},
      {"a\nb.png", "a%0Ab.png", "a\\nb.png"},
      {"a\tb.png", "a%09b.png", "a\\tb.png"},
      {"50%.png", "50%.png", "50%.png"},
      {"a%22b.png", "a%22b.png", "a%22b.png"},
      {"my photo.png", "my photo.png", "my photo.png"},
      {"été \xe5\x86\x99.png", "été \xe5\x86\x99.png", "été \xe5\x86\x99.png"},
      // bytes that are not UTF-8, which no JSON answer can repeat: Latin-1, a lead byte without
      // its continuation, a sequence cut short, an overlong form, a surrogate
      {"caf\xe9.png", "caf%E9.png", "caf\\xe9.png"},
      {"a\xc3(.png", "a%C3(.png", "a\\xc3(.png"},
      {"a\xe2\x82.png", "a%E2%82.png", "a\\xe2\\x82.png"},
      {"\xc0\xaf.png", "%C0%AF.png", "\\xc0\\xaf.png"},
      {"\xed\xa0\x80.png", "%ED%A0%80.png", "\\xed\\xa0\\x80.png"},
  };
  std::vector<std::string> paths;
  // Each name first makes a standard creative on its own. The paths are kept for the DCO groups
  // below.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Name& n = names[i];
    SCOPED_TRACE(n.sent);
    // One folder each: "a%22b.png" is a name of its own beside a"b.png.
    paths.push_back(file(orvo::testing::numbered("d", static_cast<int>(i)) + "/" + n.file,
                         orvo::testing::png(n.file)));
    // Cleared so uploads() lists only this case's single upload.
    s.clear_requests();
    const Result r = create({"--page-id", "P", "--image", paths.back()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(uploads(), std::vector<std::string>{"image " + n.sent});
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{"Uploading image " + n.shown + "...",
                                        "Created creative 'N' (ID: " + last_creative() + ")"}));
    ASSERT_EQ(creates().size(), 1u);
    // The photo uses the hash stored for this upload, so the command found its image under the
    // wire name in the answer.
    EXPECT_EQ(creates()[0].form_json("object_story_spec")["photo_data"]["image_hash"], last_hash());
  }
  // A dynamic creative takes ten images at most: the names go in groups of seven, each with names
  // in valid UTF-8 beside the others.
  constexpr std::size_t GROUP = 7;
  // With 14 names the groups are indices 0 to 6 and 7 to 13. min() stops a last group at the end
  // of the list.
  for (std::size_t first = 0; first < names.size(); first += GROUP) {
    SCOPED_TRACE(first);
    // The link URL and the body satisfy the DCO checks, so the images are the only thing that
    // varies.
    Args dco = {"--page-id", "P", "--link-url", "https://e.com", "--body", "B"};
    std::vector<std::string> sent;
    std::vector<std::string> shown;
    for (std::size_t i = first; i < std::min(first + GROUP, names.size()); ++i) {
      dco.insert(dco.end(), {"--images", paths[i]});
      sent.push_back("image " + names[i].sent);
      shown.push_back("Uploading image " + names[i].shown + "...");
    }
    s.clear_requests();
    const Result r = create(dco);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(uploads(), sent);
    std::vector<std::string> err = lines_of(r.err);
    ASSERT_FALSE(err.empty());
    // Drops the final line, the success message, so only the progress lines are compared.
    err.pop_back();
    EXPECT_EQ(err, shown);
    ASSERT_EQ(creates().size(), 1u);
    // There is one feed entry per upload, so no two names were merged into one image.
    EXPECT_EQ(creates()[0].form_json("asset_feed_spec")["images"].size(), sent.size());
  }

  // An answer that names only another image: the file's name shows as the progress line shows
  // it, and the name it went under holds no control character to show another way.
  const std::string path = file("e/a\nb\tc.png");
  // The next image upload is answered with a single entry under x.png, so the command finds none
  // under the name it sent.
  s.answer_next("POST", "act_1/adimages", {{"images", {{"x.png", {{"hash", "h"}}}}}});
  const Result other = create({"--page-id", "P", "--link-url", "https://e.com", "--images", path});
  EXPECT_EQ(other.status, 4);
  // The command exits with status 4. The report shows the file's name escaped, names the wire name
  // and the one name found, and ends with the sentence lost_answer_sentence() gives.
  EXPECT_EQ(other.err,
            "Uploading image a\\nb\\tc.png...\nError: Image upload failed for a\\nb\\tc.png: The "
            "answer to the upload of a%0Ab%09c.png names no image of that name, only x.png. " +
                lost_answer_sentence() + "\n");
}

TEST_F(CreativeTest, StandardCreativeSendsOneStorySpecShapedByItsMedia) {
  // The image lives in a subfolder, yet only its own name appears in the upload.
  const std::string image = file("media/banner.jpg", orvo::testing::png("bytes"));
  const std::string video = file("promo.mp4", "video bytes");
  struct Case {
    Args args;
    std::vector<std::string> uploads;
    std::string spec;  // HASH and VIDEO stand for the upload results
    // These top-level fields are expected after object_story_spec; the object is empty for most
    // cases.
    Json common = Json::object();
  };
  // A link URL makes link_data, with the body as message, the title as name and a call to action
  // that points at the link. Without a link the image becomes photo_data with the body as caption,
  // and an empty --link-url counts as none. A video's call to action gets a link value only when a
  // link is given.
  const std::vector<Case> cases = {
      {{"--image", image, "--link-url", "https://e.com/x", "--body", "B", "--title", "T",
        "--description", "D", "--call-to-action", "SHOP_NOW", "--lumora-user-id", "L"},
       {"image banner.jpg"},
       R"({"page_id":"P","link_data":{"link":"https://e.com/x","message":"B","name":"T",)"
       R"("description":"D","image_hash":"HASH","call_to_action":{"type":"SHOP_NOW",)"
       R"("value":{"link":"https://e.com/x"}}},"lumora_user_id":"L"})"},
      // a photo takes no title, description or call-to-action
      {{"--image", image, "--body", "B", "--title", "T", "--description", "D", "--call-to-action",
        "SHOP_NOW"},
       {"image banner.jpg"},
       R"({"page_id":"P","photo_data":{"image_hash":"HASH","caption":"B"}})"},
      {{"--image", image, "--link-url", ""},
       {"image banner.jpg"},
       R"({"page_id":"P","photo_data":{"image_hash":"HASH"}})"},
      {{"--body", "B", "--link-url", "https://e.com"},
       {},
       R"({"page_id":"P","link_data":{"link":"https://e.com","message":"B"}})"},
      {{"--body", "B", "--lumora-user-id", ""},
       {},
       R"({"page_id":"P","photo_data":{"caption":"B"}})"},
      {{"--video", video, "--call-to-action", "LEARN_MORE"},
       {"video promo.mp4"},
       R"({"page_id":"P","video_data":{"video_id":"VIDEO","call_to_action":{"type":"LEARN_MORE"}}})"},
      {{"--video", video, "--link-url", "https://e.com", "--body", "B", "--title", "T",
        "--description", "D", "--call-to-action", "WATCH_MORE"},
       {"video promo.mp4"},
       R"({"page_id":"P","video_data":{"video_id":"VIDEO","message":"B","title":"T",)"
       R"("description":"D","link_url":"https://e.com","call_to_action":{"type":"WATCH_MORE",)"
       R"("value":{"link":"https://e.com"}}}})"},
      // the common settings come after the story spec; a format or an empty post id is dropped
      {{"--body", "B", "--status", "PAUSED", "--url-tags", "a=1&b=2", "--ad-format", "CAROUSEL",
        "--object-story-id", ""},
       {},
       R"({"page_id":"P","photo_data":{"caption":"B"}})",
       {{"url_tags", "a=1&b=2"}, {"status", "PAUSED"}}},
  };
  // Each case starts with no recorded requests and uses page P and the name Spring.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    Result r = orvo.run(
        concat({"ads", "creative", "create", "--name", "Spring", "--page-id", "P"}, c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(uploads(), c.uploads);
    // Placeholders are upper case, so replacing VIDEO leaves keys such as video_id and video_data
    // alone. last_hash() and last_video() return this case's uploads.
    const std::string spec = replaced(replaced(c.spec, "HASH", last_hash()), "VIDEO", last_video());
    // The name comes first, then the story spec, then the common settings.
    expect_created({{"name", "Spring"}, {"object_story_spec", Json::parse(spec)}}, c.common,
                   c.uploads, "Created creative 'Spring'", r);
    // The last line of stdout is the new creative's id.
    EXPECT_EQ(lines_of(r.out).back(), last_creative());
  }
}

// The platform shows a creative's title and body from the story it was made with, and an update
// that sends a new story shows the new texts.
TEST_F(CreativeTest, ListedCreativesShowTheTitleAndBodyOfTheirStory) {
  const std::string image = file("banner.png", orvo::testing::png("bytes"));
  const std::string video = file("promo.mp4", "video bytes");
  // The same two texts, given once as options and once as the expected listing.
  const Args texts = {"--title", "Summer", "--body", "Cool drinks"};
  const Json both = {{"title", "Summer"}, {"body", "Cool drinks"}};
  struct Case {
    Args create;
    Args update;  // none when empty
    Json shown;   // the title and body listed
  };
  // A link or a video shows both texts, while a photo shows only the body. An update with a new
  // text changes just that text.
  const std::vector<Case> cases = {
      {concat({"--image", image, "--link-url", "https://e.com"}, texts), {}, both},
      {concat({"--link-url", "https://e.com"}, texts), {}, both},
      {concat({"--video", video}, texts), {}, both},
      {concat({"--video", video, "--link-url", "https://e.com"}, texts), {}, both},
      // a photo has no title
      {concat({"--image", image}, texts), {}, {{"body", "Cool drinks"}}},
      {{"--image", image, "--link-url", "https://e.com", "--body", "B"}, {}, {{"body", "B"}}},
      {concat({"--image", image, "--link-url", "https://e.com"}, texts),
       {"--title", "Autumn"},
       {{"title", "Autumn"}, {"body", "Cool drinks"}}},
      {concat({"--video", video}, texts),
       {"--body", "Warm tea"},
       {{"title", "Summer"}, {"body", "Warm tea"}}},
      // an update without a new story leaves the texts as they were
      {concat({"--video", video}, texts), {"--name", "Renamed"}, both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.create) + ::testing::PrintToString(c.update));
    // Creatives of earlier cases stay stored, so the new one is found with last_creative().
    Result r = create(concat({"--page-id", "P"}, c.create));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string id = last_creative();
    if (!c.update.empty()) {
      r = orvo.run(concat({"ads", "creative", "update", id}, c.update));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    // With limit 100, every creative this test made fits in one listing. Its last entry must be
    // this case's creative.
    r = orvo.run({"--output", "json", "ads", "creative", "list", "--limit", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json listed = Json::parse(r.out).back();
    ASSERT_EQ(listed["id"], id);
    Json shown = Json::object();
    // Only these two keys are compared, and one the listing leaves out is left out of `shown` too.
    for (const char* key : {"title", "body"})
      if (listed.contains(key)) shown[key] = listed[key];
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(CreativeTest, StandardChecksComeFirstAndSendNothing) {
  const std::string image = file("a.jpg");
  const std::string video = file("v.mp4");
  struct Case {
    Args args;
    std::string message;
  };
  // --page-id is checked before the image/video conflict, and an empty page id counts as none. An
  // empty body with only a title is no content.
  const std::vector<Case> cases = {
      {{"--body", "B"}, "--page-id is required for image/video creatives."},
      {{"--image", image, "--video", video}, "--page-id is required for image/video creatives."},
      {{"--page-id", "", "--body", "B"}, "--page-id is required for image/video creatives."},
      {{"--page-id", "P", "--image", image, "--video", video},
       "Provide --image or --video, not both."},
      {{"--page-id", "P"}, "Provide at least --image, --video, or --body for the creative."},
      {{"--page-id", "P", "--body", "", "--title", "T"},
       "Provide at least --image, --video, or --body for the creative."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = create(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, error_line(c.message));
    EXPECT_EQ(r.out, "");
  }
  // None of these checks sends a request.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(CreativeTest, AFailedCreateRequestShowsThePlatformsUserMessage) {
  // A failed create shows the platform's user message on a second line, unlike a failed read.
  s.error_next("POST", "act_1/adcreatives",
               {{"message", "Invalid parameter"}, {"code", 100}, {"error_user_msg", "Page?"}});
  Result r = create({"--page-id", "P", "--body", "B"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, error_line("API error (100): Invalid parameter\nPage?"));
  EXPECT_EQ(r.out, "");

  // A 500 answer whose body holds no error object. The code shows as None and the report stays on
  // one line.
  sim::Fault no_description;
  no_description.method = "POST";
  no_description.path = "act_1/adcreatives";
  no_description.status = 500;
  no_description.body = {{"oops", 1}};
  s.fault(no_description);
  // The existing-post mode needs no page or media, so the create is the first request sent.
  r = create({"--object-story-id", "1_2"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("Error: API error (None): ", 0), 0u) << r.err;
}

// ---------------------------------------------------------------------------------------------
// mode dispatch, raw specs and existing posts

struct ModeCase {
  // Options placed after the fixed create prefix with --name N.
  Args args;
  int status;
  std::string message;  // the error, when status is not 0
  Json params;          // the create request, when status is 0
};

TEST_F(CreativeTest, RawSpecAndExistingPostModesSendTheirKeysInOrder) {
  const std::string image = file("a.jpg");
  // These four refusals name the modes a command mixes. Each is compared by its start and its line
  // count.
  const std::string OSS_SHORTCUTS =
      "--object-story-spec is the complete story spec; omit the "
      "--page-id/--image/--video/--body/--title/--link-url/--description/--call-to-action "
      "shortcuts (set them inside the JSON instead).";
  const std::string RAW_EXISTING =
      "Raw spec flags (--object-story-spec / --asset-feed-spec) cannot be combined with "
      "existing-post flags.";
  const std::string RAW_DCO =
      "--asset-feed-spec replaces the --images/--titles/--bodies/... shortcuts; don't combine "
      "them.";
  const std::string EXISTING_DCO =
      "Existing-post flags (--object-story-id, --source-lumora-media-id, --lumora-permalink-url) "
      "cannot be combined with DCO flags.";
  // Keys out of alphabetical order and an unsorted nested array show whether the spec is sent
  // exactly as read.
  const std::string OSS = R"({"z":1,"page_id":"P","link_data":{"link":"https://e.com","a":[2,1]}})";
  // A raw spec is checked first. Its conflicts are refused in this order: existing-post flags,
  // then DCO flags, then the standard shortcuts. Of two malformed JSON values, only the story spec
  // is reported.
  const std::vector<ModeCase> cases = {
      // raw-spec mode wins, and refuses existing-post before DCO options
      {{"--object-story-spec", OSS, "--object-story-id", "1_2", "--images", image},
       2,
       RAW_EXISTING,
       {}},
      {{"--object-story-spec", OSS, "--titles", "T"}, 2, RAW_DCO, {}},
      {{"--asset-feed-spec", "{}", "--bodies", "B"}, 2, RAW_DCO, {}},
      {{"--object-story-spec", OSS, "--page-id", "P"}, 2, OSS_SHORTCUTS, {}},
      {{"--object-story-spec", OSS, "--call-to-action", "SHOP_NOW"}, 2, OSS_SHORTCUTS, {}},
      {{"--object-story-spec", OSS, "--image", image}, 2, OSS_SHORTCUTS, {}},
      // both malformed: only the story spec is reported
      {{"--object-story-spec", "{", "--asset-feed-spec", "["},
       2,
       "--object-story-spec: invalid JSON",
       {}},
      // the story spec goes as read, key order included; the Lumora id is not added to it
      {{"--object-story-spec", OSS, "--lumora-user-id", "L"},
       0,
       "",
       {{"name", "N"}, {"object_story_spec", Json::parse(OSS)}}},
      {{"--object-story-spec", "{}"},
       0,
       "",
       {{"name", "N"}, {"object_story_spec", Json::object()}}},
      // without a story spec the shortcuts are ignored: nothing is uploaded or sent
      {{"--asset-feed-spec", R"({"ad_formats":["SINGLE_IMAGE"]})", "--image", image, "--body", "B"},
       0,
       "",
       {{"name", "N"}, {"asset_feed_spec", {{"ad_formats", {"SINGLE_IMAGE"}}}}}},
      {{"--asset-feed-spec", "{}", "--lumora-user-id", "L", "--page-id", "P", "--status", "PAUSED"},
       0,
       "",
       {{"name", "N"},
        {"status", "PAUSED"},
        {"object_story_spec", {{"page_id", "P"}, {"lumora_user_id", "L"}}},
        {"asset_feed_spec", Json::object()}}},
      {{"--asset-feed-spec", "{}", "--lumora-user-id", "L", "--page-id", ""},
       0,
       "",
       {{"name", "N"},
        {"object_story_spec", {{"lumora_user_id", "L"}}},
        {"asset_feed_spec", Json::object()}}},
      // existing posts: common settings right after the name, the Lumora id at the top level
      {{"--source-lumora-media-id", "M", "--lumora-user-id", "L", "--status", "PAUSED"},
       0,
       "",
       {{"name", "N"},
        {"status", "PAUSED"},
        {"source_lumora_media_id", "M"},
        {"lumora_user_id", "L"}}},
      {{"--lumora-permalink-url", "https://lm/p", "--source-lumora-media-id", "M",
        "--object-story-id", "1_2"},
       0,
       "",
       {{"name", "N"},
        {"object_story_id", "1_2"},
        {"source_lumora_media_id", "M"},
        {"lumora_permalink_url", "https://lm/p"}}},
      {{"--object-story-id", "1_2", "--image", image, "--page-id", "P"},
       0,
       "",
       {{"name", "N"}, {"object_story_id", "1_2"}}},
      {{"--object-story-id", "1_2", "--images", image}, 2, EXISTING_DCO, {}},
      {{"--lumora-permalink-url", "u", "--call-to-actions", "SHOP_NOW"}, 2, EXISTING_DCO, {}},
      // an empty post id makes no existing-post creative
      {{"--object-story-id", "", "--page-id", "P"},
       2,
       "Provide at least --image, --video, or --body for the creative.",
       {}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    Result r = create(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // No case uploads anything, even where --image is given: these modes refuse or ignore the
    // media shortcuts.
    EXPECT_TRUE(uploads().empty());
    if (c.status != 0) {
      // This compares "Error: " plus the message without its newline against the start of stderr.
      // A message followed by parser detail, such as "--object-story-spec: invalid JSON (...)",
      // still matches.
      EXPECT_EQ(r.err.rfind(error_line(c.message).substr(0, 7 + c.message.size()), 0), 0u) << r.err;
      // The line count must also agree, so a one-line message stays one line.
      EXPECT_EQ(lines_of(r.err).size(), lines_of(c.message).size()) << r.err;
      // Every refusal comes before any request.
      EXPECT_TRUE(s.requests().empty());
      continue;
    }
    ASSERT_EQ(creates().size(), 1u);
    EXPECT_EQ(creates()[0].form, form_of(c.params));
    EXPECT_EQ(r.err, "Created creative 'N' (ID: " + last_creative() + ")\n");
    // A success sends only the create request.
    EXPECT_EQ(s.requests().size(), 1u);
  }
}

TEST_F(CreativeTest, ChecksRunInOrderAccountThenEnhancementSpecThenModes) {
  const std::string image = file("a.jpg");
  // An empty --ad-account-id overrides the variable and leaves no account. That check wins over
  // the conflict between a story spec and a post id.
  Result r = orvo.run({"--ad-account-id", "", "ads", "creative", "create", "--name", "N",
                       "--object-story-spec", "{}", "--object-story-id", "1_2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, error_line(NO_ACCOUNT));

  // A malformed enhancement spec is reported before the refusal that mixing an existing post with
  // DCO would give.
  r = create({"--degrees-of-freedom-spec", "{oops", "--object-story-id", "1_2", "--images", image});
  EXPECT_EQ(r.status, 2);
  // Only the start and the end are fixed; the parser's detail between the parentheses is not
  // compared.
  EXPECT_EQ(r.err.rfind("Error: --degrees-of-freedom-spec: invalid JSON (", 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 3), ").\n");
  EXPECT_TRUE(s.requests().empty());

  // an empty enhancement spec is not read at all
  r = create({"--degrees-of-freedom-spec", "", "--object-story-id", "1_2"});
  // An empty enhancement spec adds nothing, so the form holds just the name and the post id.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(creates().at(0).form, (Form{{"name", "N"}, {"object_story_id", "1_2"}}));
}

TEST_F(CreativeTest, CommonSettingsFollowOneOrderWhateverTheCommandLineOrder) {
  struct Case {
    Args args;
    Json common;
  };
  // The order is fixed: url_tags, authorization_category, catalog_slice_id,
  // degrees_of_freedom_spec, status, applink_treatment, contextual_multi_ads. The treatment is
  // sent in lower case and the enhancement spec keeps its own key order. The multi-ads switch
  // becomes an enroll_status of OPT_IN or OPT_OUT, empty tags and an empty slice id are dropped,
  // and an empty {} enhancement spec is still sent.
  const std::vector<Case> cases = {
      {{}, Json::object()},
      {{"--contextual-multi-ads", "--applink-treatment", "WEB_ONLY", "--status", "PAUSED",
        "--degrees-of-freedom-spec", R"({"creative_features_spec":{"b":1,"a":2}})",
        "--catalog-slice-id", "555", "--authorization-category", "POLITICAL", "--url-tags",
        "utm_source=kinnet&utm_campaign=summer sale"},
       {{"url_tags", "utm_source=kinnet&utm_campaign=summer sale"},
        {"authorization_category", "POLITICAL"},
        {"catalog_slice_id", "555"},
        {"degrees_of_freedom_spec", {{"creative_features_spec", {{"b", 1}, {"a", 2}}}}},
        {"status", "PAUSED"},
        {"applink_treatment", "web_only"},
        {"contextual_multi_ads", {{"enroll_status", "OPT_IN"}}}}},
      {{"--no-contextual-multi-ads", "--url-tags", "", "--catalog-slice-id", "",
        "--degrees-of-freedom-spec", "{}"},
       {{"degrees_of_freedom_spec", Json::object()},
        {"contextual_multi_ads", {{"enroll_status", "OPT_OUT"}}}}},
      {{"--applink-treatment", "Deeplink_With_Web_Fallback", "--authorization-category", "NONE"},
       {{"authorization_category", "NONE"}, {"applink_treatment", "deeplink_with_web_fallback"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    // The existing-post mode isolates the common settings: besides them the form holds only the
    // name and the post id.
    Result r = create(concat({"--object-story-id", "1_2"}, c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    Json params = {{"name", "N"}};
    for (const auto& [k, v] : c.common.items()) params[k] = v;
    // In this mode the post id follows the common settings.
    params["object_story_id"] = "1_2";
    ASSERT_EQ(creates().size(), 1u);
    EXPECT_EQ(creates()[0].form, form_of(params));
  }
}

// ---------------------------------------------------------------------------------------------
// JSON arguments

TEST_F(CreativeTest, JsonArgumentsAreObjectsInlineOrFromAFile) {
  // Whitespace around the object and the key order b before a must not change what is sent.
  const std::string object_file = dir.write("feed.json", "\n  {\"b\": [1, 2], \"a\": null}\n");
  const std::string array_file = dir.write("array.json", "[{\"a\": 1}]");
  const std::string empty_file = dir.write("empty.json", "");
  // One byte over 10 MiB.
  const std::string big_file = dir.write("big.json", std::string(10 * 1024 * 1024 + 1, ' '));
  // 5000 nested arrays, which must be refused as invalid JSON.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::string NOT_OBJECT = "--asset-feed-spec: expected a JSON object (e.g. '{...}').";
  const std::string INVALID = "--asset-feed-spec: invalid JSON (";
  struct Case {
    std::string value;
    std::string message;  // the whole message, or its start when it ends in "("
    // The asset_feed_spec expected in the create for accepted values.
    Json sent = nullptr;
  };
  // Only a leading '@' reads a file, so a bare path or " @path" is parsed as JSON text and
  // refused, and a file must hold an object. A file error shows the path normalised: repeated
  // slashes, "." segments, a trailing slash and a leading "./" are removed. A second '@' or a
  // space after the first stays part of the name.
  const std::vector<Case> cases = {
      {"{}", "", Json::object()},
      {" \t{\"x\": {\"z\": 1, \"y\": 2}}\n", "", {{"x", {{"z", 1}, {"y", 2}}}}},
      {"@" + object_file, "", {{"b", {1, 2}}, {"a", nullptr}}},
      {"@" + dir.path() + "//./feed.json", "", {{"b", {1, 2}}, {"a", nullptr}}},
      {object_file, INVALID},
      {" @" + object_file, INVALID},
      {"@" + empty_file, INVALID},
      {"", ""},  // empty: not read, no asset feed
      {deep, INVALID},
      {"[1]", NOT_OBJECT},
      {"null", NOT_OBJECT},
      {"3", NOT_OBJECT},
      {"\"text\"", NOT_OBJECT},
      {"true", NOT_OBJECT},
      {"false", NOT_OBJECT},
      {"@" + array_file, NOT_OBJECT},
      // the path is shown normalised
      {"@" + dir.path() + "//sub/./missing.json/",
       "--asset-feed-spec: file not found: " + dir.path() + "/sub/missing.json"},
      {"@@feed.json", "--asset-feed-spec: file not found: @feed.json"},
      {"@ feed.json", "--asset-feed-spec: file not found:  feed.json"},
      {"@./nothing//here/", "--asset-feed-spec: file not found: nothing/here"},
      // control characters in the path are shown escaped, on the one line
      {"@./new\n//line.json\x1b[2J", "--asset-feed-spec: file not found: new\\n/line.json\\x1b[2J"},
      // "@" alone names the working directory, which is no JSON file
      {"@", "--asset-feed-spec: cannot read file: . (Is a directory)"},
      {"@" + big_file, "--asset-feed-spec: file too large: " + big_file + " (more than 10 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 80));
    s.clear_requests();
    Result r = create({"--asset-feed-spec", c.value, "--page-id", "P"});
    if (!c.message.empty()) {
      EXPECT_EQ(r.status, 2);
      if (c.message.back() == '(') {
        EXPECT_EQ(r.err.rfind("Error: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - 3), ").\n") << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
      } else {
        EXPECT_EQ(r.err, error_line(c.message));
      }
      EXPECT_TRUE(s.requests().empty());
      continue;
    }
    // An empty value is not read. With only --page-id left, the standard mode then has no content
    // and refuses with status 2.
    ASSERT_EQ(r.status, c.value.empty() ? 2 : 0) << r.err;
    if (c.value.empty()) continue;  // the standard mode then wants content
    // --page-id alone builds a story spec holding only page_id, sent before the asset feed.
    Json params = {
        {"name", "N"}, {"object_story_spec", {{"page_id", "P"}}}, {"asset_feed_spec", c.sent}};
    EXPECT_EQ(creates().at(0).form, form_of(params));
  }
}

// The reader once stopped at a NUL byte and sent the first object alone, and turned integers
// beyond 64 bits into doubles: both are refused, and nothing is sent.
TEST_F(CreativeTest, JsonArgumentsAreReadWholeAndUnchanged) {
  // A NUL byte separates two objects, and the whole file is parsed. The first object is 15
  // characters, so the NUL at column 16 is reported as the error.
  const std::string nul_file = dir.write(
      "nul.json", std::string(R"({"page_id":"P"})") + '\0' + R"({"link_data":{"link":"x"}})");
  const std::string nul_after_blank = dir.write("blank.json", std::string("{}\n") + '\0');
  struct Case {
    Args args;
    std::string message;
  };
  const std::string nul =
      "syntax error while parsing value - unexpected control character U+0000 "
      "(NUL); expected end of input).";
  // The last case is 2^64, one past the largest unsigned 64-bit integer. It is refused instead of
  // being read as a double.
  const std::vector<Case> cases = {
      {{"--object-story-spec", "@" + nul_file},
       "--object-story-spec: invalid JSON (parse error at line 1, column 16: " + nul},
      {{"--asset-feed-spec", "@" + nul_after_blank, "--page-id", "P"},
       "--asset-feed-spec: invalid JSON (parse error at line 2, column 1: " + nul},
      {{"--object-story-spec", R"({"page_id":18446744073709551616})"},
       "--object-story-spec: invalid JSON (integer out of 64-bit range parsing "
       "'18446744073709551616')."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    Result r = create(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, error_line(c.message));
    // Each refusal is the whole of stderr, and nothing is sent.
    EXPECT_TRUE(s.requests().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// dynamic creatives

// `option value` `n` times.
Args repeated(const std::string& option, const std::string& value, int n) {
  // For example, repeated("--images", "a", 2) gives --images a --images a; n of 0 or below gives
  // nothing.
  Args out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), {option, value});
  return out;
}

TEST_F(CreativeTest, DcoChecksRefuseBeforeAnyRequest) {
  const std::string image = file("a.jpg");
  const std::string video = file("v.mp4");
  const Args base = {"--page-id", "P", "--link-url", "https://e.com"};
  struct Case {
    Args args;
    std::string message;
  };
  // The checks run in this order: the page id (even with 11 images), then an empty link URL, then
  // the counts with images checked before titles, then the need for media, then the format for
  // mixed media.
  const std::vector<Case> cases = {
      {concat({"--link-url", "L"}, repeated("--images", image, 11)),
       "--page-id is required for DCO creatives."},
      {{"--page-id", "P", "--link-url", "", "--images", image},
       "--link-url is required for DCO creatives."},
      {concat(base, repeated("--images", image, 11)), "DCO supports up to 10 images (got 11)."},
      {concat(base, repeated("--videos", video, 11)), "DCO supports up to 10 videos (got 11)."},
      {concat(base, repeated("--titles", "T", 6)), "DCO supports up to 5 titles (got 6)."},
      {concat(base, repeated("--bodies", "B", 6)), "DCO supports up to 5 body texts (got 6)."},
      {concat(base, repeated("--descriptions", "D", 6)),
       "DCO supports up to 5 descriptions (got 6)."},
      {concat(base, repeated("--call-to-actions", "SHOP_NOW", 6)),
       "DCO supports up to 5 CTAs (got 6)."},
      {concat(concat(base, repeated("--titles", "T", 6)), repeated("--images", image, 11)),
       "DCO supports up to 10 images (got 11)."},
      {concat(base, repeated("--titles", "T", 5)),
       "DCO requires at least one --images or --videos asset."},
      {concat(base, {"--images", image, "--videos", video}),
       "DCO with both --images and --videos needs an explicit --ad-format (e.g. SINGLE_VIDEO or "
       "AUTOMATIC_FORMAT) — an asset feed allows only one ad format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Result r = create(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, error_line(c.message));
  }
  // Checked once after all cases: none of them sent a request.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(CreativeTest, DcoUploadsImagesThenVideosAndSendsTheAssetFeed) {
  const std::string a = file("one/a.jpg", orvo::testing::png("a"));
  const std::string b = file("b.png", orvo::testing::png("b"));
  const std::string v = file("v.mp4", "video v");
  const std::string w = file("w.mov", "video w");
  struct Case {
    Args args;
    std::vector<std::string> uploads;
    std::string feed;  // HASH_a, HASH_b, VIDEO0, VIDEO1 stand for the upload results
    // For DCO, the story spec holds the page and, when given, the Lumora id.
    std::string spec = R"({"page_id":"P"})";
    Json common = Json::object();
  };
  // Images upload before videos whatever the command-line order. Without --ad-format, videos alone
  // give SINGLE_VIDEO and images alone SINGLE_IMAGE. Empty titles and repeated calls to action are
  // kept in the order given.
  const std::vector<Case> cases = {
      // videos typed first still upload after every image
      {{"--videos", v, "--images", a, "--ad-format", "AUTOMATIC_FORMAT", "--images", b},
       {"image a.jpg", "image b.png", "video v.mp4"},
       R"({"ad_formats":["AUTOMATIC_FORMAT"],"images":[{"hash":"HASH_a"},{"hash":"HASH_b"}],)"
       R"("videos":[{"video_id":"VIDEO0"}],"link_urls":[{"website_url":"https://e.com"}]})"},
      {{"--videos", w, "--videos", v, "--titles", "T1", "--titles", "", "--lumora-user-id", "L"},
       {"video w.mov", "video v.mp4"},
       R"({"ad_formats":["SINGLE_VIDEO"],"videos":[{"video_id":"VIDEO0"},{"video_id":"VIDEO1"}],)"
       R"("titles":[{"text":"T1"},{"text":""}],"link_urls":[{"website_url":"https://e.com"}]})",
       R"({"page_id":"P","lumora_user_id":"L"})"},
      // the same image twice is uploaded twice; the format is not compared with the media
      {{"--images", a, "--images", a, "--ad-format", "SINGLE_VIDEO", "--lumora-user-id", ""},
       {"image a.jpg", "image a.jpg"},
       R"({"ad_formats":["SINGLE_VIDEO"],"images":[{"hash":"HASH_a"},{"hash":"HASH_a"}],)"
       R"("link_urls":[{"website_url":"https://e.com"}]})"},
      {{"--call-to-actions", "SHOP_NOW", "--images", b, "--descriptions", "D", "--bodies", "B2",
        "--bodies", "B1", "--call-to-actions", "LEARN_MORE", "--call-to-actions", "SHOP_NOW",
        "--status", "PAUSED", "--no-contextual-multi-ads"},
       {"image b.png"},
       R"({"ad_formats":["SINGLE_IMAGE"],"images":[{"hash":"HASH_b"}],)"
       R"("bodies":[{"text":"B2"},{"text":"B1"}],"descriptions":[{"text":"D"}],)"
       R"("call_to_action_types":["SHOP_NOW","LEARN_MORE","SHOP_NOW"],)"
       R"("link_urls":[{"website_url":"https://e.com"}]})",
       R"({"page_id":"P"})",
       {{"status", "PAUSED"}, {"contextual_multi_ads", {{"enroll_status", "OPT_OUT"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    // Videos stored by earlier cases are still there. Counting them first lets VIDEO0 stand for
    // this case's first video.
    const std::size_t videos_before = s.nodes_of("AdVideo").size();
    // --image and --body are standard shortcuts. Next to DCO flags they upload nothing and add
    // nothing to the feed.
    Result r = create(
        concat({"--page-id", "P", "--link-url", "https://e.com", "--image", a, "--body", "ignored"},
               c.args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(uploads(), c.uploads);
    std::string feed = c.feed;
    // Each stored image fills the placeholder named by its first letter. The first a.jpg stored in
    // the test fills HASH_a, so every upload of a.jpg must get that same hash for the feed to
    // match.
    for (const auto& img : s.nodes_of("AdImage")) {
      feed = replaced(feed, "HASH_" + img["name"].get<std::string>().substr(0, 1),
                      img["hash"].get<std::string>());
    }
    // Video placeholders count from this case's first video. With two videos stored before the
    // case, VIDEO0 is video_id(2).
    for (std::size_t i = videos_before; i < s.nodes_of("AdVideo").size(); ++i)
      feed = replaced(feed, "VIDEO" + std::to_string(i - videos_before), video_id(i));
    // A DCO success reads "Created DCO creative" rather than "Created creative".
    expect_created({{"name", "N"},
                    {"object_story_spec", Json::parse(c.spec)},
                    {"asset_feed_spec", Json::parse(feed)}},
                   c.common, c.uploads, "Created DCO creative 'N'", r);
  }
}

TEST_F(CreativeTest, DcoAcceptsEveryLimitExactly) {
  const std::string a = file("a.jpg");
  const std::string v = file("v.mp4");
  // Images together with videos need an explicit format, CAROUSEL here.
  Args args = {"--page-id", "P", "--link-url", "https://e.com", "--ad-format", "CAROUSEL"};
  // Every DCO list is filled to its maximum.
  for (const Args& more :
       {repeated("--images", a, 10), repeated("--videos", v, 10), repeated("--titles", "T", 5),
        repeated("--bodies", "B", 5), repeated("--descriptions", "D", 5),
        repeated("--call-to-actions", "SIGN_UP", 5)})
    args = concat(args, more);
  Result r = create(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // 10 images plus 10 videos, each uploaded.
  EXPECT_EQ(uploads().size(), 20u);
  const Json feed = creates().at(0).form_json("asset_feed_spec");
  // Each feed list holds exactly the number given.
  for (const auto& [key, n] : {std::pair{"images", 10},
                               {"videos", 10},
                               {"titles", 5},
                               {"bodies", 5},
                               {"descriptions", 5},
                               {"call_to_action_types", 5}})
    EXPECT_EQ(feed.at(key).size(), static_cast<std::size_t>(n)) << key;
}

TEST_F(CreativeTest, DcoFileFailuresStopBeforeTheCreativeIsMade) {
  const std::string a = file("a.jpg", orvo::testing::png("a"));
  const std::string b = file("b.jpg", orvo::testing::png("b"));
  const std::string tiff = file("scan.tiff");
  const std::string v = file("v.mp4");
  const Args base = {"--page-id", "P", "--link-url", "https://e.com"};

  // a refused suffix after the first image was uploaded
  Result r = create(concat(base, {"--images", a, "--images", tiff}));
  // In DCO each file's suffix is checked when its turn to upload comes. a.jpg is already uploaded
  // when scan.tiff is refused with status 2.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Uploading image a.jpg...\n" +
                       error_line("Unsupported format '.tiff'.\nSupported: " + IMAGE_SUFFIXES));
  EXPECT_EQ(uploads(), std::vector<std::string>{"image a.jpg"});
  EXPECT_TRUE(creates().empty());

  // a refused video upload: the platform's message alone, no code and no user message
  s.clear_requests();
  // A DCO upload failure names the file and shows only the platform's message, without the code or
  // the user message.
  s.error_next("POST", "act_1/advideos",
               {{"message", "Too long"}, {"code", 351}, {"error_user_msg", "Trim it."}});
  // Images go first, so the video fails after a.jpg was uploaded.
  r = create(concat(base, {"--videos", v, "--images", a, "--ad-format", "AUTOMATIC_FORMAT"}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Uploading image a.jpg...\nUploading video v.mp4...\n" +
                       error_line("Video upload failed for v.mp4: Too long"));
  EXPECT_EQ(uploads(), (std::vector<std::string>{"image a.jpg", "video v.mp4"}));
  EXPECT_TRUE(creates().empty());

  s.clear_requests();
  // Status 400, and skip 1 lets the first image upload through so that only the second fails.
  s.error_next("POST", "act_1/adimages", {{"message", "Corrupt"}, {"code", 1}}, 400, 1);
  r = create(concat(base, {"--images", a, "--images", b}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(lines_of(r.err).back(), "Error: Image upload failed for b.jpg: Corrupt");
  EXPECT_TRUE(creates().empty());

  // the create request refused after every upload
  s.clear_requests();
  // A create refused after successful uploads shows the user message and exits with status 4.
  s.error_next("POST", "act_1/adcreatives",
               {{"message", "Invalid"}, {"code", 100}, {"error_user_msg", "Use a DCO ad set."}});
  r = create(concat(base, {"--images", a}));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Uploading image a.jpg...\n" +
                       error_line("API error (100): Invalid\nUse a DCO ad set."));
  EXPECT_EQ(uploads(), std::vector<std::string>{"image a.jpg"});
}

TEST_F(CreativeTest, AFileThatChangesDuringTheRunEndsWithStatus2AndNoCreative) {
  const std::string a = file("a.jpg", orvo::testing::png("a"));
  // The arguments end in --images, so each case's second file completes them.
  const Args base = {"--page-id", "P", "--link-url", "https://e.com", "--images", a, "--images"};
  struct Case {
    std::string name;
    std::function<void(const std::string&)> change;
    std::string message;
  };
  // The second file is removed, or replaced by a directory, after its path was checked. The names
  // with a line break must not produce a second, forged report line.
  const std::vector<Case> cases = {
      {"gone.jpg", [](const std::string& p) { fs::remove(p); }, "File not found: "},
      {"swapped.jpg",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "Cannot read file "},
      // a line break in the path is shown escaped, on the one line of the report
      {"gone\nError: forged.jpg", [](const std::string& p) { fs::remove(p); }, "File not found: "},
      {"swapped\nError: forged.jpg",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "Cannot read file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.clear_requests();
    const std::string second = file(c.name);
    // The change runs when the first image upload arrives, so the second file changes between its
    // check and its read.
    s.on_next("POST", "act_1/adimages", [&] { c.change(second); });
    Result r = create(concat(base, {second}));
    EXPECT_EQ(r.status, 2);
    const auto lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    // The last stderr line starts with the message and the path, with its line break shown as \n.
    EXPECT_EQ(lines.back().rfind("Error: " + c.message + replaced(second, "\n", "\\n"), 0), 0u)
        << r.err;
    // Only the first file was uploaded, and no creative was made.
    EXPECT_EQ(uploads(), std::vector<std::string>{"image a.jpg"});
    EXPECT_TRUE(creates().empty());
  }
}

TEST_F(CreativeTest, AMediaFileThatCannotBeOpenedEndsWithStatus2BeforeAnythingIsSent) {
  // A socket passes every check of its path, and nobody can open it, root included.
  const std::string socket_path = fs::canonical(dir.path()).string() + "/banner.jpg";
  // The socket is bound under an image name in the temporary directory. It exists and is no
  // directory, yet opening it fails.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed-size array, so the path and its terminating NUL must fit in it.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The expected report: the progress line, then status 2 with the path and strerror(ENXIO).
  const std::string report =
      "Uploading image banner.jpg...\n" +
      error_line("Cannot read file " + socket_path + ": " + std::strerror(ENXIO) + ".");
  // The file is the fault reported, also when the settings would be refused as well.
  for (const bool with_token : {true, false}) {
    SCOPED_TRACE(with_token ? "with a token" : "without a token");
    // The variable stays erased for the second pass, the only difference between the two passes.
    if (!with_token) orvo.env.erase("ORVO_ACCESS_TOKEN");
    Result r = create({"--image", socket_path, "--page-id", "P"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, report);
    // Neither pass sends a request.
    EXPECT_TRUE(s.requests().empty());
  }
  ::close(sock);
}

TEST_F(CreativeTest, ACreateAnswerWithoutAnIdIsASuccessShownWithNone) {
  const std::string image = file("a.jpg");
  // An answer with a name and a status but no id.
  const Json answer = {{"name", "N"}, {"status", "PAUSED"}};
  struct Case {
    Args args;
    std::vector<std::string> uploads;
    std::string success;
    Json answer;
  };
  // The cases are a standard create with an upload, an existing post, a raw spec, a DCO create,
  // and an answer whose id is null.
  const std::vector<Case> cases = {
      {{"--page-id", "P", "--image", image, "--link-url", "https://e.com"},
       {"image a.jpg"},
       "Created creative 'N' (ID: None)",
       answer},
      {{"--object-story-id", "1_2"}, {}, "Created creative 'N' (ID: None)", answer},
      {{"--object-story-spec", R"({"page_id":"P"})"},
       {},
       "Created creative 'N' (ID: None)",
       answer},
      {{"--page-id", "P", "--link-url", "https://e.com", "--images", image},
       {"image a.jpg"},
       "Created DCO creative 'N' (ID: None)",
       answer},
      {{"--object-story-id", "1_2"},
       {},
       "Created creative 'N' (ID: None)",
       {{"id", nullptr}, {"name", "N"}}},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"json", "table"}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " " + format);
      s.clear_requests();
      // The next create is answered with this case's answer.
      s.answer_next("POST", "act_1/adcreatives", c.answer);
      Result r = orvo.run(
          concat({"--output", format, "ads", "creative", "create", "--name", "N"}, c.args));
      EXPECT_EQ(r.status, 0) << r.err;
      // the creative was made once; nothing tells a script to make it again
      EXPECT_EQ(creates().size(), 1u);
      EXPECT_EQ(uploads(), c.uploads);
      std::vector<std::string> err = progress(c.uploads);
      err.push_back(c.success);
      EXPECT_EQ(lines_of(r.err), err);
      if (format == "json") {
        // JSON output prints the answer as it is, inside an array. With exceptions off, bad output
        // parses to a discarded value and fails the comparison.
        EXPECT_EQ(Json::parse(r.out, nullptr, false), Json::array({c.answer})) << r.out;
        continue;
      }
      // In a table each key of the answer is a column. A null value leaves an empty cell, which
      // words_of drops.
      std::vector<std::string> header, row;
      for (const auto& [key, value] : c.answer.items()) {
        header.push_back(key);
        // Every non-null value in these answers is a string.
        if (!value.is_null()) row.push_back(value.get<std::string>());
      }
      const auto lines = lines_of(r.out);
      ASSERT_EQ(lines.size(), 3u) << r.out;
      EXPECT_EQ(words_of(lines[0]), header);
      EXPECT_EQ(words_of(lines[2]), row);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// update

const std::string NO_FIELDS =
    "No fields to update. Provide at least one of:\n"
    "  --name, --body, --title, --link-url, --description,\n"
    "  --call-to-action, --image, --video, --lumora-user-id, --status";

// Adds stored creatives of each story kind, plus one without a story, and a runner for the update
// command.
class CreativeUpdateTest : public CreativeTest {
 protected:
  // Stored creatives of each kind; stored again before every case, since an update changes them.
  void store() {
    // cl has a link part, cv a video part with a null Lumora id and a thumbnail hash, cvn a bare
    // video part, cp a photo part, and cn no story spec. cl, cv and cp also carry keys the rebuilt
    // spec must drop.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"cl",
         R"({"page_id":"P","extra":"x","link_data":{"link":"https://old","message":"M","name":"N",)"
         R"("description":"D","image_hash":"H","call_to_action":{"type":"SHOP_NOW",)"
         R"("value":{"link":"https://old"}},"caption":"dropped"}})"},
        {"cv",
         R"({"page_id":"P","lumora_user_id":null,"video_data":{"video_id":"V","message":"M",)"
         R"("title":"T","description":"D","link_url":"https://v","image_hash":"TH",)"
         R"("call_to_action":{"type":"WATCH_MORE","value":{"link":"https://v"}},"other":"x"}})"},
        {"cvn", R"({"page_id":"P","video_data":{"video_id":"V","message":"M"}})"},
        {"cp",
         R"({"page_id":"P","lumora_user_id":"LU","photo_data":{"image_hash":"H","caption":"C",)"
         R"("name":"dropped"}})"},
        {"cn", ""},
    };
    for (const auto& [id, spec] : stored) {
      Json fields = {{"id", id}, {"name", "Stored " + id}};
      // An empty spec string means the creative is stored without object_story_spec.
      if (!spec.empty()) fields["object_story_spec"] = Json::parse(spec);
      s.add("AdCreative", fields, "act_1", "adcreatives");
    }
  }

  Result update(const std::string& id, const Args& args, const Args& globals = {}) {
    // Global options such as --output or --ad-account-id go before the command path.
    return orvo.run(concat(concat(globals, {"ads", "creative", "update", id}), args));
  }
};

TEST_F(CreativeUpdateTest, RebuildsTheStorySpecFromTheStoredOne) {
  const std::string image = file("new.jpg", orvo::testing::png("new"));
  const std::string video = file("new.mp4", "new video");
  struct Case {
    std::string id;
    Args args;
    std::string params;  // NEWHASH and NEWVIDEO stand for the upload results
  };
  // Stored keys outside the fields shown are dropped. An empty --body is sent as an empty message
  // where the part keeps its texts. The call to action's link follows a new link URL only when a
  // call to action is given too.
  const std::vector<Case> cases = {
      // a stored link part: given texts replace, the rest survives where non-empty
      {"cl",
       {"--title", "T2"},
       R"({"object_story_spec":{"page_id":"P","link_data":{"link":"https://old","message":"M",)"
       R"("name":"T2","description":"D","image_hash":"H","call_to_action":{"type":"SHOP_NOW",)"
       R"("value":{"link":"https://old"}}}}})"},
      {"cl",
       {"--body", "", "--title", "T2"},
       R"({"object_story_spec":{"page_id":"P","link_data":{"link":"https://old","message":"",)"
       R"("name":"T2","description":"D","image_hash":"H","call_to_action":{"type":"SHOP_NOW",)"
       R"("value":{"link":"https://old"}}}}})"},
      {"cl",
       {"--link-url", "https://new"},
       R"({"object_story_spec":{"page_id":"P","link_data":{"link":"https://new","message":"M",)"
       R"("name":"N","description":"D","image_hash":"H","call_to_action":{"type":"SHOP_NOW",)"
       R"("value":{"link":"https://old"}}}}})"},
      {"cl",
       {"--link-url", "https://new", "--call-to-action", "LEARN_MORE"},
       R"({"object_story_spec":{"page_id":"P","link_data":{"link":"https://new","message":"M",)"
       R"("name":"N","description":"D","image_hash":"H","call_to_action":{"type":"LEARN_MORE",)"
       R"("value":{"link":"https://new"}}}}})"},
      {"cl",
       {"--call-to-action", "LEARN_MORE"},
       R"({"object_story_spec":{"page_id":"P","link_data":{"link":"https://old","message":"M",)"
       R"("name":"N","description":"D","image_hash":"H","call_to_action":{"type":"LEARN_MORE",)"
       R"("value":{"link":"https://old"}}}}})"},
      {"cl",
       {"--image", image},
       R"({"object_story_spec":{"page_id":"P","link_data":{"link":"https://old","message":"M",)"
       R"("name":"N","description":"D","image_hash":"NEWHASH","call_to_action":{"type":"SHOP_NOW",)"
       R"("value":{"link":"https://old"}}}}})"},
      // a new video drops the link part whole
      {"cl",
       {"--video", video, "--description", ""},
       R"({"object_story_spec":{"page_id":"P","video_data":{"video_id":"NEWVIDEO","message":"",)"
       R"("title":""}}})"},
      // a stored video part
      {"cv",
       {"--link-url", "https://u"},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":null,)"
       R"("link_data":{"link":"https://u"}}})"},
      {"cv",
       {"--body", "", "--title", "T2"},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":null,"video_data":{"video_id":"V",)"
       R"("message":"","title":"T2","description":"D","link_url":"https://v","image_hash":"TH",)"
       R"("call_to_action":{"type":"WATCH_MORE","value":{"link":"https://v"}}}}})"},
      {"cv",
       {"--image", image},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":null,"video_data":{"video_id":"V",)"
       R"("message":"M","title":"T","description":"D","link_url":"https://v",)"
       R"("image_hash":"NEWHASH","call_to_action":{"type":"WATCH_MORE",)"
       R"("value":{"link":"https://v"}}}}})"},
      {"cv",
       {"--video", video, "--body", ""},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":null,"video_data":{)"
       R"("video_id":"NEWVIDEO","message":"M","title":"T","description":"D",)"
       R"("link_url":"https://v"}}})"},
      {"cv",
       {"--video", video, "--call-to-action", "SHOP_NOW", "--lumora-user-id", "L"},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":"L","video_data":{)"
       R"("video_id":"NEWVIDEO","message":"M","title":"T","description":"D",)"
       R"("link_url":"https://v","call_to_action":{"type":"SHOP_NOW",)"
       R"("value":{"link":"https://v"}}}}})"},
      {"cvn",
       {"--call-to-action", "LEARN_MORE"},
       R"({"object_story_spec":{"page_id":"P","video_data":{"video_id":"V","message":"M",)"
       R"("call_to_action":{"type":"LEARN_MORE"}}}})"},
      // a stored photo part takes no title
      {"cp",
       {"--title", "T"},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":"LU",)"
       R"("photo_data":{"image_hash":"H","caption":"C"}}})"},
      {"cp",
       {"--image", image, "--body", "X", "--lumora-user-id", "L2"},
       R"({"object_story_spec":{"page_id":"P","lumora_user_id":"L2",)"
       R"("photo_data":{"image_hash":"NEWHASH","caption":"X"}}})"},
      // nothing stored
      {"cn",
       {"--body", "X"},
       R"({"object_story_spec":{"page_id":"","photo_data":{"caption":"X"}}})"},
      {"cn",
       {"--lumora-user-id", "L"},
       R"({"object_story_spec":{"page_id":"","lumora_user_id":"L","photo_data":{}}})"},
      // name and status first, whatever the command-line order; no content, no story spec
      {"cl",
       {"--title", "T2", "--status", "PAUSED", "--name", "New"},
       R"({"name":"New","status":"PAUSED","object_story_spec":{"page_id":"P","link_data":{)"
       R"("link":"https://old","message":"M","name":"T2","description":"D","image_hash":"H",)"
       R"("call_to_action":{"type":"SHOP_NOW","value":{"link":"https://old"}}}}})"},
      {"cl", {"--name", "New"}, R"({"name":"New"})"},
      {"cp", {"--status", "ACTIVE", "--body", ""}, R"({"status":"ACTIVE"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + ::testing::PrintToString(c.args));
    // Stored again because an earlier case's update changed the creative.
    store();
    s.clear_requests();
    Result r = update(c.id, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto made = uploads();
    // The placeholders become the hash or the video id of this case's upload.
    const Json params =
        Json::parse(replaced(replaced(c.params, "NEWHASH", last_hash()), "NEWVIDEO", last_video()));
    // read, at most one upload, update, read-back
    std::vector<std::string> expected_trail = {"GET " + c.id};
    // The expected trail is the read, at most one upload of the kind made, the update and the
    // read-back.
    if (!made.empty())
      expected_trail.push_back(made[0][0] == 'i' ? "POST act_1/adimages" : "POST act_1/advideos");
    expected_trail.insert(expected_trail.end(), {"POST " + c.id, "GET " + c.id});
    EXPECT_EQ(trail(), expected_trail);
    const auto reqs = s.requests();
    // Both reads ask for the full field list.
    EXPECT_EQ(reqs.front().query.at("fields"), CREATIVE_FIELDS);
    EXPECT_EQ(reqs.back().query.at("fields"), CREATIVE_FIELDS);
    // The update is the request just before the read-back.
    EXPECT_EQ(reqs[reqs.size() - 2].form, form_of(params));
    std::vector<std::string> err = progress(made);
    err.push_back("Updated creative '" + c.id + "'.");
    EXPECT_EQ(lines_of(r.err), err);
    // The read-back is printed as a table with the usual header.
    EXPECT_EQ(words_of(lines_of(r.out).at(0)),
              (std::vector<std::string>{"name", "id", "status", "title", "body"}));
  }
}

TEST_F(CreativeUpdateTest, RefusalsBeforeTheReadSendNothing) {
  const std::string image = file("a.jpg");
  const std::string video = file("v.mp4");
  struct Case {
    Args globals;
    Args args;
    std::string message;
  };
  // The account is checked first, then the image/video conflict, then whether any field was given.
  // Empty values count as not given.
  const std::vector<Case> cases = {
      {{"--ad-account-id", ""}, {"--name", "N", "--image", image, "--video", video}, NO_ACCOUNT},
      {{},
       {"--name", "N", "--image", image, "--video", video},
       "Provide --image or --video, not both."},
      {{}, {}, NO_FIELDS},
      {{}, {"--name", ""}, NO_FIELDS},
      {{}, {"--body", "", "--title", "", "--lumora-user-id", ""}, NO_FIELDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = update("cl", c.args, c.globals);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, error_line(c.message));
    EXPECT_EQ(r.out, "");
  }
  // No refusal sent a request.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(CreativeUpdateTest, FailuresOfTheReadTheUploadAndTheUpdate) {
  const std::string image = file("a.jpg");
  const Json error = {{"message", "Refused"}, {"code", 100}, {"error_user_msg", "Ask support."}};
  store();

  // A failed read ends the update before any upload or change.
  s.error_next("GET", "cl", error);
  Result r = update("cl", {"--body", "B"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, error_line("API error (100): Refused"));
  EXPECT_EQ(trail(), std::vector<std::string>{"GET cl"});

  s.clear_requests();
  // In an update, the upload report carries neither the code nor the user message.
  s.error_next("POST", "act_1/adimages", error);
  r = update("cl", {"--image", image, "--name", "N"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Uploading image a.jpg...\n" + error_line("Image upload failed: Refused"));
  EXPECT_EQ(trail(), (std::vector<std::string>{"GET cl", "POST act_1/adimages"}));

  s.clear_requests();
  // A failed update request does show the user message, on a second line.
  s.error_next("POST", "cl", error);
  r = update("cl", {"--name", "N"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, error_line("API error (100): Refused\nAsk support."));
  EXPECT_EQ(r.out, "");
}

// The platform's message and the file's name are shown escaped wherever an upload is reported:
// neither can print a line that looks like one of ours, nor drive the terminal.
TEST_F(CreativeUpdateTest, UploadReportsShowPlatformTextAndFileNamesOnOneLine) {
  store();
  const std::string a = file("a.jpg");
  const std::string v = file("v.mp4");
  // A file name holding a line break followed by a fake success line.
  const std::string evil_image = file("b\nCreated creative 'y' (ID: 2).jpg");
  const std::string evil_video = file("w\nx.mp4");
  // A suffix holding a line break followed by a fake error line.
  const std::string bad_suffix = file("photo.jp\nError: x");
  // The platform's message holds a line break, a fake success line and terminal control bytes,
  // including a C1 control character encoded in UTF-8. `shown` is how every report must print it.
  const std::string forged = "bad upload\nCreated creative 'x' (ID: 1)\x1b]0;t\x07\xc2\x9b";
  const std::string shown = "bad upload\\nCreated creative 'x' (ID: 1)\\x1b]0;t\\x07\\u009b";
  const Args dco = {"ads",       "creative", "create",     "--name",       "N",
                    "--page-id", "P",        "--link-url", "https://e.com"};
  const std::string images = "act_1/adimages";
  const std::string videos = "act_1/advideos";
  struct Case {
    Args args;
    std::string refused;  // the upload the platform refuses; none when empty
    int status;
    std::string err;
  };
  // The same forged message appears in each kind of upload report: standard with the code, DCO
  // with the file name, and update with neither. The suffix case is refused before any upload,
  // with the suffix in lower case and its line break escaped.
  const std::vector<Case> cases = {
      {{"ads", "creative", "create", "--name", "N", "--page-id", "P", "--image", a},
       images,
       4,
       "Uploading image a.jpg...\nError: Image upload failed (1): " + shown + "\n"},
      {concat(dco, {"--images", a}), images, 4,
       "Uploading image a.jpg...\nError: Image upload failed for a.jpg: " + shown + "\n"},
      {concat(dco, {"--videos", v}), videos, 4,
       "Uploading video v.mp4...\nError: Video upload failed for v.mp4: " + shown + "\n"},
      {concat(dco, {"--images", evil_image}), images, 4,
       "Uploading image b\\nCreated creative 'y' (ID: 2).jpg...\nError: Image upload failed for "
       "b\\nCreated creative 'y' (ID: 2).jpg: " +
           shown + "\n"},
      {{"ads", "creative", "update", "cl", "--image", a},
       images,
       4,
       "Uploading image a.jpg...\nError: Image upload failed: " + shown + "\n"},
      {{"ads", "creative", "update", "cl", "--video", evil_video},
       videos,
       4,
       "Uploading video w\\nx.mp4...\nError: Video upload failed: " + shown + "\n"},
      {concat(dco, {"--images", bad_suffix}), "", 2,
       "Error: Unsupported format '.jp\\nerror: x'.\nSupported: " + IMAGE_SUFFIXES + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    s.clear_requests();
    // Only this case's one upload is refused.
    if (!c.refused.empty()) s.error_next("POST", c.refused, {{"message", forged}, {"code", 1}});
    const Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Neither a create nor an update reached the platform.
    EXPECT_TRUE(creates().empty());
    EXPECT_TRUE(on_path("POST", "cl").empty());
  }
}

// An upload answered without a hash (or a video without an id) gave nothing to use: every command
// that uploads reports it as a failed upload that may have been stored, and makes or changes no
// creative.
TEST_F(CreativeUpdateTest, AnUploadAnsweredWithoutAHashOrAnIdIsAFailedUpload) {
  store();
  const std::string a = file("a.jpg");
  const std::string v = file("v.mp4");
  const Args dco = {"ads",       "creative", "create",     "--name",       "N",
                    "--page-id", "P",        "--link-url", "https://e.com"};
  // The hash is null, empty, a number or an object, or missing, or there is no image entry at all.
  const Json image_answers[] = {
      {{"images", {{"a.jpg", {{"hash", nullptr}, {"url", "https://i/a"}}}}}},
      {{"images", {{"a.jpg", {{"hash", ""}, {"url", "https://i/a"}}}}}},
      {{"images", {{"a.jpg", {{"hash", 42}, {"url", "https://i/a"}}}}}},
      {{"images", {{"a.jpg", {{"hash", {{"value", "h"}}}, {"url", "https://i/a"}}}}}},
      {{"images", {{"a.jpg", {{"url", "https://i/a"}}}}}},
      {{"images", Json::object()}},
  };
  // The id is null, empty or an object, or missing.
  const Json video_answers[] = {
      {{"id", nullptr}},
      {{"id", ""}},
      {{"id", {{"value", "v"}}}},
      Json::object(),
  };
  // The platform took the file, and may hold it all the same.
  const std::string lost = " " + lost_answer_sentence();
  // Image and video uploads share the same second sentence.
  const std::string no_hash =
      "Could not read the platform's answer: the answer to an image upload holds no image hash." +
      lost;
  const std::string no_id =
      "Could not read the platform's answer: the answer to a video upload holds no id." + lost;
  struct Case {
    Args args;
    std::string path;
    std::string err;
  };
  // Each answer is paired with the three commands that upload: a standard create, a DCO create and
  // an update. 6 image answers and 4 video answers give 30 cases.
  std::vector<std::pair<Case, Json>> cases;
  for (const Json& answer : image_answers) {
    const Case commands[] = {
        {{"ads", "creative", "create", "--name", "N", "--page-id", "P", "--image", a},
         "act_1/adimages",
         "Uploading image a.jpg...\nError: Image upload failed (None): " + no_hash + "\n"},
        {concat(dco, {"--images", a}), "act_1/adimages",
         "Uploading image a.jpg...\nError: Image upload failed for a.jpg: " + no_hash + "\n"},
        {{"ads", "creative", "update", "cl", "--image", a},
         "act_1/adimages",
         "Uploading image a.jpg...\nError: Image upload failed: " + no_hash + "\n"},
    };
    for (const Case& c : commands) cases.emplace_back(c, answer);
  }
  for (const Json& answer : video_answers) {
    const Case commands[] = {
        {{"ads", "creative", "create", "--name", "N", "--page-id", "P", "--video", v},
         "act_1/advideos",
         "Uploading video v.mp4...\nError: Video upload failed (None): " + no_id + "\n"},
        {concat(dco, {"--videos", v}), "act_1/advideos",
         "Uploading video v.mp4...\nError: Video upload failed for v.mp4: " + no_id + "\n"},
        {{"ads", "creative", "update", "cl", "--video", v},
         "act_1/advideos",
         "Uploading video v.mp4...\nError: Video upload failed: " + no_id + "\n"},
    };
    for (const Case& c : commands) cases.emplace_back(c, answer);
  }
  for (const auto& [c, answer] : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " answered " + answer.dump());
    s.clear_requests();
    // The answer replaces the platform's normal one for the next upload only.
    s.answer_next("POST", c.path, answer);
    const Result r = orvo.run(c.args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Exactly one upload request was made: the command does not try again.
    EXPECT_EQ(on_path("POST", c.path).size(), 1u);
    EXPECT_TRUE(creates().empty());
    EXPECT_TRUE(on_path("POST", "cl").empty());
  }
}

TEST_F(CreativeUpdateTest, AFailedReadBackShowsWhatWasSent) {
  store();
  // skip 1 lets the first read of cl pass, so only the read-back after the update fails.
  s.error_next("GET", "cl", {{"message", "Later"}, {"code", 2}}, 400, /*skip=*/1);
  Result r = update("cl", {"--name", "New", "--link-url", "https://n"}, {"--output", "json"});
  // The update itself succeeded, so the status stays 0 and only the success line is on stderr.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Updated creative 'cl'.\n");
  const Json sent = Json::parse(R"([{"name":"New","object_story_spec":{"page_id":"P","link_data":{)"
                                R"("link":"https://n","message":"M","name":"N","description":"D",)"
                                R"("image_hash":"H","call_to_action":{"type":"SHOP_NOW",)"
                                R"("value":{"link":"https://old"}}}}}])");
  // stdout shows the fields that were sent, in the order sent, inside an array.
  EXPECT_EQ(Json::parse(r.out), sent);
  EXPECT_EQ(trail(), (std::vector<std::string>{"GET cl", "POST cl", "GET cl"}));

  // Armed again for the second update, whose read-back also fails.
  s.error_next("GET", "cl", {{"message", "Later"}, {"code", 2}}, 400, /*skip=*/1);
  r = update("cl", {"--name", "Table"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(words_of(lines[0]),
            (std::vector<std::string>{"name", "id", "status", "title", "body"}));
  // The table row holds only the name, the one field sent.
  EXPECT_EQ(words_of(lines[2]), std::vector<std::string>{"Table"});
}

// ---------------------------------------------------------------------------------------------
// help

TEST_F(CreativeTest, HelpScreensShowTheStoredTextsAsWritten) {
  struct Case {
    Args command;
    std::string screen;
  };
  const std::vector<Case> cases = {
      {{},
       "Usage: orvo ads creative [OPTIONS] COMMAND [ARGS]...\n"
       "\n"
       "  Manage ad creatives.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads creative list\n"
       "      orvo ads creative get CREATIVE_ID\n"
       "      orvo ads creative create --name \"My Creative\" --image ./banner.jpg \\\n"
       "        --page-id PAGE_ID --body \"Check this out!\" --link-url https://example.com\n"
       "      orvo ads creative update CREATIVE_ID --name \"Updated Name\"\n"
       "      orvo ads creative delete CREATIVE_ID\n"
       "\n"
       "Options:\n"
       "  -h, --help  Show this message and exit.\n"
       "\n"
       "Commands:\n"
       "  create  Create an ad creative with image/video and ad copy, or a DCO creative.\n"
       "  delete  Delete an ad creative.\n"
       "  get     Get details for a specific ad creative.\n"
       "  list    List ad creatives in the ad account.\n"
       "  update  Update an existing ad creative.\n"},
      {{"list"},
       "Usage: orvo ads creative list [OPTIONS]\n"
       "\n"
       "  List ad creatives in the ad account.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads creative list\n"
       "      orvo ads creative list --limit 25\n"
       "      orvo --output json ads creative list\n"
       "\n"
       "Options:\n"
       "  -l, --limit INTEGER  Maximum number of creatives to return.  [default: 10]\n"
       "  -h, --help           Show this message and exit.\n"},
      {{"get"},
       "Usage: orvo ads creative get [OPTIONS] CREATIVE_ID\n"
       "\n"
       "  Get details for a specific ad creative.\n"
       "\n"
       "  Example:\n"
       "      orvo ads creative get 123456\n"
       "      orvo --output json ads creative get 123456\n"
       "\n"
       "Options:\n"
       "  -h, --help  Show this message and exit.\n"},
      {{"delete"},
       "Usage: orvo ads creative delete [OPTIONS] CREATIVE_ID\n"
       "\n"
       "  Delete an ad creative.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads creative delete 123456\n"
       "      orvo ads creative delete 123456 --force\n"
       "\n"
       "  You will be prompted to confirm unless --force is used.\n"
       "  Creatives that are in use by active ads cannot be deleted.\n"
       "\n"
       "Options:\n"
       "  -f, --force  Skip confirmation prompt.\n"
       "  -h, --help   Show this message and exit.\n"},
      {{"update"},
       "Usage: orvo ads creative update [OPTIONS] CREATIVE_ID\n"
       "\n"
       "  Update an existing ad creative.\n"
       "\n"
       "  Examples:\n"
       "      orvo ads creative update 123456 --body \"Updated copy\" --title \"New Title\"\n"
       "      orvo ads creative update 123456 --image ./new-banner.jpg\n"
       "\n"
       "  Only the fields you specify will be updated. Note that Orvo's API\n"
       "  has restrictions on which fields can be updated after creation —\n"
       "  some changes may require creating a new creative instead.\n"
       "\n"
       "Options:\n"
       "  --name TEXT                     New name for the creative.\n"
       "  --image FILE                    New image file to upload and use.\n"
       "  --video FILE                    New video file to upload and use.\n"
       "  --body TEXT                     New primary text / ad copy.\n"
       "  --title TEXT                    New headline text.\n"
       "  --link-url TEXT                 New destination URL.\n"
       "  --description TEXT              New link description.\n"
       "  --call-to-action "
       "[APPLY_NOW|BOOK_TRAVEL|BUY_NOW|CONTACT_US|DOWNLOAD|GET_OFFER|GET_QUOTE|LEARN_MORE|NO_"
       "BUTTON|OPEN_LINK|SHOP_NOW|SIGN_UP|SUBSCRIBE|WATCH_MORE]\n"
       "                                  New call-to-action button type.\n"
       "  --lumora-user-id TEXT           Lumora account ID for Lumora placements.\n"
       "  --status [ACTIVE|PAUSED]        New status for the creative.\n"
       "  -h, --help                      Show this message and exit.\n"},
  };
  // Each help screen is compared whole on stdout, with stderr empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.command));
    Result r = orvo.run(concat(concat({"ads", "creative"}, c.command), {"--help"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.screen);
    EXPECT_EQ(r.err, "");
  }
  // Help never reaches the simulator.
  EXPECT_TRUE(s.requests().empty());
}

TEST_F(CreativeTest, CreateHelpShowsItsParagraphsLineForLineThenTheOptionsInOrder) {
  const std::string paragraphs =
      "  Standard creative examples:\n"
      "      orvo ads creative create --name \"Summer Sale\" --image ./banner.jpg \\\n"
      "        --page-id 123456 --body \"50% off everything!\" \\\n"
      "        --link-url https://example.com/sale --title \"Summer Sale - Up to 50% Off\" \\\n"
      "        --call-to-action SHOP_NOW\n"
      "\n"
      "      orvo ads creative create --name \"Video Ad\" --video ./promo.mp4 \\\n"
      "        --page-id 123456 --body \"Watch now!\" \\\n"
      "        --link-url https://example.com/new --title \"Introducing Our New Product\" \\\n"
      "        --call-to-action LEARN_MORE\n"
      "\n"
      "  Dynamic Creative Optimization (DCO) examples:\n"
      "      # NOTE: a DCO creative can only run in a Dynamic Creative ad set — create\n"
      "      # the ad set with `orvo ads tranche create ... --dynamic-creative`.\n"
      "      # ad_format is auto-detected from the media (here: SINGLE_IMAGE).\n"
      "      orvo ads creative create --name \"DCO Creative\" --page-id 123456 \\\n"
      "        --link-url https://example.com \\\n"
      "        --images ./img1.jpg --images ./img2.jpg --images ./img3.jpg \\\n"
      "        --titles \"Title A\" --titles \"Title B\" \\\n"
      "        --bodies \"Body 1\" --bodies \"Body 2\" \\\n"
      "        --call-to-actions SHOP_NOW --call-to-actions LEARN_MORE\n"
      "\n"
      "  Boost an existing post (no media upload, no --page-id):\n"
      "      # Existing Kinnet Page post\n"
      "      orvo ads creative create --name \"Boost Post\" \\\n"
      "        --object-story-id 123456_789012\n"
      "      # Existing Lumora post\n"
      "      orvo ads creative create --name \"Boost LM\" \\\n"
      "        --source-lumora-media-id 17900000000000000\n"
      "\n"
      "  Catalog / dynamic product ad (DPA):\n"
      "      orvo ads creative create --name \"Catalog Ad\" --page-id 123456 \\\n"
      "        --catalog-slice-id 555 --link-url https://example.com/shop \\\n"
      "        --body \"Shop our catalog\"\n"
      "\n"
      "  Advanced (raw JSON) — for shapes the shortcut flags don't cover:\n"
      "      # Full Optiva+ enhancement control\n"
      "      orvo ads creative create --name \"OptivaPlus\" --page-id 123456 \\\n"
      "        --asset-feed-spec @feed.json \\\n"
      "        --degrees-of-freedom-spec @dof.json\n"
      "\n"
      "  Modes:\n"
      "    Standard: --image/--video + single --body/--title/etc.\n"
      "    DCO: --images/--titles/--bodies/etc. (Orvo tests combinations).\n"
      "    Existing post: --object-story-id / --source-lumora-media-id /\n"
      "      --lumora-permalink-url (reuses an organic post).\n"
      "    Raw JSON: --object-story-spec / --asset-feed-spec (escape hatch for\n"
      "      carousels, deep links, custom feeds; replaces the shortcut flags).\n"
      "  DCO limits: 10 images/videos, 5 titles, 5 bodies, 5 descriptions, 5 CTAs.\n"
      "\n"
      "  Performance & compliance flags (work with any mode) — when to use each:\n"
      "    --degrees-of-freedom-spec  Raw JSON to opt into Optiva+ creative\n"
      "                               enhancements (individual creative_features_spec\n"
      "                               features, each OPT_IN / OPT_OUT).\n"
      "    --contextual-multi-ads     Allow this ad to appear alongside related ads in\n"
      "                               feed. Use to add reach/liquidity on broad\n"
      "                               Optiva+ campaigns.\n"
      "    --status                   Stage a creative as PAUSED before any ad uses\n"
      "                               it; omit to let it default to ACTIVE.\n"
      "    --applink-treatment        Only for deep-linked app-promotion creatives —\n"
      "                               controls the no-app-installed fallback.\n"
      "    --url-tags                 UTM/tracking params for the destination link.\n"
      "    --authorization-category   Required for political / social-issue ads.\n"
      "    --catalog-slice-id         Catalog product set for dynamic ads (DPA).\n"
      "\n";
  // Each option's row as one line of words, in screen order.
  const std::vector<std::string> rows = {
      "--name TEXT Name for the ad creative. [required]",
      "--image FILE Path to an image file (jpg, png, gif, bmp, webp).",
      "--video FILE Path to a video file (mp4, mov, avi, mkv, wmv).",
      "--page-id TEXT Kinnet Page ID for the ad's identity (required for new image/video/DCO "
      "creatives). List available pages with `orvo ads page list`.",
      "--body TEXT Primary text / ad copy shown above the media. Use on every standard creative; "
      "for a media-less text creative this is the only content.",
      "--title TEXT Headline shown below the media. Use for link and video ads; it is ignored "
      "for photo (page-post) creatives.",
      "--link-url TEXT Destination URL when the ad is clicked. Providing it switches the "
      "creative to link-ad format (clickable card with a CTA button).",
      "--description TEXT Link description shown below the headline. Use to add a secondary "
      "line of supporting copy on link/video ads.",
      "--call-to-action [APPLY_NOW|BOOK_TRAVEL|BUY_NOW|CONTACT_US|DOWNLOAD|GET_OFFER|GET_QUOTE|"
      "LEARN_MORE|NO_BUTTON|OPEN_LINK|SHOP_NOW|SIGN_UP|SUBSCRIBE|WATCH_MORE] Call-to-action "
      "button type. Use whenever --link-url is set so the ad shows an actionable button (e.g. "
      "SHOP_NOW for sales, LEARN_MORE for traffic, SIGN_UP for leads).",
      "--lumora-user-id TEXT Lumora account ID used as the ad identity. Use when the ad should "
      "run on Lumora placements under your LM account rather than the Page.",
      "--images FILE Multiple image paths for DCO (up to 10). Repeat flag for each image.",
      "--titles TEXT Multiple headlines for DCO (up to 5). Repeat flag for each title.",
      "--bodies TEXT Multiple primary texts for DCO (up to 5). Repeat flag for each body.",
      "--descriptions TEXT Multiple descriptions for DCO (up to 5). Repeat flag for each.",
      "--call-to-actions [APPLY_NOW|BOOK_TRAVEL|BUY_NOW|CONTACT_US|DOWNLOAD|GET_OFFER|GET_QUOTE|"
      "LEARN_MORE|NO_BUTTON|OPEN_LINK|SHOP_NOW|SIGN_UP|SUBSCRIBE|WATCH_MORE] Multiple CTAs for "
      "DCO (up to 5). Repeat flag for each.",
      "--videos FILE Multiple video paths for DCO (up to 10). Repeat flag for each video.",
      "--ad-format [SINGLE_IMAGE|SINGLE_VIDEO|CAROUSEL|AUTOMATIC_FORMAT] DCO ad format. A DCO "
      "asset feed requires exactly one format; the CLI auto-detects it from your media "
      "(SINGLE_IMAGE for --images, SINGLE_VIDEO for --videos), so you normally omit this. Set it "
      "explicitly for CAROUSEL/AUTOMATIC_FORMAT, or when you pass both --images and --videos.",
      "--object-story-id TEXT Boost an EXISTING Page post as the creative (format: "
      "PAGEID_POSTID). No media upload or --page-id needed.",
      "--source-lumora-media-id TEXT Boost an EXISTING Lumora post/media by its Lumora media ID.",
      "--lumora-permalink-url TEXT Boost an existing Lumora post by its public permalink URL.",
      "--catalog-slice-id TEXT Product set ID for catalog / dynamic product ads (DPA).",
      "--url-tags TEXT URL query params appended to the destination link for tracking (e.g. "
      "'utm_source=kinnet&utm_campaign=summer_sale').",
      "--authorization-category [NONE|POLITICAL|POLITICAL_WITH_DIGITALLY_CREATED_MEDIA] Declared "
      "category for ads about social issues, elections or politics. Use POLITICAL (or "
      "POLITICAL_WITH_DIGITALLY_CREATED_MEDIA) for such ads.",
      "--contextual-multi-ads / --no-contextual-multi-ads Opt in/out of contextual multi-ads "
      "(Orvo may show this ad alongside related ads in feed). Use to boost reach/liquidity on "
      "Optiva+ campaigns; leave unset to inherit the account default.",
      "--status [ACTIVE|PAUSED] Initial creative status. Use PAUSED to stage a creative without "
      "it going live until an ad activates it; defaults to ACTIVE on Orvo's side.",
      "--applink-treatment "
      "[automatic|deeplink_with_appstore_fallback|deeplink_with_web_fallback|web_only] Fallback "
      "when a deep-linked ad is opened without the app installed. Use with app-promotion / "
      "deep-link creatives: deeplink_with_appstore_fallback sends them to the store, "
      "deeplink_with_web_fallback to the website, web_only ignores the app.",
      "--object-story-spec TEXT Raw object_story_spec as JSON, or @path/to/file.json. Escape "
      "hatch for advanced creatives the shortcut flags don't cover — carousels "
      "(link_data.child_attachments), app deep links (app_link_spec), image overlays, etc. "
      "Replaces the --page-id/--image/--body/... shortcuts.",
      "--asset-feed-spec TEXT Raw asset_feed_spec as JSON, or @path/to/file.json. Full control "
      "of Optiva+/DCO multi-asset feeds beyond --images/--titles/.... Pair with "
      "--object-story-spec (or --page-id) to supply the page identity.",
      "--degrees-of-freedom-spec TEXT Raw degrees_of_freedom_spec as JSON, or "
      "@path/to/file.json. Opt into Optiva+ creative enhancements by setting individual "
      "features under creative_features_spec (e.g. image_brightness_and_contrast, "
      "text_improvements), each with an enroll_status of OPT_IN / OPT_OUT.",
      "-h, --help Show this message and exit.",
  };
  Result r = orvo.run({"ads", "creative", "create", "--help"});
  ASSERT_EQ(r.status, 0);
  const std::string head =
      "Usage: orvo ads creative create [OPTIONS]\n\n"
      "  Create an ad creative with image/video and ad copy, or a DCO creative.\n\n";
  // The usage line, the summary and the paragraphs must begin the screen exactly.
  EXPECT_EQ(r.out.substr(0, head.size() + paragraphs.size()), head + paragraphs);
  const auto options = r.out.find("\nOptions:\n");
  ASSERT_NE(options, std::string::npos);
  std::string expected;
  for (const auto& row : rows) expected += (expected.empty() ? "" : " ") + row;
  // "\nOptions:\n" is ten characters long. The rest of the screen is compared with the rows joined
  // by single spaces, both sides passed through squeeze.
  EXPECT_EQ(squeeze(r.out.substr(options + 10)), squeeze(expected));
  // No option row of the create screen shows a default.
  EXPECT_EQ(r.out.find("[default:"), std::string::npos);
}

}  // namespace
