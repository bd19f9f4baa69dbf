#include "mainwindow/window_hooks.h"

#include "mainwindow/log_view.h"
#include "system/qt/local_qstring.h"

#include <QListWidget>

namespace gw {

void WindowHooks::attach(LogView* log, QListWidget* plugins) {
    log_ = log;
    plugins_ = plugins;
    attached_ = true;
}

void WindowHooks::detach() {
    // First: a worker that asks from here on does not wait for a GUI thread
    // that may no longer serve it.
    attached_ = false;
    log_ = nullptr;
    plugins_ = nullptr;
}

void WindowHooks::append_log(const std::string& local_text) const {
    if (!attached_) return;
    // Converted on the caller's thread; only the widget work crosses.
    const QString text = to_qstring(local_text);
    gui_.run([&] {
        // A text the view cannot take (no memory for a huge one) is lost;
        // the caller goes on as if it were shown.
        try {
            if (log_) log_->append_text(text);
        } catch (...) {
        }
    });
}

std::vector<std::string> WindowHooks::plugin_names() const {
    std::vector<std::string> names;
    if (!attached_) return names;
    gui_.run([&] {
        if (!plugins_) return;
        // A list that cannot be read reads as empty: the message is then
        // answered as when no plug-in replies.
        try {
            for (int i = 0; i < plugins_->count(); ++i) names.push_back(to_local(plugins_->item(i)->text()));
        } catch (...) {
            names.clear();
        }
    });
    return names;
}

} // namespace gw
