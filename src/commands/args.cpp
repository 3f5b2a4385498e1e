// Argument and input-record decoding over nlohmann::json. The texts follow the
// wording that the page and the tests know: "invalid type: <found>, expected
// <wanted>", "invalid value: integer `N`, expected i64", "missing field `k`",
// "invalid length N, expected ...".
#include "commands/args.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "commands/request.h"

namespace orvane::commands {
namespace {

using json = nlohmann::json;

// The wanted words of the plain decoders, kept in one place because kI64 ends both the invalid
// type text and the two out-of-range texts of as_integer.
constexpr const char* kI64 = "i64";
constexpr const char* kString = "a string";
constexpr const char* kBool = "a boolean";

// Shortest digits that read back as the same double, always recognisable as a float in the
// message.
std::string float_text(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, ec == std::errc() ? end : buf);
  // A whole value prints without a point, so 1.0 comes out as "1" and gets ".0" back. "1e+20"
  // already shows its exponent, and the n in the search set leaves "inf" and "nan" as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Read as unsigned char: with a signed char the bytes of UTF-8 text from 0x80 up would be
  // negative, pass the c < 0x20 test and be escaped as control bytes.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u{%x}", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// What was found, in the reader's standard words.
std::string found(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    // Values above the int64_t maximum are held as unsigned, so they need their own getter to
    // print without wrapping to a negative number.
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      // An integer too wide for 64 bits arrives as a binary value that holds its digits, and is
      // still reported as an integer.
      if (auto digits = out_of_range_integer(v)) return "integer `" + *digits + "`";
      return "unit";
    default:
      return "unit";
  }
}

std::string invalid_type(const json& v, std::string_view wanted) {
  return "invalid type: " + found(v) + ", expected " + std::string(wanted);
}

// Value decoders shared by arguments and record fields.
Decoded<std::string> as_text(const json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, kString));
  return v.get<std::string>();
}

Decoded<int64_t> as_integer(const json& v) {
  // is_number_integer() is true for unsigned values too. Without the second test
  // 9223372036854775808 would be taken here and wrap, instead of reaching the range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // 9223372036854775807 still passes and becomes an int64_t; one more is refused with its digits
    // in the text.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::unexpected("invalid value: integer `" + std::to_string(u) + "`, expected " + kI64);
    return static_cast<int64_t>(u);
  }
  // Beyond 64 bits the reader kept the digits as sent.
  if (auto digits = out_of_range_integer(v))
    return std::unexpected("invalid value: integer `" + *digits + "`, expected " + kI64);
  // Floats end here even when whole: 1.0 gives "invalid type: floating point `1.0`, expected i64".
  // Nothing is rounded.
  return std::unexpected(invalid_type(v, kI64));
}

Decoded<bool> as_bool(const json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, kBool));
  return v.get<bool>();
}

