// The page's files, built into the executable: a table generated at build time
// from the built page (each file Brotli-compressed), its lookup by path and the
// script hash that the content security policy names.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane::shell {

struct EmbeddedAsset {
  std::string_view path;      // "/index.html", "/assets/index-<hash>.js", ...
  std::string_view mime;      // content type sent with the file
  const unsigned char* data;  // Brotli stream
  std::size_t size;           // bytes of the Brotli stream
  std::size_t raw_size;       // bytes of the file itself
};

struct AssetTable {
  std::span<const EmbeddedAsset> files;
  std::string_view script_hash;  // "sha256-<base64>" of the script bundle
};

// The table generated from ui/dist.
const AssetTable& embedded_assets();

// The application icon as 32 x 32 RGBA pixels, rows top to bottom (4096 bytes).
std::span<const unsigned char, 4096> app_icon_rgba();

// The file for a request path (no query string): an exact match; "", "/" and
// any path naming no file answer "/index.html". Null only when the table has
// no "/index.html" either.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

// The file's bytes; Other when the stream is damaged or its size is not the
// recorded one.
Result<std::string> asset_bytes(const EmbeddedAsset& asset);

}  // namespace orvane::shell
