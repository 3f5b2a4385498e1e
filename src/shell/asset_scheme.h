// The orvane:// scheme: the embedded page under orvane://localhost/ with the
// content security policy on every HTML file, and the notes' attachment images
// under the same origin at kAttachmentPrefix, read from the attachments folder.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::shell {

class AssetScheme {
 public:
  // The attachments folder, or none before the application state is ready.
  using AttachmentsDir = std::function<std::optional<std::filesystem::path>()>;
  // Told the path of each page file served (the start-up benchmark sizes its floor by them).
  using Served = std::function<void(const std::string& path)>;

  AssetScheme(std::string csp, AttachmentsDir attachments_dir, Served served = {})
      : csp_(std::move(csp)), attachments_dir_(std::move(attachments_dir)), served_(std::move(served)) {}

  // Registers the scheme, secure and CORS-enabled, on `context`, which must
  // not outlive this object.
  void register_on(WebKitWebContext* context);

 private:
  void serve(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request, const std::string& path);
  void serve_attachment(WebKitURISchemeRequest* request, std::string_view encoded_name);

  std::string csp_;
  AttachmentsDir attachments_dir_;
  Served served_;
};

// The content type an attachment is served with, by its extension (any case).
std::string attachment_mime(const std::filesystem::path& file);

}  // namespace orvane::shell
