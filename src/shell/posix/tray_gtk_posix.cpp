// GTK runs on the thread that calls runTray, the process's main thread, which has nothing else
// to do while the shell runs: GTK is used from one thread only, so the tray needs no second
// thread of its own, and the stop signal's pipe becomes one more source of that loop. Work of
// other threads (a watch change made by the page) reaches it through g_idle_add.
#include "shell/posix/tray_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <list>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "shell/posix/tray_menu.h"
#include "shell/shell_assets.h"
#include "shell/tray_host.h"

namespace shell {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kIndicatorId = "orrelin";
constexpr const char* kFallbackIconName = "application-x-executable";

bool hasEnv(const char* name) {
  const auto v = platform::getEnv(name);
  return v && !v->empty();
}

class GtkTrayView : public TrayView {
 public:
  GtkWidget* watchItem = nullptr;
  void setWatchChecked(bool on) override {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(watchItem), on ? TRUE : FALSE);
  }
  void quit() override { gtk_main_quit(); }
};

struct Binding {
  TrayMenu* menu;
  int id;
};

void onActivate(GtkMenuItem*, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  b->menu->activate(b->id);
}

void onToggled(GtkCheckMenuItem* item, gpointer data) {
  static_cast<Binding*>(data)->menu->watchToggled(gtk_check_menu_item_get_active(item) != FALSE);
}

gboolean onSync(gpointer data) {
  static_cast<TrayMenu*>(data)->syncWatch();
  return G_SOURCE_REMOVE;
}

gboolean onStop(gint, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// The Windows build's tray image (32 pixels) as a PNG in the cache folder, its absolute path
// being what the indicator is given: it is there whether or not the desktop entry was
// installed, and it is always the icon of the running build. Empty when it cannot be written.
std::string writeIcon(const std::string& cacheDir) {
  const auto file = embed::shell_file("orrelin.ico");
  const auto image = file ? chooseIconImage(*file) : std::nullopt;
  const auto rgba = image ? iconRgba(*image) : std::nullopt;
  if (!rgba) return {};
  std::error_code ec;
  std::filesystem::create_directories(cacheDir, ec);
  const std::string path = (std::filesystem::path(cacheDir) / "orrelin-tray.png").string();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rgba->pixels.data()),
                                               GDK_COLORSPACE_RGB, TRUE, 8, rgba->size, rgba->size,
                                               rgba->size * 4, nullptr, nullptr);
  GError* err = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &err, nullptr) != FALSE;
  if (err) g_error_free(err);
  g_object_unref(pixbuf);
  return saved ? path : std::string();
}

}  // namespace

std::optional<std::string> trayUnavailable() {
  // Only a bus that already runs counts: without one GLib would start a bus of its own through
  // dbus-launch, a new and empty one that no tray host watches and that outlives the process.
  const auto runtime = platform::getEnv("XDG_RUNTIME_DIR");
  std::error_code ec;
  const bool runtimeBus = runtime && !runtime->empty() && std::filesystem::exists(*runtime + "/bus", ec);
  if (!hasEnv("DBUS_SESSION_BUS_ADDRESS") && !runtimeBus) return "no session bus";
  GError* err = nullptr;
  // The connection is GLib's shared one, which the indicator uses too: it is not released.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::string why = std::string("no session bus: ") + (err ? err->message : "?");
    if (err) g_error_free(err);
    return why;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  if (!reply) {
    std::string why = std::string("the session bus did not answer: ") + (err ? err->message : "?");
    if (err) g_error_free(err);
    return why;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return std::string("no StatusNotifierWatcher on the session bus");
  return std::nullopt;
}

bool runTray(DesktopShell& shell, app::Subscriber events, int stopFd) {
  // GTK would otherwise set the process's locale from the environment, and with it the decimal
  // point of every number the other threads print and parse.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return false;

  static GtkTrayView view;
  static TrayMenu menu(shell, view);
  static std::list<Binding> bindings;

  GtkWidget* gtkMenu = gtk_menu_new();
  for (const TrayEntry& e : trayEntries()) {
    GtkWidget* item = nullptr;
    const std::string text(e.text);
    switch (e.kind) {
      case TrayEntry::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case TrayEntry::Kind::check:
        item = gtk_check_menu_item_new_with_label(text.c_str());
        view.watchItem = item;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), shell.app().WatchEnabled() ? TRUE : FALSE);
        g_signal_connect(item, "toggled", G_CALLBACK(onToggled), &bindings.emplace_back(Binding{&menu, e.id}));
        break;
      case TrayEntry::Kind::plain:
        item = gtk_menu_item_new_with_label(text.c_str());
        g_signal_connect(item, "activate", G_CALLBACK(onActivate), &bindings.emplace_back(Binding{&menu, e.id}));
        break;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), item);
  }
  gtk_widget_show_all(gtkMenu);

  const std::string icon = writeIcon(shell.app().CacheDir());
  AppIndicator* indicator = app_indicator_new(kIndicatorId, icon.empty() ? kFallbackIconName : icon.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(indicator, std::string(kMessageCaption).c_str());
  app_indicator_set_menu(indicator, GTK_MENU(gtkMenu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  // Blocks on the subscription for the life of the process; a change seen after the loop has
  // ended queues a source that never runs.
  std::thread([events] {
    for (;;) {
      if (auto e = events->pop(std::chrono::hours(1)); e && isWatchEvent(*e)) g_idle_add(onSync, &menu);
    }
  }).detach();

  g_unix_fd_add(stopFd, G_IO_IN, onStop, nullptr);
  gtk_main();
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
  return true;
}

}  // namespace shell
