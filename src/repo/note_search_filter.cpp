// The notes list's filter as SQL, and the search text as its MATCH expression.
#include "repo/note_search_filter.h"

#include <algorithm>
#include <string_view>

#include "core/utf8.h"
#include "repo/common.h"

namespace orvane::repo {
namespace {

// ------------------------------------------------------------ UTF-8 words

// Control characters (U+0000 among them, which would cut the expression
// short inside a quoted phrase) count as white space.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_term_operator(char32_t c) { return c == '"' || c == '*' || c == '(' || c == ')' || c == ':' || c == '^'; }

// Trims the ASCII spaces that stand in for operators in a word; a word holds no
// other white space, since any Unicode white space ends it.
std::string trim_operator_spaces(std::string_view w) {
  size_t b = 0, e = w.size();
  while (b < e && w[b] == ' ') ++b;
  while (e > b && w[e - 1] == ' ') --e;
  return std::string(w.substr(b, e - b));
}

}  // namespace

Status bind_values(db::Statement& st, const std::vector<SqlValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    int pos = static_cast<int>(i) + 1;
    if (const auto* s = std::get_if<std::string>(&values[i])) {
      TRY_VOID(st.bind(pos, *s));
    } else {
      TRY_VOID(st.bind(pos, std::get<int64_t>(values[i])));
    }
  }
  return {};
}

std::string where_text(const NoteFilterSql& q) { return join_conditions(q.clauses); }

// ================================================================ search text

std::vector<std::string> fts_prefix_terms(const std::string& text) {
  std::vector<std::string> terms;
  std::string word;
  auto flush = [&] {
    std::string w = trim_operator_spaces(word);
    word.clear();
    if (w.empty()) return;
    terms.push_back("\"" + w + "\"*");
  };
  std::string_view s(text);
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const Utf8Step step = decode_utf8_at(s, i);
    const char32_t cp = step.cp;
    i += step.size;
    if (is_unicode_white_space(cp) || is_control(cp)) {
      flush();
      continue;
    }
    if (is_term_operator(cp)) {
      word += ' ';
      continue;
    }
    if (!step.valid) {
      word += "\xEF\xBF\xBD";  // a stray byte: keep the expression valid UTF-8
      continue;
    }
    word.append(s.substr(start, i - start));
  }
  flush();
  return terms;
}

std::vector<std::string> bounded_search_terms(const std::string& text) {
  auto terms = fts_prefix_terms(text);
  if (terms.size() <= kMaxSearchTerms) return terms;
  // A pasted paragraph: its first distinct words, so one search stays short.
  std::vector<std::string> kept;
  for (auto& t : terms) {
    if (std::find(kept.begin(), kept.end(), t) != kept.end()) continue;
    kept.push_back(std::move(t));
    if (kept.size() == kMaxSearchTerms) break;
  }
  return kept;
}

std::optional<std::string> normalize_search_text(const std::optional<std::string>& query) {
  auto cleaned = clean_optional_text(query);
  if (!cleaned) return std::nullopt;
  auto terms = bounded_search_terms(*cleaned);
  if (terms.empty()) return std::nullopt;
  std::string expr;
  for (const auto& t : terms) {
    if (!expr.empty()) expr += ' ';
    expr += t;
  }
  return expr;
}

NoteFilterSql note_filter_sql(const NoteFilter& f) {
  NoteFilterSql q;
  // A clause no kept fact answers unless one is named.
  auto clause = [&](std::string text, KeptFact fact = KeptFact::None) {
    q.clauses.push_back(std::move(text));
    q.facts.push_back(fact);
  };
  auto add = [&](const std::string& prefix, SqlValue v) {
    q.values.push_back(std::move(v));
    clause(prefix + std::to_string(q.values.size()));
  };
  clause("n.deleted_at IS NULL", KeptFact::Live);
  if (auto expr = normalize_search_text(f.query)) {
    q.search = true;
    add("notes_fts MATCH ?", *expr);
  }
  if (!f.include_archived) clause("n.archived_at IS NULL", KeptFact::Unarchived);
  if (f.uncategorized_only) {
    clause("n.category_id IS NULL");
  } else if (auto cat = clean_optional_text(f.category_id)) {
    add("n.category_id = ?", *cat);
  }
  if (auto project = clean_optional_text(f.project_id)) add("n.project_id = ?", *project);
  if (f.from_date) add("n.note_date >= ?", *f.from_date);
  if (f.to_date) add("n.note_date < ?", *f.to_date);
  if (f.pinned_only) clause("n.is_pinned = 1", KeptFact::Pinned);
  q.from = q.search ? "FROM notes n JOIN notes_fts ON notes_fts.rowid = n.rowid" : "FROM notes n";
  return q;
}

}  // namespace orvane::repo
