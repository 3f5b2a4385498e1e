/*
 * Answers requests for the scheme with bytes held in memory or with a GIO error. register_on gives
 * the context a callback into serve, which parses the address, checks the host and passes the path
 * on. Attachment names go through resolve_attachment and are read from disk on each request; other
 * paths are looked up in the embedded table and decompressed once into a process-wide cache. Both
 * ways end in finish_with_bytes or finish_with_error, so one request gets one reply.
 */
#include "shell/asset_scheme.h"

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "shell/app_config.h"
#include "shell/assets.h"
#include "shell/attachment_guard.h"

namespace orvane::shell {

namespace {

// Takes no ownership of `bytes`: the stream adds its own reference, so a caller may drop its own
// right afterwards or keep it for the next request.
void finish_with_bytes(WebKitURISchemeRequest* request, GBytes* bytes, const char* mime,
                       std::initializer_list<std::pair<const char*, std::string>> headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", mime);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
  soup_message_headers_append(h, "Cache-Control", "no-cache");
  // The response takes over `h`, which is why just the response and the stream are released below.
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

// Lower-cases the extension before the lookup, so "Photo.PNG" is found as ".png" and gives
// image/png; a name with no extension, or one not in the table, gives application/octet-stream.
std::string attachment_mime(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> types{
      {".png", "image/png"},     {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},     {".webp", "image/webp"}, {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"}, {".avif", "image/avif"}, {".ico", "image/x-icon"}};
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

void AssetScheme::register_on(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.data());
  webkit_web_context_register_uri_scheme(
      context, kScheme.data(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<AssetScheme*>(self)->serve(request); }, this,
      nullptr);
}

void AssetScheme::serve(WebKitURISchemeRequest* request) {
  GError* error = nullptr;
  // The path keeps its percent escapes because resolve_attachment does the decoding: decoding here
  // as well would turn "%2541" into "%41" and then into "A".
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request),
                          GUriFlags(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY), &error);
  if (!uri) {
    finish_with_error(request, G_IO_ERROR_INVALID_ARGUMENT, error->message);
    g_error_free(error);
    return;
  }
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (host != "localhost") return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");

  if (path.rfind(kAttachmentPrefix, 0) == 0)
    return serve_attachment(request, std::string_view(path).substr(kAttachmentPrefix.size()));
  serve_asset(request, path);
}

void AssetScheme::serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
  const EmbeddedAsset* asset = find_asset(embedded_assets(), path);
  if (!asset) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no page");
  static std::map<std::string_view, GBytes*> cache;  // main loop only; lives as long as the process
  // Keyed by the file found, not the path asked for, so different paths that fall back to
  // /index.html share one entry. A failed decompression leaves the slot null, and the next request
  // tries again.
  GBytes*& bytes = cache[asset->path];
  if (!bytes) {
    auto raw = asset_bytes(*asset);
    if (!raw) return finish_with_error(request, G_IO_ERROR_FAILED, raw.error().text());
    bytes = g_bytes_new(raw->data(), raw->size());
  }
  if (served_) served_(path);
  std::string mime(asset->mime);
  // A prefix test, so "text/html; charset=utf-8" gets the policy too.
  if (mime.rfind("text/html", 0) == 0)
    finish_with_bytes(request, bytes, mime.c_str(), {{"Content-Security-Policy", csp_}});
  else finish_with_bytes(request, bytes, mime.c_str(), {{"X-Content-Type-Options", "nosniff"}});
}

void AssetScheme::serve_attachment(WebKitURISchemeRequest* request, std::string_view encoded_name) {
  auto dir = attachments_dir_();
  if (!dir) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not ready");
  auto file = resolve_attachment(*dir, encoded_name);
  if (!file) return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED, file.error().display());
  std::ifstream in(*file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // Catches a file that could not be opened. An empty file passes: inserting no characters marks
  // `content` as failed, not `in`, and it is served as zero bytes.
  if (!in) return finish_with_error(request, G_IO_ERROR_FAILED, "cannot read attachment");
  std::string data = content.str();
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  // An attachment never runs script, even when it is an SVG opened on its own.
  finish_with_bytes(request, bytes, attachment_mime(*file).c_str(),
                    {{"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"},
                     {"X-Content-Type-Options", "nosniff"}});
  g_bytes_unref(bytes);
}

}  // namespace orvane::shell
