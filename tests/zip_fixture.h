// Reading back the ZIP files the tests made: entries and contents through
// libzip, and the raw header fields of every local and central record.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orvane::testing {

// The whole of `text` matches the ECMAScript `pattern`.
#define EXPECT_MATCH(text, pattern)                                                 \
  do {                                                                              \
    const std::string match_text_ = (text);                                         \
    EXPECT_TRUE(std::regex_match(match_text_, std::regex(pattern))) << match_text_; \
  } while (0)

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Entry names in archive order and their contents, read with libzip.
struct ZipContent {
  std::vector<std::string> names;
  std::vector<std::string> data;
};

inline ZipContent read_zip(const std::filesystem::path& p) {
  ZipContent out;
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    ADD_FAILURE() << "cannot open " << p << " as ZIP (libzip error " << err << ")";
    return out;
  }
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    out.names.push_back(zip_get_name(za, i, ZIP_FL_ENC_RAW));
    zip_file_t* f = zip_fopen_index(za, i, 0);
    std::string bytes;
    char buf[65536];
    zip_int64_t got;
    while (f && (got = zip_fread(f, buf, sizeof buf)) > 0) bytes.append(buf, got);
    if (!f || got < 0) ADD_FAILURE() << "cannot read entry " << out.names.back();
    if (f) zip_fclose(f);
    out.data.push_back(std::move(bytes));
  }
  zip_close(za);
  return out;
}

inline uint16_t u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
inline uint32_t u32(const std::string& s, size_t at) {
  return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16;
}

// The fields of one entry as its local header and its central record give them.
struct RawEntry {
  std::string name;
  uint16_t local_flags, local_method, local_time, local_date, local_extra, local_version;
  uint16_t made_by, central_flags, central_method, central_time, central_date, central_extra, comment;
  uint32_t external_attributes, local_offset, compressed, uncompressed;
};

// Walks the central directory from the end record (which must carry no
// comment) and reads each entry's local header.
inline std::vector<RawEntry> raw_entries(const std::filesystem::path& p, uint16_t* archive_comment = nullptr) {
  std::vector<RawEntry> out;
  const std::string s = slurp(p);
  if (s.size() < 22 || u32(s, s.size() - 22) != 0x06054b50) {
    ADD_FAILURE() << p << ": no end record in the last 22 bytes";
    return out;
  }
  const size_t end = s.size() - 22;
  if (archive_comment) *archive_comment = u16(s, end + 20);
  size_t at = u32(s, end + 16);
  const uint16_t count = u16(s, end + 10);
  for (uint16_t i = 0; i < count; ++i) {
    if (u32(s, at) != 0x02014b50) {
      ADD_FAILURE() << "central record " << i << " missing";
      break;
    }
    RawEntry e{};
    e.made_by = u16(s, at + 4);
    e.central_flags = u16(s, at + 8);
    e.central_method = u16(s, at + 10);
    e.central_time = u16(s, at + 12);
    e.central_date = u16(s, at + 14);
    e.compressed = u32(s, at + 20);
    e.uncompressed = u32(s, at + 24);
    const uint16_t name_len = u16(s, at + 28);
    e.central_extra = u16(s, at + 30);
    e.comment = u16(s, at + 32);
    e.external_attributes = u32(s, at + 38);
    e.local_offset = u32(s, at + 42);
    e.name = s.substr(at + 46, name_len);
    at += 46 + name_len + e.central_extra + e.comment;
    const size_t l = e.local_offset;
    EXPECT_EQ(u32(s, l), 0x04034b50u) << e.name;
    e.local_version = u16(s, l + 4);
    e.local_flags = u16(s, l + 6);
    e.local_method = u16(s, l + 8);
    e.local_time = u16(s, l + 10);
    e.local_date = u16(s, l + 12);
    e.local_extra = u16(s, l + 28);
    out.push_back(e);
  }
  return out;
}

// The header fields every entry we write must carry, as assertions.
inline void expect_fixed_fields(const RawEntry& e) {
  SCOPED_TRACE(e.name);
  const bool ascii =
      std::all_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const uint16_t utf8 = ascii ? 0 : 0x0800;
  EXPECT_EQ(e.local_method, 8);  // Deflate
  EXPECT_EQ(e.central_method, 8);
  EXPECT_EQ(e.local_time, 0x0000);
  EXPECT_EQ(e.local_date, 0x0021);
  EXPECT_EQ(e.central_time, 0x0000);
  EXPECT_EQ(e.central_date, 0x0021);
  // Only the UTF-8 bit: no encryption, no data descriptor, no level bits
  // other than "normal".
  EXPECT_EQ(e.local_flags, utf8);
  EXPECT_EQ(e.central_flags, utf8);
  EXPECT_EQ(e.local_extra, 0);  // no extra fields, no ZIP64, no padding
  EXPECT_EQ(e.central_extra, 0);
  EXPECT_EQ(e.comment, 0);
  EXPECT_EQ(e.external_attributes, 0u);  // no attributes, no permissions
  EXPECT_EQ(e.made_by >> 8, 0);          // DOS: no Unix mode bits either
  EXPECT_EQ(e.local_version, 20);        // Deflate, nothing newer
}

// File names directly in `dir`, sorted.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// While alive, no file of this process may grow beyond `bytes`: writes past
// it fail with EFBIG (the signal that would end the process is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

}  // namespace orvane::testing
