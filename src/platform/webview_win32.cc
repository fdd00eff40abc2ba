// The native window on Windows: a top-level window hosting the WebView2
// control. WebView2Loader.dll is loaded by name when the window is asked
// for, never linked, so the program runs where it is missing. The few COM
// calls made are declared here from WebView2's public reference: each
// interface is used through its method table, by the documented position
// of each method after IUnknown's three.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <functional>

#include "platform/errors_win32.h"
#include "platform/webview.h"

namespace pel::platform {
namespace {

// Method positions in the interfaces' tables (IUnknown: 0 QueryInterface,
// 1 AddRef, 2 Release).
constexpr int kAddRef = 1;
constexpr int kRelease = 2;
// ICoreWebView2Environment
constexpr int kCreateCoreWebView2Controller = 3;
// ICoreWebView2Controller
constexpr int kPutBounds = 6;
constexpr int kMoveFocus = 12;
constexpr int kClose = 24;
constexpr int kGetCoreWebView2 = 25;
// ICoreWebView2
constexpr int kGetSettings = 3;
constexpr int kNavigate = 5;
// ICoreWebView2Settings
constexpr int kPutAreDevToolsEnabled = 12;
// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
constexpr int kFocusProgrammatic = 0;

template <class... Args>
HRESULT Call(void* object, int method, Args... args) {
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, Args...)>(table[method])(object, args...);
}

void Release(void*& object) {
  if (object != nullptr) Call(object, kRelease);
  object = nullptr;
}

// A completion handler (ICoreWebView2Create...CompletedHandler): IUnknown
// and Invoke(HRESULT, result). It answers every interface query with
// itself, which is all the runtime asks of it. Lives on the window's stack
// for the whole creation; the counts only track the runtime's holds.
struct Completion {
  void** table;
  LONG refs = 1;
  std::function<void(HRESULT, void*)> done;

  static HRESULT STDMETHODCALLTYPE QueryInterface(Completion* self, REFIID, void** out) {
    *out = self;
    InterlockedIncrement(&self->refs);
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE AddRef(Completion* self) { return InterlockedIncrement(&self->refs); }
  static ULONG STDMETHODCALLTYPE ReleaseRef(Completion* self) { return InterlockedDecrement(&self->refs); }
  static HRESULT STDMETHODCALLTYPE Invoke(Completion* self, HRESULT result, void* value) {
    self->done(result, value);
    return S_OK;
  }

  explicit Completion(std::function<void(HRESULT, void*)> fn) : table(Methods()), done(std::move(fn)) {}

  static void** Methods() {
    static void* table[] = {reinterpret_cast<void*>(&QueryInterface), reinterpret_cast<void*>(&AddRef),
                            reinterpret_cast<void*>(&ReleaseRef), reinterpret_cast<void*>(&Invoke)};
    return table;
  }
};

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, void* options,
                                                     void* completed);

struct WindowState {
  int min_width = 0;
  int min_height = 0;
  void* controller = nullptr;  // ICoreWebView2Controller
  void* webview = nullptr;     // ICoreWebView2
  bool ready = false;
  bool failed = false;
};

void FitToWindow(HWND hwnd, WindowState& state) {
  if (state.controller == nullptr) return;
  RECT bounds;
  GetClientRect(hwnd, &bounds);
  Call(state.controller, kPutBounds, bounds);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_SIZE:
      if (state != nullptr) FitToWindow(hwnd, *state);
      return 0;
    case WM_SETFOCUS:
      // The page takes the keyboard whenever the window gets it.
      if (state != nullptr && state->controller != nullptr) Call(state->controller, kMoveFocus, kFocusProgrammatic);
      return 0;
    case WM_GETMINMAXINFO:
      if (state != nullptr) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = POINT{state->min_width, state->min_height};
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

HWND MakeWindow(const WebViewWindow& window, WindowState& state) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = WindowProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  cls.lpszClassName = L"PellarundWindow";
  RegisterClassExW(&cls);
  // Centred in the work area (the screen without the task bar).
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int x = area.left + std::max(0, static_cast<int>(area.right - area.left - window.width) / 2);
  const int y = area.top + std::max(0, static_cast<int>(area.bottom - area.top - window.height) / 2);
  return CreateWindowExW(0, cls.lpszClassName, Wide(window.title).c_str(), WS_OVERLAPPEDWINDOW, x, y, window.width,
                         window.height, nullptr, nullptr, instance, &state);
}

// Runs the message loop until done() holds or the window's loop ends; false
// when it ended.
bool PumpUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace

bool ShowWebView(const WebViewWindow& window) {
  std::string args;
  for (const std::string& arg : window.engine_args) args += (args.empty() ? "" : " ") + arg;
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", args.empty() ? nullptr : Wide(args).c_str());
  // From the program's own folder or the system's, never the working folder.
  HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (loader == nullptr) return false;
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;

  WindowState state;
  state.min_width = window.min_width;
  state.min_height = window.min_height;
  HWND hwnd = MakeWindow(window, state);
  bool shown = false;
  if (hwnd != nullptr) {
    Completion controller_done([&](HRESULT result, void* controller) {
      if (FAILED(result) || controller == nullptr) {
        state.failed = true;
        return;
      }
      Call(controller, kAddRef);
      state.controller = controller;
      Call(controller, kGetCoreWebView2, &state.webview);
      void* settings = nullptr;
      if (state.webview != nullptr && SUCCEEDED(Call(state.webview, kGetSettings, &settings)) && settings != nullptr) {
        Call(settings, kPutAreDevToolsEnabled, FALSE);
        Release(settings);
      }
      FitToWindow(hwnd, state);
      if (state.webview != nullptr) Call(state.webview, kNavigate, Wide(window.url).c_str());
      state.ready = true;
    });
    Completion environment_done([&](HRESULT result, void* environment) {
      if (FAILED(result) || environment == nullptr ||
          FAILED(Call(environment, kCreateCoreWebView2Controller, hwnd, static_cast<void*>(&controller_done))))
        state.failed = true;
    });
    const std::wstring data_dir = Wide(window.data_dir);
    if (SUCCEEDED(create(nullptr, data_dir.c_str(), nullptr, &environment_done)) &&
        PumpUntil([&] { return state.ready || state.failed; }) && state.ready) {
      ShowWindow(hwnd, SW_SHOWNORMAL);
      SetForegroundWindow(hwnd);
      PumpUntil([] { return false; });  // until the user closes the window
      shown = true;
    }
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    if (state.controller != nullptr) Call(state.controller, kClose);
    Release(state.webview);
    Release(state.controller);
  }
  CoUninitialize();
  return shown;
}

// WebView2 keeps its profile in "EBWebView", pruned as a browser profile.
std::vector<std::string> WebViewKeptData() { return {"ebwebview"}; }

std::string WebViewProfileFolder() { return "EBWebView"; }

}  // namespace pel::platform