// Null becomes none and anything else must satisfy `decode`, whose error passes through unchanged,
// so a wrong optional text still reads "expected a string" with no mention of null.
template <class T, class F>
Decoded<std::optional<T>> as_optional(const json& v, F decode) {
  if (v.is_null()) return std::optional<T>{};
  auto r = decode(v);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

// ---------------------------------------------------------------- records
// A record is a list of fields, each a key, a kind and the member it fills.

enum class Kind { Text, Integer, OptText, OptInteger, OptBool, DefaultBool };

// Only the member pointer that belongs to `kind` is set and the rest stay null. fill() picks the
// pointer by kind and dereferences it unchecked, so the two must agree; the f_ builders below set
// them together.
template <class R>
struct Field {
  const char* key;
  Kind kind;
  std::string R::*text = nullptr;
  int64_t R::*integer = nullptr;
  std::optional<std::string> R::*opt_text = nullptr;
  std::optional<int64_t> R::*opt_integer = nullptr;
  std::optional<bool> R::*opt_bool = nullptr;
  bool R::*flag = nullptr;
};

// The builders take a typed member pointer, so binding a text key to an integer member does not
// compile.
template <class R>
Field<R> f_text(const char* k, std::string R::*m) {
  Field<R> f{k, Kind::Text};
  f.text = m;
  return f;
}
template <class R>
Field<R> f_opt_text(const char* k, std::optional<std::string> R::*m) {
  Field<R> f{k, Kind::OptText};
  f.opt_text = m;
  return f;
}
template <class R>
Field<R> f_opt_int(const char* k, std::optional<int64_t> R::*m) {
  Field<R> f{k, Kind::OptInteger};
  f.opt_integer = m;
  return f;
}
template <class R>
Field<R> f_opt_bool(const char* k, std::optional<bool> R::*m) {
  Field<R> f{k, Kind::OptBool};
  f.opt_bool = m;
  return f;
}
// A plain bool that may be left out but not sent as null: {"pinnedOnly": null} fails with "invalid
// type: null, expected a boolean", whereas f_opt_bool would accept it.
template <class R>
Field<R> f_flag(const char* k, bool R::*m) {
  Field<R> f{k, Kind::DefaultBool};
  f.flag = m;
  return f;
}

// Kinds whose absence from the object form is an error. The others keep the value the record
// started with.
bool required(Kind k) { return k == Kind::Text || k == Kind::Integer; }

// Decodes `v` into the member that `f` names. The result is the error text, or nullopt on success;
// the member is written only after its value decoded.
template <class R>
std::optional<std::string> fill(R& r, const Field<R>& f, const json& v) {
  switch (f.kind) {
    case Kind::Text: {
      auto d = as_text(v);
      if (!d) return d.error();
      r.*f.text = std::move(*d);
      return std::nullopt;
    }
    case Kind::Integer: {
      auto d = as_integer(v);
      if (!d) return d.error();
      r.*f.integer = *d;
      return std::nullopt;
    }
    case Kind::OptText: {
      auto d = as_optional<std::string>(v, as_text);
      if (!d) return d.error();
      r.*f.opt_text = std::move(*d);
      return std::nullopt;
    }
    case Kind::OptInteger: {
      auto d = as_optional<int64_t>(v, as_integer);
      if (!d) return d.error();
      r.*f.opt_integer = *d;
      return std::nullopt;
    }
    case Kind::OptBool: {
      auto d = as_optional<bool>(v, as_bool);
      if (!d) return d.error();
      r.*f.opt_bool = *d;
      return std::nullopt;
    }
    case Kind::DefaultBool: {
      auto d = as_bool(v);
      if (!d) return d.error();
      r.*f.flag = *d;
      return std::nullopt;
    }
  }
  // Each kind returns from its own case, so this is reached only by a value outside the enum.
  return std::nullopt;
}

template <class R>
struct Schema {
  const char* name;       // "TaskInput"
  std::size_t array_min;  // elements the array form needs: up to the last field without a default
  // The order is part of the format: the array form fills fields by position, so moving an entry
  // changes what existing arrays mean.
  std::vector<Field<R>> fields;
};

// Fills a record from an object by key or from an array by position, and returns it only when the
// whole value decoded.
template <class R>
Decoded<R> decode_record(const json& v, const Schema<R>& s) {
  // The braces give members without a default of their own a zero value, so a flag that was not
  // sent is not left undefined.
  R r{};
  const std::string struct_name = std::string("struct ") + s.name;
  if (v.is_object()) {
    std::vector<bool> seen(s.fields.size(), false);
    // nlohmann keeps an object's keys sorted by byte value, the visiting order.
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < s.fields.size(); ++i) {
        // A key that matches no field falls out of the inner loop and is ignored, not refused.
        if (it.key() != s.fields[i].key) continue;
        // The first failure in key order is the answer: for a TaskInput {"title": 1, "dueAt": "x"}
        // reports dueAt, since "dueAt" sorts before "title".
        if (auto err = fill(r, s.fields[i], it.value())) return std::unexpected(std::move(*err));
        seen[i] = true;
        break;
      }
    }
    // Runs after all values decoded, so a bad value is reported ahead of a missing field. Missing
    // ones are reported in schema order: {} as a CategoryInput names `scope`, not `name`.
    for (std::size_t i = 0; i < s.fields.size(); ++i)
      if (!seen[i] && required(s.fields[i].kind))
        return std::unexpected(std::string("missing field `") + s.fields[i].key + "`");
    return r;
  }
  if (v.is_array()) {
    // Elements decode in order and the first that fails is the error; only
    // then does a missing element count, and after it an extra one.
    const std::size_t n = v.size();
    // Bounded by both lengths: a short array leaves the remaining members at their starting
    // values, and a long one does not run past the schema.
    for (std::size_t i = 0; i < s.fields.size() && i < n; ++i)
      if (auto err = fill(r, s.fields[i], v[i])) return std::unexpected(std::move(*err));
    // The text states the full field count, not the minimum: ["a"] as a TaskInput gives "invalid
    // length 1, expected struct TaskInput with 3 elements", although two would do.
    if (n < s.array_min)
      return std::unexpected("invalid length " + std::to_string(n) + ", expected " + struct_name + " with " +
                             std::to_string(s.fields.size()) + " elements");
    if (n > s.fields.size())
      return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return r;
  }
  return std::unexpected(invalid_type(v, struct_name));
}

