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

  AssetScheme(std::string csp, AttachmentsDir attachments_dir)
      : csp_(std::move(csp)), attachments_dir_(std::move(attachments_dir)) {}

  // Registers the scheme, secure and CORS-enabled, on `context`, which must
  // not outlive this object.
  void register_on(WebKitWebContext* context);

 private:
  void serve(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request, const std::string& path);
  void serve_attachment(WebKitURISchemeRequest* request, std::string_view encoded_name);

  std::string csp_;
  AttachmentsDir attachments_dir_;
};

// The content type an attachment is served with, by its extension (any case).
std::string attachment_mime(const std::filesystem::path& file);

}  // namespace orvane::shell
