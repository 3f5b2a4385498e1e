// The request reader: nlohmann's event parser (iterative, so depth costs no
// stack) feeding a tree builder of our own that stops building at the depth
// bound, notices repeated keys and keeps out-of-range integers as text.
#include "commands/request.h"

#include <cstdint>
#include <utility>

namespace orvane::commands {
namespace {

using json = nlohmann::json;

// Marks the binary values that stand for integers beyond 64 bits; JSON text
// itself can never produce a binary value.
constexpr std::uint8_t kBigIntegerSubtype = 0x49;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `i`, or -1.
long escape_at(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    int h = hex_value(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// `text` with every unpaired surrogate escape written as "\uFFFD" (the same
// length, so positions stay). A backslash outside a string is a syntax error
// anyway, so escapes are found without tracking strings.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    long unit = escape_at(text, i);
    if (unit < 0) {
      ++i;  // any other escape: skip the escaped character
      continue;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      long next = escape_at(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;
        continue;
      }
    }
    if (high || low) {
      if (!out) out.emplace(text);
      out->replace(i, 6, "\\uFFFD");
    }
    i += 5;
  }
  return out;
}

bool is_whole_number(const std::string& raw) {
  if (raw.empty()) return false;
  std::size_t i = raw[0] == '-' ? 1 : 0;
  if (i == raw.size()) return false;
  for (; i < raw.size(); ++i)
    if (raw[i] < '0' || raw[i] > '9') return false;
  return true;
}

class TreeBuilder final : public nlohmann::json_sax<json> {
 public:
  json root;
  std::optional<RequestProblem> problem;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t& raw) override {
    if (is_whole_number(raw))
      return put(json::binary(json::binary_t::container_type(raw.begin(), raw.end()), kBigIntegerSubtype));
    return put(json(v));
  }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (skipping_ > 0) return true;
    json& obj = *stack_.back();
    if (obj.contains(k)) {
      auto path = current_path();
      path.emplace_back(k);
      note("duplicate field `" + k + "`", std::move(path));
    }
    keys_.back() = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // Open containers that are built, the key each awaits (objects) and how
  // many containers beyond the bound are open around the current event.
  std::vector<json*> stack_;
  std::vector<std::optional<std::string>> keys_;
  std::size_t skipping_ = 0;

  std::vector<std::optional<std::string>> current_path() const {
    std::vector<std::optional<std::string>> path;
    // keys_[i] is the key inside stack_[i]; the path to stack_.back() is the
    // keys of the containers around it.
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i)
      path.push_back(stack_[i]->is_object() ? keys_[i] : std::nullopt);
    return path;
  }

  void note(std::string reason, std::vector<std::optional<std::string>> path) {
    if (!problem) problem = RequestProblem{std::move(reason), std::move(path)};
  }

  // Places a value in the innermost container (or as the root); answers the
  // place, for a container that is opened there.
  json* place(json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[*keys_.back()];
    slot = std::move(v);
    return &slot;
  }

  bool put(json&& v) {
    if (skipping_ > 0) return true;
    place(std::move(v));
    return true;
  }

  bool open(json&& container) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (stack_.size() >= kMaxRequestDepth) {
      auto path = current_path();
      path.push_back(stack_.back()->is_object() ? keys_.back() : std::nullopt);
      note("nested deeper than " + std::to_string(kMaxRequestDepth) + " levels", std::move(path));
      place(json(nullptr));
      skipping_ = 1;
      return true;
    }
    stack_.push_back(place(std::move(container)));
    keys_.emplace_back();
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
};

}  // namespace

std::expected<ParsedJson, std::string> read_request_json(std::string_view text) {
  auto fixed = replace_lone_surrogates(text);
  std::string_view input = fixed ? std::string_view(*fixed) : text;
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = json::sax_parse(input.begin(), input.end(), &builder);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return ParsedJson{std::move(builder.root), std::move(builder.problem)};
}

std::optional<std::string> out_of_range_integer(const json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kBigIntegerSubtype) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

std::expected<Request, std::string> to_request(ParsedJson parsed) {
  json& root = parsed.value;
  if (!root.is_object() || !root.contains("cmd") || !root["cmd"].is_string())
    return std::unexpected(std::string("invalid invoke request"));
  Request request;
  request.cmd = root["cmd"].get<std::string>();
  if (auto args = root.find("args"); args != root.end()) request.args = std::move(*args);
  if (const auto& problem = parsed.problem) {
    const auto& path = problem->path;
    // Inside the argument object, under one of its keys: an argument rejection.
    bool in_args = path.size() >= 2 && path[0] == "args" && path[1] && request.args.is_object();
    if (!in_args) return std::unexpected("invalid invoke request: " + problem->reason);
    request.args_problem.emplace(*path[1], problem->reason);
  }
  return request;
}

}  // namespace orvane::commands
