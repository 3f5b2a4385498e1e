// The works of the single-file imports: tasks from a CSV file, a Trello board
// export as a project with its cards as tasks, the rows of a Notion export as
// notes. Tasks go in through TaskBatch, as the ordinary create and done
// operations would leave them; notes through the ordinary create. The first
// failure ends the work (the frame then undoes it).
#include "repo/import_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text_case.h"
#include "core/utf8.h"
#include "repo/achievements.h"
#include "repo/import_csv.h"
#include "repo/import_values.h"
#include "repo/notes.h"
#include "repo/projects.h"
#include "repo/tasks.h"

namespace orvane::repo {

namespace {

// Trimmed of Unicode white space, then lower-cased in full.
std::string normalized(std::string_view cell) { return lower_full(trim_unicode_space(cell)); }

template <std::size_t N>
bool one_of(const std::string& text, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

constexpr std::array<std::string_view, 7> kTitleHeaders = {"name",      "task",    "title",    "tieu de",
                                                           "cong viec", "tiêu đề", "công việc"};
constexpr std::array<std::string_view, 6> kDueHeaders = {"due", "han", "date", "hạn", "due date", "deadline"};
constexpr std::array<std::string_view, 6> kDoneHeaders = {"done",      "status",     "complete",
                                                          "completed", "hoan thanh", "hoàn thành"};
constexpr std::array<std::string_view, 12> kDoneValues = {
    "x", "y", "1", "yes", "true", "done", "da xong", "complete", "completed", "đã xong", "hoan thanh", "hoàn thành"};
constexpr std::array<std::string_view, 5> kDoneLists = {"done", "complete", "completed", "hoan thanh", "hoàn thành"};
constexpr std::array<std::string_view, 4> kNotionTitleHeaders = {"name", "tên", "title", "ten"};

template <std::size_t N>
std::optional<std::size_t> find_column(const std::vector<std::string>& header,
                                       const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (one_of(header[i], names)) return i;
  return std::nullopt;
}

// Why `reader` stopped before the end, if it did.
std::optional<AppError> cut_short(const CsvReader& reader) {
  if (reader.too_wide()) return AppError::invalid("File CSV có dòng quá " + std::to_string(kMaxCsvCells) + " cột");
  if (const auto line = reader.unclosed_quote_line())
    return AppError::invalid("File CSV có dấu ngoặc kép (\") mở ở dòng " + std::to_string(*line) +
                             " mà không được đóng");
  return std::nullopt;
}

}  // namespace

Result<ImportResult> import_tasks_from_csv(db::Connection& conn, const std::string& project_id, std::string_view text) {
  CsvReader reader(text);
  CsvRow row;
  if (!reader.next(row)) {
    if (auto why = cut_short(reader)) return fail(std::move(*why));
    return fail(AppError::invalid("File CSV không có dữ liệu"));
  }

  std::vector<std::string> header;
  header.reserve(row.size());
  for (const auto& cell : row) header.push_back(normalized(cell));
  const auto title_col = find_column(header, kTitleHeaders);
  const auto due_col = find_column(header, kDueHeaders);
  const auto done_col = find_column(header, kDoneHeaders);
  const bool has_header = title_col || due_col || done_col;
  const std::size_t title_at = title_col.value_or(0);

  ImportResult result;
  TaskBatch batch(conn, project_id);
  // Without a header the first row is a task too.
  for (bool have = has_header ? reader.next(row) : true; have; have = reader.next(row)) {
    if (title_at >= row.size()) continue;
    const std::string_view title = trim_unicode_space(row[title_at]);
    if (title.empty()) continue;
    std::optional<int64_t> due;
    if (due_col && *due_col < row.size()) due = parse_import_date(row[*due_col]);
    const bool done = done_col && *done_col < row.size() && one_of(normalized(row[*done_col]), kDoneValues);
    TRY_VOID(batch.add(std::string(title), due, done));
    ++result.tasks;
  }
  if (auto why = cut_short(reader)) return fail(std::move(*why));
  if (result.tasks == 0) return fail(AppError::invalid("File CSV không có dòng task nào hợp lệ"));
  // Once for the whole import: what each done row would have reached, every
  // count only grows while the rows go in.
  if (batch.done_count() > 0) refresh_achievements_after(conn, "task");
  return result;
}

namespace {

using nlohmann::json;

// As deep as the command boundary reads a request.
constexpr std::size_t kMaxTrelloDepth = 512;

struct TrelloCard {
  std::string name;
  std::optional<std::string> list_id, due;
  bool closed = false;
};

struct TrelloBoard {
  std::optional<std::string> name;
  std::unordered_map<std::string, std::string> list_names;
  std::vector<TrelloCard> cards;
};

// Reads a board export event by event and keeps only what the import uses:
// the board's name, each list's id and name, each card's name, list, due date
// and closed flag. The tree of the whole file is never built, so memory stays
// within a small multiple of the file whatever its shape, and nesting past
// kMaxTrelloDepth ends the reading. A member given twice counts as its last.
class TrelloReader final : public nlohmann::json_sax<json> {
 public:
  TrelloBoard board;
  std::string error;

