// The CSV reader of the imports and the loose dates their cells hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::repo {

using CsvRow = std::vector<std::string>;

// Rows of comma-separated cells with double-quote quoting; CR, LF and CRLF end
// rows; rows whose cells are all blank are dropped. One leading U+FEFF is not
// part of the table. Never fails.
std::vector<CsvRow> parse_csv(std::string_view text);

// An instant (ms since epoch, UTC) from a date cell: epoch ms or seconds, an
// RFC 3339 date-time with its offset, or a D/M/Y or Y/M/D date (separators
// "/", "-", "."), which gives local noon of that day. None for anything else,
// a year before 1901, a date that does not exist, or a local noon that a clock
// change skips or repeats.
std::optional<int64_t> parse_import_date(std::string_view text);

}  // namespace orvane::repo
