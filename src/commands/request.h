// Reading the page's requests, {"cmd": "<name>", "args": {...}}, from their
// JSON text. Both entry points (the window and orvane-invoke) read through
// here, so a request can neither nest deep enough to exhaust a stack nor carry
// a key twice with only one of its values used.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::commands {

// Arrays and objects nested deeper than this, counted from the request's
// outermost object, are refused. Deeper content is never built.
inline constexpr std::size_t kMaxRequestDepth = 512;

// Something in a request text that refuses the request although the text is
// JSON: a key repeated within one object, or nesting beyond kMaxRequestDepth.
struct RequestProblem {
  std::string reason;  // "duplicate field `id`", "nested deeper than 512 levels"
  // Where it lies, from the outermost value down: a member's key, or none for
  // an array element.
  std::vector<std::optional<std::string>> path;
};

struct ParsedJson {
  nlohmann::json value;
  std::optional<RequestProblem> problem;  // the first in text order
};

// Parses one JSON text. Objects keep their keys in byte order. A lone
// surrogate escape ("\ud800") becomes U+FFFD; a whole number outside the
// signed and unsigned 64-bit ranges is kept as its digits (see
// out_of_range_integer). A repeated key or excess nesting is reported as the
// problem, and parsing goes on so that the rest of the text is still read.
// Unexpected: the parser's message for a text that is not JSON.
std::expected<ParsedJson, std::string> read_request_json(std::string_view text);

// The digits of a whole number that read_request_json could not hold in 64
// bits (for example "18446744073709551616"); none for any other value.
std::optional<std::string> out_of_range_integer(const nlohmann::json& value);

// One command request, ready for invoke_request.
struct Request {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();  // any JSON value; not an object stands for a raw payload
  // A problem inside the argument object: the argument's key and the reason.
  std::optional<std::pair<std::string, std::string>> args_problem;
};

// The request held by a parsed text: an object with a text "cmd" and an
// optional "args". Unexpected: "invalid invoke request" for anything else, or
// "invalid invoke request: " and the reason for a problem outside the members
// of the argument object.
std::expected<Request, std::string> to_request(ParsedJson parsed);

}  // namespace orvane::commands