  bool null() override { return scalar(); }
  bool boolean(bool v) override {
    clear_member();
    if (at(Role::Card) && key_ == "closed") card_.closed = v;
    return true;
  }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& v) override {
    clear_member();
    if (at(Role::Board) && key_ == "name") {
      board.name = std::move(v);
    } else if (at(Role::List)) {
      if (key_ == "id") list_id_ = std::move(v);
      else if (key_ == "name") list_name_ = std::move(v);
    } else if (at(Role::Card)) {
      if (key_ == "name") card_name_ = std::move(v);
      else if (key_ == "idList") card_.list_id = std::move(v);
      else if (key_ == "due") card_.due = std::move(v);
    }
    return true;
  }
  bool key(string_t& k) override {
    if (!stack_.empty() && stack_.back() != Role::Skip) key_ = std::move(k);
    return true;
  }

  bool start_object(std::size_t) override {
    if (stack_.size() >= kMaxTrelloDepth) return too_deep();
    Role role = Role::Skip;
    if (stack_.empty()) role = Role::Board;
    else if (stack_.back() == Role::Lists) role = Role::List;
    else if (stack_.back() == Role::Cards) role = Role::Card;
    if (!stack_.empty()) clear_member();
    if (role == Role::List) {
      list_id_.reset();
      list_name_.reset();
    }
    if (role == Role::Card) {
      card_ = {};
      card_name_.reset();
    }
    stack_.push_back(role);
    key_.clear();
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kMaxTrelloDepth) return too_deep();
    Role role = Role::Skip;
    if (at(Role::Board) && key_ == "lists") {
      role = Role::Lists;
      board.list_names.clear();
    } else if (at(Role::Board) && key_ == "cards") {
      role = Role::Cards;
      board.cards.clear();
    } else if (!stack_.empty()) {
      clear_member();
    }
    stack_.push_back(role);
    return true;
  }
  bool end_object() override {
    const Role role = stack_.back();
    stack_.pop_back();
    if (role == Role::List && list_id_ && !list_id_->empty())
      board.list_names[*list_id_] = list_name_.value_or(std::string());
    if (role == Role::Card && card_name_) {
      card_.name = std::move(*card_name_);
      board.cards.push_back(std::move(card_));
    }
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // Where it stopped, said in the user's words; the library's text is not.
    syntax_error_at = position;
    number_too_large = ex.id == 406;  // out_of_range: a number past what a double holds
    return false;
  }
  std::optional<std::size_t> syntax_error_at;
  bool number_too_large = false;

 private:
  enum class Role { Board, Lists, List, Cards, Card, Skip };

  bool at(Role r) const { return !stack_.empty() && stack_.back() == r; }
  bool too_deep() {
    error = "lồng sâu quá " + std::to_string(kMaxTrelloDepth) + " cấp";
    return false;
  }
  // A member of a kept record given again with another type no longer counts.
  void clear_member() {
    if (at(Role::Board) && key_ == "name") board.name.reset();
    if (at(Role::Board) && key_ == "lists") board.list_names.clear();
    if (at(Role::Board) && key_ == "cards") board.cards.clear();
    if (at(Role::List) && key_ == "id") list_id_.reset();
    if (at(Role::List) && key_ == "name") list_name_.reset();
    if (at(Role::Card) && key_ == "name") card_name_.reset();
    if (at(Role::Card) && key_ == "idList") card_.list_id.reset();
    if (at(Role::Card) && key_ == "due") card_.due.reset();
    if (at(Role::Card) && key_ == "closed") card_.closed = false;
  }
  bool scalar() {
    clear_member();
    return true;
  }

