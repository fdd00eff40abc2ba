#include "window/app_window.h"

#include <thread>

#include "paths/paths.h"
#include "platform/desktop.h"
#include "platform/durable.h"
#include "platform/process.h"
#include "platform/webview.h"
#include "server/guard.h"
#include "window/icon.h"

namespace pel::window {

namespace {

// A browser process that ends sooner than this was not the user closing a
// window: it handed the address on (or failed) and exited.
constexpr auto kBrowserHandOff = std::chrono::seconds(5);

}  // namespace

void ClosedSignal::Raise() {
  {
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  changed_.notify_all();
}

bool ClosedSignal::WaitFor(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [this] { return raised_; });
}

bool NativeWindow(const std::string& data_dir, const std::string& address) {
  platform::WebViewWindow window;
  window.title = "Pellarund";
  window.width = 1200;
  window.height = 820;
  window.min_width = 880;
  window.min_height = 560;
  window.data_dir = paths::JoinPath(data_dir, "webview");
  window.icon_png = std::string(IconFiles().front().data);
  window.url = address;
  window.engine_args = kBrowserArgs;
  return platform::ShowWebView(window);
}

std::vector<std::string> AppModeArgs(const std::string& address, const std::string& profile) {
  std::vector<std::string> args = {"--app=" + address, "--user-data-dir=" + profile, "--no-first-run",
                                   "--no-default-browser-check", "--window-size=1180,820"};
  args.insert(args.end(), kBrowserArgs.begin(), kBrowserArgs.end());
  return args;
}

bool OpenWindow(const std::string& data_dir, const std::string& address, std::shared_ptr<ClosedSignal> closed,
                const platform::EnvFn& env, std::function<void()> failed) {
  const std::vector<std::string> args = AppModeArgs(address, paths::JoinPath(data_dir, "ui-profile"));
  for (const std::string& program : platform::AppBrowsers(env)) {
    const auto started_at = std::chrono::steady_clock::now();
    auto child = platform::StartProcess(program, args);
    if (!child) continue;
    std::thread([child = *child, started_at, closed, failed = std::move(failed)] {
      const bool ok = platform::WaitProcess(child);
      if (std::chrono::steady_clock::now() - started_at > kBrowserHandOff)
        closed->Raise();
      else if (!ok && failed)
        failed();
    }).detach();
    return true;
  }
  return false;
}

std::string LaunchPage(const std::string& address) {
  std::string attribute;
  for (const char c : address) {
    if (c == '&')
      attribute += "&amp;";
    else if (c == '"')
      attribute += "&quot;";
    else if (c == '<')
      attribute += "&lt;";
    else
      attribute += c;
  }
  // No script: the refresh alone goes on, so the page needs no policy
  // exception, and it may load nothing at all.
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         attribute + "\">\n<title>Pellarund</title>\n</head>\n<body>\n<p><a href=\"" + attribute +
         "\">Open Pellarund</a></p>\n</body>\n</html>\n";
}

Result<LaunchFile> LaunchFile::Write(const std::string& data_dir, const std::string& address,
                                     const platform::EnvFn& env) {
  const std::string runtime = env("XDG_RUNTIME_DIR");
  const std::string folder = !runtime.empty() && paths::IsAbs(runtime) ? paths::JoinPath(runtime, "pellarund")
                                                                       : paths::JoinPath(data_dir, "launch");
  PEL_ASSIGN_OR_RETURN(const std::string unique, server::NewToken());
  PEL_ASSIGN_OR_RETURN(std::string path, platform::WritePrivateFile(folder, "open-" + unique.substr(0, 16) + ".html",
                                                                    LaunchPage(address)));
  return LaunchFile(std::move(path));
}

LaunchFile::~LaunchFile() {
  if (!path_.empty()) (void)platform::RemoveFile(path_);  // nothing else can be done about a failure here
}

std::string LaunchFile::Uri() const { return platform::FileUri(path_); }

}  // namespace pel::window
