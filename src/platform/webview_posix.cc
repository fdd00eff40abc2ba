// GTK 3 and WebKitGTK 4.1 are opened with dlopen and every call goes
// through a pointer found with dlsym: the headers give the types only, and
// the program links neither library.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/fs.h"
#include "platform/listing.h"
#include "platform/webview.h"

namespace pel::platform {
namespace {

// Every library call the window makes. GObject, GLib and GdkPixbuf calls are
// found through GTK's handle, which reaches the libraries it depends on.
#define PEL_WEBVIEW_CALLS(X)                          \
  X(g_set_prgname)                                    \
  X(g_set_application_name)                           \
  X(gtk_init_check)                                   \
  X(gtk_window_new)                                   \
  X(gtk_window_set_title)                             \
  X(gtk_window_set_default_size)                      \
  X(gtk_window_set_position)                          \
  X(gtk_window_set_geometry_hints)                    \
  X(gtk_window_set_icon)                              \
  X(gtk_container_add)                                \
  X(gtk_widget_grab_focus)                            \
  X(gtk_widget_show_all)                              \
  X(gtk_main)                                         \
  X(gtk_main_quit)                                    \
  X(g_signal_connect_data)                            \
  X(g_object_unref)                                   \
  X(gdk_pixbuf_loader_new)                            \
  X(gdk_pixbuf_loader_write)                          \
  X(gdk_pixbuf_loader_close)                          \
  X(gdk_pixbuf_loader_get_pixbuf)                     \
  X(webkit_website_data_manager_new)                  \
  X(webkit_web_context_new_with_website_data_manager) \
  X(webkit_web_context_set_cache_model)               \
  X(webkit_web_view_new_with_context)                 \
  X(webkit_web_view_load_uri)

struct Api {
#define PEL_WEBVIEW_POINTER(name) decltype(&::name) name = nullptr;
  PEL_WEBVIEW_CALLS(PEL_WEBVIEW_POINTER)
#undef PEL_WEBVIEW_POINTER
};

// Looks every call up in the two libraries; nullopt when a library or a
// call is missing. The libraries stay loaded for the rest of the run: GTK
// cannot be unloaded safely.
std::optional<Api> LoadApi() {
  void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (gtk == nullptr) return std::nullopt;
  void* webkit = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (webkit == nullptr) return std::nullopt;
  Api api;
  bool complete = true;
  auto find = [&](auto& pointer, const char* name) {
    void* symbol = dlsym(webkit, name);
    if (symbol == nullptr) symbol = dlsym(gtk, name);
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
    if (symbol == nullptr) complete = false;
  };
#define PEL_WEBVIEW_FIND(name) find(api.name, #name);
  PEL_WEBVIEW_CALLS(PEL_WEBVIEW_FIND)
#undef PEL_WEBVIEW_FIND
  if (!complete) return std::nullopt;
  return api;
}

// The PNG as a pixbuf, or null when it cannot be decoded.
GdkPixbuf* DecodeIcon(const Api& api, const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = api.gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  const bool written =
      api.gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  if (api.gdk_pixbuf_loader_close(loader, nullptr) && written) pixbuf = api.gdk_pixbuf_loader_get_pixbuf(loader);
  return pixbuf;  // owned by the loader, which stays alive with the window
}

WebKitWebView* MakeWebView(const Api& api, const WebViewWindow& window_options) {
  // Caches go to a folder of their own inside data_dir, so that pruning the
  // folder can drop them by name. Cookies are not given a store and stay in
  // memory.
  const std::string cache_dir = window_options.data_dir + "/cache";
  WebKitWebsiteDataManager* data = api.webkit_website_data_manager_new(
      "base-data-directory", window_options.data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = api.webkit_web_context_new_with_website_data_manager(data);
  // One local page: keep as little in memory and on disk as the engine allows.
  api.webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* view = api.webkit_web_view_new_with_context(context);
  api.g_object_unref(data);
  api.g_object_unref(context);
  return reinterpret_cast<WebKitWebView*>(view);
}

// WebKit keeps local storage per origin, and the server's port (part of the
// origin) changes with every run. So before the page loads, the newest
// store of an earlier run of the same scheme and host is renamed to the
// store of this run's origin ("http_127.0.0.1_PORT.localstorage" and its
// SQLite companions): the page finds its settings again. Nothing happens
// when the address has no port or this origin already has a store.
void CarryLocalStorage(const std::string& data_dir, const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return;
  const auto host_start = scheme_end + 3;
  const auto host_end = url.find_first_of("/?#", host_start);
  const std::string host_port =
      url.substr(host_start, host_end == std::string::npos ? url.npos : host_end - host_start);
  const auto colon = host_port.rfind(':');
  if (colon == std::string::npos) return;
  const std::string prefix = url.substr(0, scheme_end) + "_" + host_port.substr(0, colon) + "_";
  const std::string suffix = ".localstorage";
  const std::string dir = data_dir + "/localstorage";
  const std::string target = prefix + host_port.substr(colon + 1) + suffix;

  auto names = ListDir(dir, ListDetail::Names).Complete();
  if (!names) return;
  std::string newest;
  TimePoint newest_time = kNoTime;
  for (const ListedEntry& entry : *names) {
    if (entry.name == target) return;
    if (!entry.name.starts_with(prefix) || !entry.name.ends_with(suffix)) continue;
    TimePoint changed = kNoTime;
    for (const char* companion : {"", "-wal"}) {
      auto info = Lstat(dir + "/" + entry.name + companion);
      if (info && info->type == FileType::Regular && info->mtime > changed) changed = info->mtime;
    }
    if (newest.empty() || changed > newest_time) newest = entry.name, newest_time = changed;
  }
  if (newest.empty()) return;
  for (const char* companion : {"-wal", "-shm", "-journal", ""}) {
    const std::string from = dir + "/" + newest + companion;
    if (!NotExist(from)) ::rename(from.c_str(), (dir + "/" + target + companion).c_str());
  }
}

}  // namespace

bool ShowWebView(const WebViewWindow& window_options) {
  static const std::optional<Api> kLoaded = LoadApi();
  if (!kLoaded) return false;
  const Api& api = *kLoaded;
  // WebKit's DMA-BUF renderer paints nothing where buffers cannot be shared
  // with the display (no GPU, some drivers, virtual displays); the older
  // renderer is fine for one local page. A value the user set is kept.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // The program name is the window's class (X11) or app id (Wayland), which
  // ties the window to the desktop entry and its icon.
  api.g_set_prgname("pellarund");
  api.g_set_application_name(window_options.title.c_str());
  if (!api.gtk_init_check(nullptr, nullptr)) return false;
  CarryLocalStorage(window_options.data_dir, window_options.url);

  GtkWidget* widget = api.gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = reinterpret_cast<GtkWindow*>(widget);
  api.gtk_window_set_title(window, window_options.title.c_str());
  api.gtk_window_set_default_size(window, window_options.width, window_options.height);
  api.gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GdkGeometry minimum{};
  minimum.min_width = window_options.min_width;
  minimum.min_height = window_options.min_height;
  api.gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = DecodeIcon(api, window_options.icon_png)) api.gtk_window_set_icon(window, icon);

  WebKitWebView* view = MakeWebView(api, window_options);
  GtkWidget* view_widget = reinterpret_cast<GtkWidget*>(view);
  api.gtk_container_add(reinterpret_cast<GtkContainer*>(widget), view_widget);
  api.g_signal_connect_data(widget, "destroy", reinterpret_cast<GCallback>(api.gtk_main_quit), nullptr, nullptr,
                            static_cast<GConnectFlags>(0));
  api.webkit_web_view_load_uri(view, window_options.url.c_str());
  api.gtk_widget_show_all(widget);
  // GTK hands the focus back to this widget whenever the window gets it.
  api.gtk_widget_grab_focus(view_widget);
  api.gtk_main();
  return true;
}

std::string WebViewProfileFolder() { return ""; }

std::vector<std::string> WebViewKeptData() { return {"localstorage"}; }

}  // namespace pel::platform