  std::vector<Role> stack_;
  std::string key_;  // the member the next value belongs to, in a kept object
  std::optional<std::string> list_id_, list_name_, card_name_;
  TrelloCard card_;
};

Result<TrelloBoard> read_trello_board(std::string_view text) {
  TrelloReader reader;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const json::out_of_range&) {
    reader.error = "có số quá lớn để đọc";
  } catch (const json::exception&) {
    reader.error = "nội dung không đọc được";
  }
  if (reader.syntax_error_at) {
    // The library counts from 1, up to and with the byte it stopped at.
    const std::size_t at = std::min(*reader.syntax_error_at > 0 ? *reader.syntax_error_at - 1 : 0, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    std::size_t column = 1;
    for (std::size_t i = line_start; i < at; i += decode_utf8_at(text, i).size) ++column;
    reader.error = std::string(reader.number_too_large ? "có số quá lớn" : "sai cú pháp JSON") + " ở dòng " +
                   std::to_string(line) + ", cột " + std::to_string(column);
  }
  if (!ok) return fail(AppError::invalid("File Trello JSON không hợp lệ: " + reader.error));
  return std::move(reader.board);
}

}  // namespace

Result<ImportResult> import_trello_board(db::Connection& conn, std::string_view text) {
  const TrelloBoard board = TRY(read_trello_board(text));

  ProjectInput project_input;
  const std::string_view trimmed_name = board.name ? trim_unicode_space(*board.name) : std::string_view{};
  project_input.name = trimmed_name.empty() ? "Trello board" : cut_to_units(trimmed_name, kProjectNameMax);

  const ProjectWithReward created = TRY(create_project(conn, project_input));
  const std::string& project_id = created.project.id;

  ImportResult result;
  result.projects = 1;
  TaskBatch batch(conn, project_id);
  for (const TrelloCard& card : board.cards) {
    const std::string_view title = trim_unicode_space(card.name);
    if (title.empty()) continue;

    std::string_view list_name;
    if (card.list_id) {
      if (auto it = board.list_names.find(*card.list_id); it != board.list_names.end())
        list_name = trim_unicode_space(it->second);
    }
    const bool in_done_list = one_of(lower_full(list_name), kDoneLists);

    const std::string task_title = in_done_list || list_name.empty()
                                       ? std::string(title)
                                       : "[" + std::string(list_name) + "] " + std::string(title);
    const std::optional<int64_t> due = card.due ? parse_import_date(*card.due) : std::nullopt;
    TRY_VOID(batch.add(task_title, due, in_done_list || card.closed));
    ++result.tasks;
  }
  if (batch.done_count() > 0) refresh_achievements_after(conn, "task");
  return result;
}

Result<ImportResult> import_notion_csv_rows(db::Connection& conn, std::string_view text) {
  const AppError too_short = AppError::invalid("File Notion CSV cần hàng tiêu đề và ít nhất một dòng dữ liệu");
  CsvReader reader(text);
  CsvRow header;
  if (!reader.next(header)) {
    if (auto why = cut_short(reader)) return fail(std::move(*why));
    return fail(too_short);
  }
  std::vector<std::string> lowered;
  lowered.reserve(header.size());
  for (const auto& cell : header) lowered.push_back(normalized(cell));
  const std::size_t title_at = find_column(lowered, kNotionTitleHeaders).value_or(0);

  ImportResult result;
  CsvRow row;
  while (reader.next(row)) {
    NoteInput input;
    input.title = title_at < row.size() ? std::string(trim_unicode_space(row[title_at])) : std::string();
    std::string body;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i == title_at) continue;
      const std::string_view value = trim_unicode_space(row[i]);
      if (value.empty()) continue;
      const std::string_view column = i < header.size() ? trim_unicode_space(header[i]) : std::string_view("?");
      body.append("- **").append(column).append("**: ").append(value).append("\n");
    }
    input.body = std::move(body);
    TRY(create_note(conn, input));
    ++result.notes;
  }
  if (auto why = cut_short(reader)) return fail(std::move(*why));
  if (result.notes == 0) return fail(too_short);
  return result;
}

}  // namespace orvane::repo
