// The works of the single-file imports: tasks from a CSV file, a Trello board
// export as a project with its cards as tasks, the rows of a Notion export as
// notes. Each creates its records through the ordinary create operations; the
// first failure ends the work (the frame then restores the rollback copy).
#include "repo/import_records.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/text_case.h"
#include "core/utf8.h"
#include "repo/import_csv.h"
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

constexpr std::array<std::string_view, 7> kTitleHeaders = {"name",     "task",      "title",    "tieu de",
                                                           "cong viec", "tiêu đề", "công việc"};
constexpr std::array<std::string_view, 6> kDueHeaders = {"due", "han", "date", "hạn", "due date", "deadline"};
constexpr std::array<std::string_view, 6> kDoneHeaders = {"done",     "status",     "complete",
                                                          "completed", "hoan thanh", "hoàn thành"};
constexpr std::array<std::string_view, 12> kDoneValues = {"x",         "y",         "1",       "yes",
                                                          "true",      "done",      "da xong", "complete",
                                                          "completed", "đã xong",   "hoan thanh", "hoàn thành"};
constexpr std::array<std::string_view, 5> kDoneLists = {"done", "complete", "completed", "hoan thanh", "hoàn thành"};
constexpr std::array<std::string_view, 4> kNotionTitleHeaders = {"name", "tên", "title", "ten"};

template <std::size_t N>
std::optional<std::size_t> find_column(const std::vector<std::string>& header,
                                       const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (one_of(header[i], names)) return i;
  return std::nullopt;
}

}  // namespace

Result<ImportResult> import_tasks_from_csv(db::Connection& conn, const std::string& project_id,
                                           std::string_view text) {
  const std::vector<CsvRow> rows = parse_csv(text);
  if (rows.empty()) return fail(AppError::invalid("File CSV không có dữ liệu"));

  std::vector<std::string> header;
  header.reserve(rows[0].size());
  for (const auto& cell : rows[0]) header.push_back(normalized(cell));
  const auto title_col = find_column(header, kTitleHeaders);
  const auto due_col = find_column(header, kDueHeaders);
  const auto done_col = find_column(header, kDoneHeaders);
  const bool has_header = title_col || due_col || done_col;
  const std::size_t title_at = title_col.value_or(0);

  ImportResult result;
  for (std::size_t r = has_header ? 1 : 0; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (title_at >= row.size()) continue;
    const std::string_view title = trim_unicode_space(row[title_at]);
    if (title.empty()) continue;
    TaskInput input;
    input.title = cut_to_units(title, kTaskTitleMax);
    if (due_col && *due_col < row.size()) input.due_at = parse_import_date(row[*due_col]);
    const bool done = done_col && *done_col < row.size() && one_of(normalized(row[*done_col]), kDoneValues);
    const Task task = TRY(create_task(conn, project_id, input));
    if (done) TRY_VOID(set_task_done(conn, task.id, true));
    ++result.tasks;
  }
  if (result.tasks == 0) return fail(AppError::invalid("File CSV không có dòng task nào hợp lệ"));
  return result;
}

namespace {

using nlohmann::json;

// The member `key` of `object` when it is a string; none otherwise (absent,
// another type, or `object` not an object).
const std::string* string_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const json* array_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  return &*it;
}

}  // namespace

Result<ImportResult> import_trello_board(db::Connection& conn, std::string_view text) {
  json board;
  try {
    board = json::parse(text);
  } catch (const json::exception& e) {
    return fail(AppError::invalid(std::string("File Trello JSON không hợp lệ: ") + e.what()));
  }

  ProjectInput project_input;
  const std::string* board_name = string_member(board, "name");
  const std::string_view trimmed_name = board_name ? trim_unicode_space(*board_name) : std::string_view{};
  project_input.name = trimmed_name.empty() ? "Trello board" : cut_to_units(trimmed_name, kProjectNameMax);

  std::unordered_map<std::string, std::string> list_names;
  if (const json* lists = array_member(board, "lists")) {
    for (const json& list : *lists) {
      const std::string* id = string_member(list, "id");
      if (!id || id->empty()) continue;
      const std::string* name = string_member(list, "name");
      list_names[*id] = name ? *name : std::string();
    }
  }

  const ProjectWithReward created = TRY(create_project(conn, project_input));
  const std::string& project_id = created.project.id;

  ImportResult result;
  result.projects = 1;
  if (const json* cards = array_member(board, "cards")) {
    for (const json& card : *cards) {
      const std::string* card_name = string_member(card, "name");
      if (!card_name) continue;
      const std::string_view title = trim_unicode_space(*card_name);
      if (title.empty()) continue;

      std::string_view list_name;
      if (const std::string* list_id = string_member(card, "idList")) {
        if (auto it = list_names.find(*list_id); it != list_names.end()) list_name = trim_unicode_space(it->second);
      }
      const bool in_done_list = one_of(lower_full(list_name), kDoneLists);
      auto closed = card.is_object() ? card.find("closed") : card.end();
      const bool archived = card.is_object() && closed != card.end() && closed->is_boolean() && closed->get<bool>();

      TaskInput input;
      if (in_done_list || list_name.empty()) {
        input.title = cut_to_units(title, kTaskTitleMax);
      } else {
        input.title = cut_to_units("[" + std::string(list_name) + "] " + std::string(title), kTaskTitleMax);
      }
      if (const std::string* due = string_member(card, "due")) input.due_at = parse_import_date(*due);
      const Task task = TRY(create_task(conn, project_id, input));
      if (in_done_list || archived) TRY_VOID(set_task_done(conn, task.id, true));
      ++result.tasks;
    }
  }
  return result;
}

Result<ImportResult> import_notion_csv_rows(db::Connection& conn, std::string_view text) {
  const std::vector<CsvRow> rows = parse_csv(text);
  if (rows.size() < 2)
    return fail(AppError::invalid("File Notion CSV cần hàng tiêu đề và ít nhất một dòng dữ liệu"));

  const CsvRow& header = rows[0];
  std::vector<std::string> lowered;
  lowered.reserve(header.size());
  for (const auto& cell : header) lowered.push_back(normalized(cell));
  const std::size_t title_at = find_column(lowered, kNotionTitleHeaders).value_or(0);

  ImportResult result;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    NoteInput input;
    input.title = title_at < row.size() ? cut_to_units(trim_unicode_space(row[title_at]), kNoteTitleMax) : std::string();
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
  return result;
}

}  // namespace orvane::repo