using repo::CategoryInput;
using repo::NoteFilter;
using repo::NoteInput;
using repo::ProjectFilter;
using repo::ProjectInput;
using repo::TaskInput;

// The schema overloads are chosen by pointer type alone and never read the pointer. Each table is
// built once, on first use, and the reference stays valid afterwards. Here the array form needs
// all five elements, with null for an unset colour, icon or order, while the object form may leave
// those three out.
const Schema<CategoryInput>& schema(CategoryInput*) {
  static const Schema<CategoryInput> s{
      "CategoryInput",
      5,
      {f_text("scope", &CategoryInput::scope), f_text("name", &CategoryInput::name),
       f_opt_text("color", &CategoryInput::color), f_opt_text("icon", &CategoryInput::icon),
       f_opt_int("sortOrder", &CategoryInput::sort_order)}};
  return s;
}

const Schema<ProjectInput>& schema(ProjectInput*) {
  static const Schema<ProjectInput> s{
      "ProjectInput",
      10,
      {f_text("name", &ProjectInput::name), f_opt_text("description", &ProjectInput::description),
       f_opt_text("categoryId", &ProjectInput::category_id), f_opt_text("status", &ProjectInput::status),
       f_opt_int("priority", &ProjectInput::priority), f_opt_int("progress", &ProjectInput::progress),
       f_opt_text("repoUrl", &ProjectInput::repo_url), f_opt_text("storeUrl", &ProjectInput::store_url),
       f_opt_int("startedAt", &ProjectInput::started_at), f_opt_int("dueAt", &ProjectInput::due_at)}};
  return s;
}

// The three flags come last and have defaults, so [null, null, null] is a complete array and {} a
// complete object.
const Schema<ProjectFilter>& schema(ProjectFilter*) {
  static const Schema<ProjectFilter> s{
      "ProjectFilter",
      3,
      {f_opt_text("categoryId", &ProjectFilter::category_id), f_opt_text("status", &ProjectFilter::status),
       f_opt_text("query", &ProjectFilter::query), f_flag("includeArchived", &ProjectFilter::include_archived),
       f_flag("incompleteOnly", &ProjectFilter::incomplete_only),
       f_flag("uncategorizedOnly", &ProjectFilter::uncategorized_only)}};
  return s;
}

const Schema<TaskInput>& schema(TaskInput*) {
  static const Schema<TaskInput> s{"TaskInput",
                                   2,
                                   {f_text("title", &TaskInput::title), f_opt_int("dueAt", &TaskInput::due_at),
                                    f_opt_text("recurrence", &TaskInput::recurrence)}};
  return s;
}

// No field is required, so {} is accepted, but the array form needs six elements; only the
// trailing expectedRev may be dropped.
const Schema<NoteInput>& schema(NoteInput*) {
  static const Schema<NoteInput> s{
      "NoteInput",
      6,
      {f_opt_text("title", &NoteInput::title), f_opt_text("body", &NoteInput::body),
       f_opt_text("categoryId", &NoteInput::category_id), f_opt_text("projectId", &NoteInput::project_id),
       f_opt_int("noteDate", &NoteInput::note_date), f_opt_bool("isPinned", &NoteInput::is_pinned),
       f_opt_int("expectedRev", &NoteInput::expected_rev)}};
  return s;
}

// Five optional values, then three flags that an array may cut off anywhere: a sixth element sets
// pinnedOnly and leaves the other two alone.
const Schema<NoteFilter>& schema(NoteFilter*) {
  static const Schema<NoteFilter> s{
      "NoteFilter",
      5,
      {f_opt_text("categoryId", &NoteFilter::category_id), f_opt_text("projectId", &NoteFilter::project_id),
       f_opt_text("query", &NoteFilter::query), f_opt_int("fromDate", &NoteFilter::from_date),
       f_opt_int("toDate", &NoteFilter::to_date), f_flag("pinnedOnly", &NoteFilter::pinned_only),
       f_flag("includeArchived", &NoteFilter::include_archived),
       f_flag("uncategorizedOnly", &NoteFilter::uncategorized_only)}};
  return s;
}

}  // namespace

