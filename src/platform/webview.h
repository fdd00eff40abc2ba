// A native window that shows one web page: on Linux GTK 3 with WebKitGTK 4.1,
// loaded when first asked for, so the program runs (and the command line
// works) on machines without them.
#pragma once

#include <string>
#include <vector>

namespace pel::platform {

struct WebViewWindow {
  std::string title;
  int width = 0;  // opening size, centred on the screen
  int height = 0;
  int min_width = 0;  // the user can make it larger freely, never smaller
  int min_height = 0;
  // The page engine's own data (local storage, and whatever else it keeps
  // there) lives in this folder and survives restarts.
  std::string data_dir;
  std::string icon_png;  // bytes of a PNG image; empty for none (Windows: the icon resource)
  // Switches for the engine's browser process, where it takes them (WebView2
  // reads WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, set before anything else).
  std::vector<std::string> engine_args;
  std::string url;
};

// Opens the window on url and runs its event loop until the user closes it;
// returns true then. Returns false, having shown nothing, when no native
// window can be made: no display, or the libraries are missing or broken.
// Must run on the program's first thread; other threads go on meanwhile.
bool ShowWebView(const WebViewWindow& window);

// Names (lower case) of the entries of data_dir that hold the page's stored
// settings; everything else there is caches and session data that can go.
std::vector<std::string> WebViewKeptData();

// The browser profile the engine keeps in data_dir, by name, to be pruned
// as a browser's own profile is ("EBWebView" for WebView2); "" for none.
std::string WebViewProfileFolder();

}  // namespace pel::platform
