// Any answer of the platform (a status and a body) through the SDK's decoding, a listing page's
// reading and the program's reports of it: a value or one KinnetRequestError, never a crash, and
// nothing that reaches the terminal as a control sequence.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kinnet_business/api.hpp"
#include "kinnet_business/objects.hpp"
#include "orvo/commands/shared.hpp"
#include "orvo/context.hpp"
#include "orvo/failure.hpp"
#include "orvo/output.hpp"
#include "support.hpp"

using kinnet_business::Json;
using kinnet_business::KinnetRequestError;
using orvo::fuzz::check;
using orvo::fuzz::has_escape;

namespace {

void report(const KinnetRequestError& e, long status) {
  check(!e.api_error_message().empty(), "a failure says what happened");
  check(e.http_status() == 0 || e.http_status() == status, "a failure keeps the answer's status");
  for (bool with_user_message : {false, true}) {
    orvo::fuzz::StringIo sio;
    orvo::Context ctx;
    ctx.io = &sio.io;
    orvo::echo_error(ctx, orvo::api_error_report(e, with_user_message));
    check(!has_escape(sio.err.str()), "an error report holds no control sequence");
  }
}

void show(const std::vector<Json>& records) {
  for (const char* format : {"table", "json"}) {
    orvo::fuzz::StringIo sio;
    orvo::Context ctx;
    ctx.io = &sio.io;
    orvo::render(ctx, records, format);
    check(!has_escape(sio.out.str()), "printed records hold no control sequence");
  }
}

}  // namespace

// The first two bytes choose the status (100 to 599), the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const long status = 100 + ((data[0] << 8) | data[1]) % 500;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  Json answer;
  try {
    answer = kinnet_business::decode_answer(status, body, "http://127.0.0.1:1");
  } catch (const KinnetRequestError& e) {
    report(e, status);
    return 0;
  }
  check(status >= 200 && status < 300, "only a 2xx answer is read as a result");
  // A node's read merges an object's fields; a listing shows whatever its page holds.
  if (answer.is_object()) show({answer});
  try {
    kinnet_business::ListingPage page = kinnet_business::read_listing_page(answer);
    check(!page.next || !page.next->empty(), "a next address is never empty");
    show(page.data);
  } catch (const KinnetRequestError& e) {
    report(e, status);
  }
  return 0;
}
