/*
 * Qt main window. The constructor builds its controls from main_window_layout, keeps pointers to
 * the ones the operations read and fill, wires the three buttons to slots, and then attaches the
 * log and plug-in list to the hooks. The slots hand the shared Core and this window, as its
 * MainWindowView, to the toolkit-free operations. The view methods convert between QString and
 * local text, field by field in SettingsForm's order. The destructor detaches the hooks before the
 * Qt children are deleted.
 */
#include "mainwindow/main_window.h"

#include "mainwindow/log_view.h"
#include "mainwindow/main_window_layout.h"
#include "mainwindow/qt_window_builder.h"
#include "mainwindow/window_hooks.h"
#include "menu/menu_window.h"
#include "system/qt/local_qstring.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

namespace gw {

MainWindow::MainWindow(std::shared_ptr<const Core> core, std::shared_ptr<WindowHooks> hooks, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), hooks_(std::move(hooks)) {
    // controls.get finds each control by its layout name, so the names in main_controls must match
    // the ones in main_window_layout.
    const QtControls controls = build_qt_window(*this, main_window_layout());
    log_ = controls.get<LogView>(main_controls::log);
    token_ = controls.get<QLineEdit>(main_controls::token);
    app_id_ = controls.get<QLineEdit>(main_controls::app_id);
    app_secret_ = controls.get<QLineEdit>(main_controls::app_secret);
    reply_ = controls.get<QPlainTextEdit>(main_controls::follow_reply);
    search_failed_reply_ = controls.get<QPlainTextEdit>(main_controls::search_failed_reply);
    encoding_aes_key_ = controls.get<QLineEdit>(main_controls::encoding_aes_key);
    plugins_ = controls.get<QListWidget>(main_controls::plugins);
    connect(controls.get<QPushButton>(main_controls::save_button), &QPushButton::clicked, this, &MainWindow::save_settings);
    connect(controls.get<QPushButton>(main_controls::refresh_button), &QPushButton::clicked, this,
            &MainWindow::refresh_plugin_list);
    connect(controls.get<QPushButton>(main_controls::menu_button), &QPushButton::clicked, this,
            &MainWindow::open_menu_window);
    // Attached last, once log_ and plugins_ are set, so a worker that reaches the window through
    // hooks_ finds both controls in place.
    if (hooks_) hooks_->attach(log_, plugins_);
}

MainWindow::~MainWindow() {
    // Before any control goes: from here on workers find no window.
    if (hooks_) hooks_->detach();
}

SettingsForm MainWindow::settings_form() const {
    // Fields follow SettingsForm's order, and to_local turns each QString into local text.
    return {to_local(token_->text()),
            to_local(app_id_->text()),
            to_local(app_secret_->text()),
            to_local(reply_->toPlainText()),
            to_local(search_failed_reply_->toPlainText()),
            to_local(encoding_aes_key_->text())};
}

void MainWindow::show_settings_form(const SettingsForm& form) {
    token_->setText(to_qstring(form.token));
    app_id_->setText(to_qstring(form.app_id));
    app_secret_->setText(to_qstring(form.app_secret));
    reply_->setPlainText(to_qstring(form.follow_reply));
    search_failed_reply_->setPlainText(to_qstring(form.search_failed_reply));
    encoding_aes_key_->setText(to_qstring(form.encoding_aes_key));
}

void MainWindow::show_plugin_list(const std::vector<std::string>& names) {
    // Cleared first, so that a refresh replaces the entries and does not add to them.
    plugins_->clear();
    for (const std::string& name : names) plugins_->addItem(to_qstring(name));
}

// The gw:: qualifier selects the free operation and not this member of the same name;
// save_settings and refresh_plugin_list below do the same.
void MainWindow::on_main_window_created() { gw::on_main_window_created(*core_, *this); }

void MainWindow::save_settings() { gw::save_settings(*core_, *this); }

void MainWindow::refresh_plugin_list() { gw::refresh_plugin_list(*core_, *this); }

void MainWindow::open_menu_window() {
    // Window-modal: the main window takes no input while it is open.
    // A closed one may still be waiting for the platform, hidden.
    if (menu_window_ && menu_window_->isVisible()) {
        menu_window_->raise();
        menu_window_->activateWindow();
        return;
    }
    // It deletes itself once closed and no request of its own is waiting.
    auto* window = new MenuWindow(core_, this);
    // menu_window_ is a QPointer, so it becomes null once the window deletes itself, and the check
    // above then opens a new one.
    menu_window_ = window;
    window->open();
    window->fetch_menu();
}

} // namespace gw
