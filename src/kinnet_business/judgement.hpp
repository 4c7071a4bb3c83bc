#pragma once
// How the SDK judges an answer: what a 2xx answer names (its verdict), the platform's error of
// any shape, and the one outcome of an answer to each kind of request. The SDK's one rule for
// answers: every reader of them goes through it, and it alone words a failure from an answer.
#include <string>
#include <string_view>

#include "kinnet_business/api.hpp"
#include "kinnet_business/transport.hpp"

namespace kinnet_business {

// What a request asked for, which says how its 2xx answer is taken: a read is never refused; a
// create's refusal names the id its answer gives, and a raw change is taken as a create (it may be
// one); an update or a delete of a known object names none.
enum class AnswerTo { read, create, existing };

AnswerTo answer_to(Api::Change change);

bool is_success(long status);

// The failure of a non-2xx answer. `base_url_name`: the base address as the user set it.
KinnetRequestError error_answer(const Answer& a, const std::string& base_url_name,
                                const std::string& token);

// The one outcome of a 2xx answer to what was `asked`, read into the DOM: an error body (an error
// member that holds something, and beside it nothing named, nor a change's "success": true) throws
// the platform's error, a change answered {"success": false} throws its refusal, an image upload
// answered without its file's image throws; anything else is a record, with the error beside it
// (or inside the image's entry) as its warning. The reply's value is left to the reader that
// builds it. `image`: the file name of an image upload, whose answer names the image under it;
// empty for any other request.
Reply outcome_of(long status, simdjson::dom::element root, AnswerTo asked, const std::string& token,
                 std::string_view image = {});

// A 2xx answer taken as outcome_of takes it, and read as a tree; a refusal or an error throws
// before any tree is built. `where` is the origin a failure to read it names.
Reply read_tree(long status, const std::string& body, AnswerTo asked, const std::string& where,
                const std::string& token, std::string_view image = {});

// What the refusal of an answer may quote of it: never the token, and nothing at all of an answer
// that holds an access token of a page.
QuotedPiece quoting(const std::string& body, const std::string& token);

// A 2xx answer that cannot be read, to a request that changes nothing.
KinnetRequestError unreadable_answer(const JsonError& fault, const std::string& where,
                                     const std::string& token);

// A change answered 2xx, read whole, without `what` it must name (the new id, the image's hash):
// the platform may have made it all the same. The platform's error that came `beside` it, if any,
// is told with it, as its code and its body.
KinnetRequestError answered_without(const std::string& what, const Warning& beside);

}  // namespace kinnet_business
