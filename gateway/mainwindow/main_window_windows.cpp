/*
 * Win32 main window. The constructor registers the class, creates the window hidden, installs
 * handle as its procedure, builds the controls from main_window_layout and attaches the shared
 * link. Any thread logs through Win32WindowLink::append_log, which converts a line, queues it in a
 * LogQueue and asks the window for a drain. The GUI thread then appends every queued line to 编辑框1,
 * and LogKeep trims the box. start shows the window, sets the token timer and posts
 * kCreatedMessage, so the first steps run inside the message loop. The link is detached on
 * WM_DESTROY and in the destructor, and later lines are dropped.
 */
#include "mainwindow/main_window_windows.h"

#include "common/core.h"
#include "mainwindow/main_window_layout.h"
#include "menu/menu_window_windows.h"
#include "platform/access_token.h"

namespace gw {
namespace {

constexpr const wchar_t* kWindowClass = L"TarnwellMainWindow";
// There is no sizing frame or maximize box, so the window keeps its layout size.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// About 4 MB of text: a thousand or more logged requests of the largest size.
constexpr size_t kLogLimit = 2'000'000;

// The edit control breaks lines at "\r\n" only: a lone "\r" or "\n" is a
// break of its own.
std::wstring with_crlf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r') {
            out += L"\r\n";
            // A "\r\n" pair is written once, because the "\n" is skipped. For example,
            // "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else if (c == L'\n') {
            out += L"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void Win32WindowLink::attach(HWND window) {
    // Recorded so append_log can tell a call on the GUI thread from a worker's call.
    gui_thread_ = GetCurrentThreadId();
    window_.store(window);
}

void Win32WindowLink::detach() {
    window_.store(nullptr);
    // Lines still queued are discarded, and take clears the pending-drain flag, so the next push
    // asks again.
    queue_.take();
}

void Win32WindowLink::append_log(const std::string& local_text) {
    // Checked first to skip the conversion when no window is attached.
    if (!window_.load()) return;
    // Converted on the caller's thread; only the control's work crosses.
    std::wstring text = with_crlf(local_to_wide(local_text));
    // Empty text would add nothing to the box, so it never enters the queue.
    if (text.empty()) return;
    // Only the push that finds no drain pending posts a message, so a burst of lines from workers
    // costs one message.
    const bool ask = queue_.push(std::move(text));
    // Loaded again because the window may have been detached since the first check.
    HWND window = window_.load();
    if (!window) return;
    // On the GUI thread the lines queued before this one go first, now.
    if (GetCurrentThreadId() == gui_thread_) SendMessageW(window, Win32MainWindow::kDrainLogMessage, 0, 0);
    else if (ask) PostMessageW(window, Win32MainWindow::kDrainLogMessage, 0, 0);
}

std::vector<std::string> Win32WindowLink::plugin_names() const {
    std::lock_guard lock(plugins_mutex_);
    return plugins_;
}

void Win32WindowLink::set_plugin_names(std::vector<std::string> names) {
    std::lock_guard lock(plugins_mutex_);
    plugins_ = std::move(names);
}

Win32MainWindow::Win32MainWindow(std::shared_ptr<const Core> core, std::shared_ptr<Win32WindowLink> link,
                                 bool quit_on_close)
    : core_(std::move(core)), link_(std::move(link)), quit_on_close_(quit_on_close), kept_(kLogLimit) {
    register_window_class(kWindowClass);
    font_ = create_window_font();
    const WindowLayout& layout = main_window_layout();
    const RECT r = window_rect_for(layout, kStyle, 0);
    window_ = CreateWindowExW(0, kWindowClass, utf8_to_wide(layout.caption).c_str(), kStyle, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Without a window nothing else is set up; start and the destructor both check window_ for
    // this case.
    if (!window_) return;
    // This object goes into GWLP_USERDATA before the window procedure is replaced, and the
    // destructor clears it before DestroyWindow.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&object_window_procedure<Win32MainWindow, &Win32MainWindow::handle>));
    controls_ = build_win32_controls(window_, layout, font_);
    // Attached only after the controls exist, so the first drain finds 编辑框1.
    if (link_) link_->attach(window_);
}

Win32MainWindow::~Win32MainWindow() {
    // Before any control goes: from here on workers find no window.
    if (link_) link_->detach();
    if (window_) {
        KillTimer(window_, kTokenTimer);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (font_) DeleteObject(font_);
}

void Win32MainWindow::start(bool show) {
    if (!window_) return;
    if (show) {
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }
    // SetTimer counts milliseconds, so 600'000 means a token refresh every ten minutes.
    SetTimer(window_, kTokenTimer, 600'000, nullptr);
    // Posted rather than called, so on_main_window_created runs once the message loop dispatches
    // it.
    PostMessageW(window_, kCreatedMessage, 0, 0);
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM w, LPARAM l) {
    // Copied first because WM_NCDESTROY clears window_, yet DefWindowProcW still needs the handle.
    HWND window = window_;
    switch (message) {
    case WM_COMMAND:
        // Only button clicks act. The low word is the control id, which name_of maps back to its
        // layout name.
        if (HIWORD(w) == BN_CLICKED) on_click(controls_.name_of(LOWORD(w)));
        return 0;
    case kDrainLogMessage:
        drain_log();
        return 0;
    case kCreatedMessage:
        on_main_window_created(*core_, *this);
        return 0;
    case WM_TIMER:
        if (w == kTokenTimer) refresh_access_token(*core_, timer_wording());
        return 0;
    case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Detached here as well, because the controls are being destroyed and queued lines must no
        // longer reach them.
        if (link_) link_->detach();
        KillTimer(window_, kTokenTimer);
        if (quit_on_close_) PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // Marks the handle as gone, so the destructor neither kills the timer nor destroys the
        // window again.
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
}

void Win32MainWindow::on_click(std::string_view name) {
    // A name that matches none of the three buttons does nothing.
    if (name == main_controls::save_button) save_settings(*core_, *this);
    else if (name == main_controls::refresh_button) refresh_plugin_list(*core_, *this);
    else if (name == main_controls::menu_button) run_menu_window(*core_, window_);
}

SettingsForm Win32MainWindow::settings_form() const {
    namespace m = main_controls;
    return {window_text_local(control(m::token)),
            window_text_local(control(m::app_id)),
            window_text_local(control(m::app_secret)),
            window_text_local(control(m::follow_reply)),
            window_text_local(control(m::search_failed_reply)),
            window_text_local(control(m::encoding_aes_key))};
}

void Win32MainWindow::show_settings_form(const SettingsForm& form) {
    namespace m = main_controls;
    set_window_text_local(control(m::token), form.token);
    set_window_text_local(control(m::app_id), form.app_id);
    set_window_text_local(control(m::app_secret), form.app_secret);
    set_window_text_local(control(m::follow_reply), form.follow_reply);
    set_window_text_local(control(m::search_failed_reply), form.search_failed_reply);
    set_window_text_local(control(m::encoding_aes_key), form.encoding_aes_key);
}

void Win32MainWindow::show_plugin_list(const std::vector<std::string>& names) {
    HWND list = control(main_controls::plugins);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The temporary wide string lives until the end of the full expression, so c_str stays valid
    // for the whole SendMessageW call.
    for (const std::string& name : names)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(local_to_wide(name).c_str()));
    // Workers read the list without waiting for this thread.
    if (link_) link_->set_plugin_names(names);
}

std::string Win32MainWindow::log_text() const { return window_text_local(control(main_controls::log)); }

void Win32MainWindow::drain_log() {
    if (!link_) return;
    // take swaps out every queued line under the lock, and the lines are then appended oldest
    // first without holding it.
    for (const std::wstring& text : link_->queue_.take()) append_to_log_box(text);
}

void Win32MainWindow::append_to_log_box(const std::wstring& text) {
    HWND log = control(main_controls::log);
    if (!log) return;
    // With kLogLimit at 2,000,000, the text that pushes the count past the limit drops the oldest
    // texts until at most 1,500,000 characters remain. That count is then selected from the start
    // of the box and removed.
    const size_t drop = kept_.append(text.size());
    if (drop > 0) {
        SendMessageW(log, EM_SETSEL, 0, static_cast<LPARAM>(drop));
        SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    }
    // The caret is moved to the end, so the text is appended wherever the user last clicked.
    const int end = GetWindowTextLengthW(log);
    SendMessageW(log, EM_SETSEL, end, end);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

} // namespace gw
