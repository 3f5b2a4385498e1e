/*
 * Gives a print operation its A4 page, then either shows the dialog or prints to a PDF without
 * one. The PDF road is asynchronous: print_to_pdf connects its handlers, starts the job and
 * returns, and the "finished" handler renames the file and prints the closing mark. The reference
 * on the operation is released once on each road: after the dialog, at once when no file is named,
 * or in the "finished" handler.
 */
#include "shell/printing.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace orvane::shell {

namespace {

void set_a4_page(WebKitPrintOperation* operation) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  // The print view's margins: WebKitGTK lays out pages by the page setup, not by @page.
  constexpr double kMarginMm = 17;
  // A4 is 210 by 297 mm, so 17 mm on each side leaves 176 by 263 mm for the page's content.
  gtk_page_setup_set_top_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kMarginMm, GTK_UNIT_MM);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(setup);
}

void print_to_pdf(WebKitPrintOperation* operation, const std::string& target) {
  // For /tmp/a.pdf the job writes /tmp/a.pdf.part, so whoever waits for a.pdf does not find it
  // half written.
  std::string part = target + ".part";
  GFile* file = g_file_new_for_path(part.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);

  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     std::fprintf(stderr, "Cảnh báo: in không thành công: %s\n", error ? error->message : "");
                   }),
                   nullptr);
  // The handler runs after this function has returned, so it gets its own copy of the path,
  // deleted together with the closure. WebKit emits "finished" after "failed" as well, so the
  // reference is released in both cases.
  g_signal_connect_data(
      operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
        auto* final_path = static_cast<std::string*>(data);
        std::error_code ec;
        // When there is nothing to rename, ec is set and the mark says that no file was written.
        std::filesystem::rename(*final_path + ".part", *final_path, ec);
        std::fprintf(stderr, "orvane-printed %s%s\n", final_path->c_str(), ec ? " (no file written)" : "");
        g_object_unref(op);
      }),
      new std::string(target), [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
      GConnectFlags(0));
  webkit_print_operation_print(operation);
}

}  // namespace

void print_page(WebKitWebView* view, WebKitPrintOperation* operation, const AutomationHooks& hooks) {
  set_a4_page(operation);
  if (!hooks.automation) {
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
    g_object_unref(operation);
    return;
  }
  std::fprintf(stderr, "orvane-print %s\n", hooks.print_pdf ? hooks.print_pdf->c_str() : "(no file)");
  // The mark above is printed even without a file, so a test can see that printing was asked for.
  if (!hooks.print_pdf || hooks.print_pdf->empty()) return g_object_unref(operation);
  print_to_pdf(operation, *hooks.print_pdf);
}

}  // namespace orvane::shell
