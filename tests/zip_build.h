// Building ZIP archives byte by byte in a test, with every header field in
// the test's hands: declared sizes and CRCs that lie, damaged data, Unix modes
// in the external attributes, folder entries, and the layout macOS writes
// (sizes and CRC only in a data descriptor after the data).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct RawZipEntry {
  std::string name;
  std::string data;  // the content before compression
  bool deflate = true;
  std::optional<uint32_t> crc;            // the true CRC-32 when absent
  std::optional<uint32_t> declared_size;  // the true size when absent
  std::optional<std::string> compressed;  // the stored bytes, when the test writes them itself
  uint32_t external_attributes = 0100644u << 16;
  bool utf8_name = true;
  // General purpose bit 3: the local header holds zero CRC and sizes, the
  // real ones follow the data in a data descriptor (and sit in the central
  // directory), as Finder's "Compress" writes every entry.
  bool data_descriptor = false;
};

inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t crc_of(const std::string& data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string build_zip(const std::vector<RawZipEntry>& entries) {
  auto put16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  };
  auto put32 = [&](std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
  };
  std::string out, central;
  for (const auto& e : entries) {
    const std::string stored = e.compressed ? *e.compressed : (e.deflate ? raw_deflate(e.data) : e.data);
    const uint32_t crc = e.crc.value_or(crc_of(e.data));
    const uint32_t size = e.declared_size.value_or(static_cast<uint32_t>(e.data.size()));
    const uint16_t flags = (e.utf8_name ? 0x0800 : 0) | (e.data_descriptor ? 0x0008 : 0);
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x0021);
    put32(out, e.data_descriptor ? 0 : crc);
    put32(out, e.data_descriptor ? 0 : static_cast<uint32_t>(stored.size()));
    put32(out, e.data_descriptor ? 0 : size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += stored;
    if (e.data_descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, static_cast<uint32_t>(stored.size()));
      put32(out, size);
    }

    put32(central, 0x02014b50);
    put16(central, 0x0314);  // made by Unix, 2.0
    put16(central, 20);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x0021);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(stored.size()));
    put32(central, size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external_attributes);
    put32(central, offset);
    central += e.name;
  }
  const uint32_t central_at = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, central_at);
  put16(out, 0);
  return out;
}

}  // namespace orvane::testing
