// Reading request texts: nesting far beyond the bound, repeated keys, lone
// surrogates and integers beyond 64 bits, and what each becomes as a request.
#include <gtest/gtest.h>

#include <string>

#include "commands/request.h"

namespace orvane::commands {
namespace {

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nested_objects(std::size_t levels) {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(levels, '}');
  return s;
}

// The request's answer before any command runs: "problem <key>: <reason>",
// "refused <text>" or "ok".
std::string outcome(const std::string& text) {
  auto parsed = read_request_json(text);
  if (!parsed) return "not json";
  auto request = to_request(std::move(*parsed));
  if (!request) return "refused " + request.error();
  if (request->args_problem) return "problem " + request->args_problem->first + ": " + request->args_problem->second;
  return "ok";
}

TEST(RequestReader, NestingFarBeyondTheBoundIsRefusedWithoutBuildingIt) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"cmd":"c","args":{"a":)" + nested_arrays(100'000) + "}}", "problem a: nested deeper than 512 levels"},
      {R"({"cmd":"c","args":{"a":)" + nested_objects(100'000) + "}}", "problem a: nested deeper than 512 levels"},
      {R"({"cmd":"c","args":)" + nested_arrays(100'000) + "}",
       "refused invalid invoke request: nested deeper than 512 levels"},
      {R"({"cmd":"c","deep":)" + nested_arrays(100'000) + "}",
       "refused invalid invoke request: nested deeper than 512 levels"},
      // Level 512 is the last one allowed: the request object, the arguments, 510 more.
      {R"({"cmd":"c","args":{"a":)" + nested_arrays(510) + "}}", "ok"},
      {R"({"cmd":"c","args":{"a":)" + nested_arrays(511) + "}}", "problem a: nested deeper than 512 levels"},
      // The whole text is still read: a command name after the deep part is known.
      {R"({"args":{"a":)" + nested_arrays(600) + R"(},"cmd":"late"})", "problem a: nested deeper than 512 levels"},
      // Unbalanced text stays a syntax error, however deep.
      {R"({"cmd":"c","args":{"a":)" + std::string(100'000, '['), "not json"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text.substr(0, 60);

  auto parsed = read_request_json(R"({"cmd":"c","args":{"a":)" + nested_arrays(100'000) + "}}");
  ASSERT_TRUE(parsed);
  // The part within the bound is built; the rest is left as null.
  const nlohmann::json* v = &parsed->value["args"]["a"];
  std::size_t depth = 2;
  while (v->is_array() && !v->empty()) v = &(*v)[0], ++depth;
  EXPECT_EQ(depth, kMaxRequestDepth);
  EXPECT_TRUE(v->is_null());
}

TEST(RequestReader, RepeatedKeysAreFoundAtAnyDepthAndTheFirstProblemWins) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"cmd":"c","args":{"id":"a","id":"a"}})", "problem id: duplicate field `id`"},
      {R"({"cmd":"c","args":{"input":{"title":"a","x":{"k":[{"z":1,"z":2}]}}}})", "problem input: duplicate field `z`"},
      {R"({"cmd":"c","args":{"b":{"k":1,"k":2},"a":{"j":1,"j":2}}})", "problem b: duplicate field `k`"},
      {R"({"cmd":"c","args":{"a":[{"k":1},{"k":2}]}})", "ok"},
      {R"({"cmd":"c","args":{"a":1,"A":2,"a ":3}})", "ok"},
      {R"({"cmd":"c","args":{},"args":{}})", "refused invalid invoke request: duplicate field `args`"},
      {R"({"cmd":"c","args":[{"k":1,"k":2}]})", "refused invalid invoke request: duplicate field `k`"},
      {R"({"cmd":5})", "refused invalid invoke request"},
      {R"(["c"])", "refused invalid invoke request"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(RequestReader, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udfff")", "\xEF\xBF\xBD"},
      {R"("a\ud83d")", "a\xEF\xBF\xBD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\\\ud800")", "\\\xEF\xBF\xBD"},
      {R"("\uD800x")", "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    auto parsed = read_request_json(c.json);
    ASSERT_TRUE(parsed) << c.json << ": " << parsed.error();
    EXPECT_EQ(parsed->value.get<std::string>(), c.text) << c.json;
  }
  // A surrogate escape cut short is still a syntax error.
  EXPECT_FALSE(read_request_json(R"("\ud80")"));
}

TEST(RequestReader, WholeNumbersBeyondSixtyFourBitsKeepTheirDigits) {
  struct Case {
    const char* json;
    std::optional<std::string> digits;
  } cases[] = {
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"18446744073709551615", std::nullopt},  // still an unsigned 64-bit value
      {"-9223372036854775808", std::nullopt},
      {"1e30", std::nullopt},
      {"18446744073709551616.0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = read_request_json(c.json);
    ASSERT_TRUE(parsed) << c.json;
    EXPECT_EQ(out_of_range_integer(parsed->value), c.digits) << c.json;
  }
  EXPECT_TRUE(read_request_json("18446744073709551615")->value.is_number_unsigned());
  EXPECT_TRUE(read_request_json("1e30")->value.is_number_float());
}

}  // namespace
}  // namespace orvane::commands