namespace {

// The argument value under `key`: the value, none when absent, or the
// bytes-payload reason when the request had no JSON object.
struct Lookup {
  // Points into the request's object, which must outlive the lookup. Null together with no error
  // means the key is absent.
  const json* value = nullptr;
  std::optional<std::string> error;
};

Lookup lookup(std::string_view command, const void* object, std::string_view key) {
  if (!object)
    return {nullptr, "command " + std::string(command) + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload"};
  // The cast relies on the promise made to the Args constructor that a non-null pointer is an
  // nlohmann::json.
  const json& obj = *static_cast<const json*>(object);
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return {};
  return {&*it, std::nullopt};
}

// Only the reason; Call puts its own prefix before it, so the command and key names appear twice
// in the final text.
std::string missing(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// Only an absent key counts as missing. A null that was sent goes to `decode`, so a text argument
// then fails with "invalid type: null, expected a string".
template <class T, class F>
Decoded<T> required_arg(std::string_view command, const void* object, std::string_view key, F decode) {
  auto l = lookup(command, object, key);
  if (l.error) return std::unexpected(std::move(*l.error));
  if (!l.value) return std::unexpected(missing(command, key));
  return decode(*l.value);
}

// An absent key and null both give none, but a request without a JSON object is still an error, as
// for a required argument.
template <class T, class F>
Decoded<std::optional<T>> optional_arg(std::string_view command, const void* object, std::string_view key, F decode) {
  auto l = lookup(command, object, key);
  if (l.error) return std::unexpected(std::move(*l.error));
  if (!l.value || l.value->is_null()) return std::optional<T>{};
  auto r = decode(*l.value);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

// The first element that is not a string fails the whole list, and the text does not tell its
// position. An empty array is a valid empty list.
Decoded<std::vector<std::string>> as_text_list(const json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto t = as_text(e);
    if (!t) return std::unexpected(std::move(t.error()));
    out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace

// The value type is spelled out in these calls because it occurs only in the helper's return type
// and cannot be deduced from the decoder.
Decoded<std::string> Args::text(std::string_view key) const {
  return required_arg<std::string>(command_, object_, key, as_text);
}
Decoded<int64_t> Args::integer(std::string_view key) const {
  return required_arg<int64_t>(command_, object_, key, as_integer);
}
Decoded<bool> Args::boolean(std::string_view key) const { return required_arg<bool>(command_, object_, key, as_bool); }
Decoded<std::optional<int64_t>> Args::opt_integer(std::string_view key) const {
  return optional_arg<int64_t>(command_, object_, key, as_integer);
}
Decoded<std::vector<std::string>> Args::text_list(std::string_view key) const {
  return required_arg<std::vector<std::string>>(command_, object_, key, as_text_list);
}

// The typed null pointer only selects the schema overload for T.
template <class T>
Decoded<T> Args::record(std::string_view key) const {
  return required_arg<T>(command_, object_, key,
                         [](const json& v) { return decode_record<T>(v, schema(static_cast<T*>(nullptr))); });
}

// Absent or null is none, while {} goes through the schema and yields a filter with its starting
// values.
template <class T>
Decoded<std::optional<T>> Args::opt_record(std::string_view key) const {
  return optional_arg<T>(command_, object_, key,
                         [](const json& v) { return decode_record<T>(v, schema(static_cast<T*>(nullptr))); });
}

// The template bodies are visible only in this source file, so callers elsewhere link against
// these instantiations. A new record type needs a schema overload and a line here.
template Decoded<CategoryInput> Args::record<CategoryInput>(std::string_view) const;
template Decoded<ProjectInput> Args::record<ProjectInput>(std::string_view) const;
template Decoded<TaskInput> Args::record<TaskInput>(std::string_view) const;
template Decoded<NoteInput> Args::record<NoteInput>(std::string_view) const;
template Decoded<std::optional<ProjectFilter>> Args::opt_record<ProjectFilter>(std::string_view) const;
template Decoded<std::optional<NoteFilter>> Args::opt_record<NoteFilter>(std::string_view) const;

}  // namespace orvane::commands
