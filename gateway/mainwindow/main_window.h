#pragma once
// The main window "Tarnwell": the message log, the account settings form,
// the plug-in list and the button that opens the menu editor. The window
// only wires controls to the operations below; tests call them directly.
#include "mainwindow/main_window_operations.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace gw {

struct Core;
class LogView;
class MenuWindow;
class WindowHooks;

class MainWindow : public QWidget, public MainWindowView {
    Q_OBJECT
public:
    // The host's log and plug-in list reach this window through `hooks`
    // while it lives.
    // Reads and writes the settings of `core`, and opens the menu editor
    // for it.
    explicit MainWindow(std::shared_ptr<const Core> core, std::shared_ptr<WindowHooks> hooks = nullptr,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Fills the plug-in list, creates the plug-in directory when missing,
    // loads the settings into the form, then refreshes the access token.
    void on_main_window_created();
    // Writes the settings from the form, in the form's order.
    void save_settings();
    // Empties the plug-in list and fills it again from the plug-in directory.
    void refresh_plugin_list();
    // Opens window 2, window-modal; a new one at every call.
    void open_menu_window();

    LogView* log_view() const { return log_; }
    QListWidget* plugin_list() const { return plugins_; }

    SettingsForm settings_form() const override;
    void show_settings_form(const SettingsForm& form) override;
    void show_plugin_list(const std::vector<std::string>& names) override;

private:

    LogView* log_ = nullptr;
    QLineEdit* token_ = nullptr;
    QLineEdit* app_id_ = nullptr;
    QLineEdit* app_secret_ = nullptr;
    QPlainTextEdit* reply_ = nullptr;
    QPlainTextEdit* search_failed_reply_ = nullptr;
    QLineEdit* encoding_aes_key_ = nullptr;
    QListWidget* plugins_ = nullptr;
    QPointer<MenuWindow> menu_window_;
    std::shared_ptr<const Core> core_;
    std::shared_ptr<WindowHooks> hooks_;
};

} // namespace gw
