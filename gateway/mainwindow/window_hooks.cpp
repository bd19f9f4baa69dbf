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
    QString text = to_qstring(local_text);
    const bool on_gui = gui_.on_gui_thread();
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(text));
        if (!on_gui) {
            // One drain on its way takes every line queued before it runs.
            if (drain_posted_) return;
            drain_posted_ = true;
        }
    }
    // On the GUI thread the lines queued before this one go first.
    if (on_gui) drain_log();
    else gui_.post([this] { drain_log(); });
}

void WindowHooks::drain_log() const {
    std::vector<QString> lines;
    {
        std::lock_guard lock(queue_mutex_);
        lines.swap(queue_);
        drain_posted_ = false;
    }
    for (const QString& line : lines) {
        // A text the view cannot take (no memory for a huge one) is lost;
        // the caller goes on as if it were shown.
        try {
            if (log_) log_->append_text(line);
        } catch (...) {
        }
    }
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
