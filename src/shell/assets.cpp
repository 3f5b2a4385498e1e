/*
 * Finds an embedded file by path and, in a separate step, decompresses it into a new string on
 * each call.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace orvane::shell {

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path) {
  const EmbeddedAsset* index = nullptr;
  for (const auto& file : table.files) {
    if (file.path == path) return &file;
    // Kept as the fallback, since an exact match may still follow.
    if (file.path == "/index.html") index = &file;
  }
  return index;
}

Result<std::string> asset_bytes(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  std::size_t out_size = out.size();
  // out_size goes in as the room available and comes back as the bytes written.
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.raw_size)
    return fail(AppError::other("damaged embedded file " + std::string(asset.path)));
  return out;
}

}  // namespace orvane::shell
