/*
 * Takes a theme name from the first source that has one (the screen's settings, the settings
 * files, then Adwaita) and puts it into GTK_THEME with ":dark" added. This changes the process
 * environment, so it has to run before other threads read it.
 */
#include "shell/dark_theme.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orvane::shell {

namespace {

// As the toolkit reads them: the system's settings files, then the user's.
std::string theme_from_settings_files() {
  std::string name;
  std::vector<std::string> files;
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir; ++dir)
    files.push_back(std::string(*dir) + "/gtk-3.0/settings.ini");
  files.push_back(std::string(g_get_user_config_dir()) + "/gtk-3.0/settings.ini");
  for (const auto& file : files) {
    GKeyFile* keys = g_key_file_new();
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
      if (gchar* found = g_key_file_get_string(keys, "Settings", "gtk-theme-name", nullptr)) {
        // A later file wins, so the user's overrides the system's; a missing file or an empty
        // value keeps the earlier name.
        if (*found) name = found;
        g_free(found);
      }
    }
    g_key_file_free(keys);
  }
  return name;
}

}  // namespace

bool choose_dark_theme() {
  // An empty GTK_THEME counts as unset and is overwritten below.
  if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) return false;
  std::string name;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  if (gdk_screen_get_setting(gdk_screen_get_default(), "gtk-theme-name", &value) && g_value_get_string(&value))
    name = g_value_get_string(&value);
  g_value_unset(&value);
  if (name.empty()) name = theme_from_settings_files();
  if (name.empty()) name = "Adwaita";
  g_setenv("GTK_THEME", (name + ":dark").c_str(), TRUE);
  return true;
}

}  // namespace orvane::shell
