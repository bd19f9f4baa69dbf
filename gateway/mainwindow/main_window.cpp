#include "mainwindow/main_window.h"

#include "common/core.h"
#include "common/settings.h"
#include "callback/token_notice.h"
#include "mainwindow/log_view.h"
#include "mainwindow/window_hooks.h"
#include "menu/menu_window.h"
#include "platform/access_token.h"
#include "system/plugin_list.h"
#include "system/qt/local_qstring.h"
#include "system/qt/widget_place.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace gw {
namespace {

QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
    auto* l = place(new QLabel(QString::fromUtf8(text), parent), name, x, y, width, height);
    // Labels two lines high may wrap, as their captions need on narrow fonts.
    l->setWordWrap(height >= 32);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
    return place(new QPushButton(QString::fromUtf8(text), parent), name, x, y, width, height);
}

QPlainTextEdit* multi_line_box(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* box = place(new QPlainTextEdit(parent), name, x, y, width, height);
    box->setTabChangesFocus(true);
    return box;
}

} // namespace

MainWindow::MainWindow(std::shared_ptr<const Core> core, std::shared_ptr<WindowHooks> hooks, QWidget* parent)
    : QWidget(parent), core_(std::move(core)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("窗口1"));
    setWindowTitle(QStringLiteral("Tarnwell"));
    // Places and sizes are those of the client area; the controls stand at
    // fixed places, so the window keeps its size.
    setFixedSize(954, 481);
    move(50, 50);
    build_controls();
    if (hooks_) hooks_->attach(log_, plugins_);
}

MainWindow::~MainWindow() {
    // Before any control goes: from here on workers find no window.
    if (hooks_) hooks_->detach();
}

void MainWindow::build_controls() {
    log_ = place(new LogView(this), "编辑框1", 8, 32, 520, 400);
    label(this, "标签1", "消息记录", 24, 8, 56, 16);
    label(this, "标签6", "未认证的公众号只填写Token即可", 552, 16, 208, 32);
    label(this, "标签2", "Token", 544, 56, 48, 24);
    token_ = place(new QLineEdit(this), "编辑框2", 592, 56, 88, 24);
    auto* menu_button = button(this, "按钮2", "菜单定义", 688, 56, 80, 24);
    label(this, "标签3", "appID", 544, 96, 32, 24);
    app_id_ = place(new QLineEdit(this), "编辑框3", 592, 96, 176, 24);
    label(this, "标签4", "appsecret", 536, 136, 56, 24);
    app_secret_ = place(new QLineEdit(this), "编辑框4", 592, 136, 176, 24);
    label(this, "标签5", "收到关注回复内容", 584, 168, 112, 24);
    reply_ = multi_line_box(this, "编辑框5", 536, 200, 240, 72);
    label(this, "标签7", "搜索失败回复内容", 592, 288, 112, 24);
    search_failed_reply_ = multi_line_box(this, "编辑框6", 536, 320, 232, 72);
    auto* save_button = button(this, "按钮1", "保存配置", 608, 400, 72, 40);
    label(this, "标签8", "插件功能（测试）", 808, 24, 104, 32);
    plugins_ = place(new QListWidget(this), "列表框1", 792, 64, 144, 280);
    auto* refresh_button = button(this, "按钮3", "刷新", 824, 360, 88, 24);
    label(this, "标签9", "", 776, 408, 136, 32);
    // Safe mode's key sits in the free strip under the log, where it moves
    // none of the controls above and has room for its 43 characters.
    label(this, "标签10", "EncodingAESKey", 8, 448, 104, 24);
    encoding_aes_key_ = place(new QLineEdit(this), "编辑框7", 112, 448, 416, 24);

    connect(save_button, &QPushButton::clicked, this, &MainWindow::save_settings);
    connect(refresh_button, &QPushButton::clicked, this, &MainWindow::refresh_plugin_list);
    connect(menu_button, &QPushButton::clicked, this, &MainWindow::open_menu_window);
}

void MainWindow::fill_plugin_list() {
    for (const std::string& name : scan_plugin_directory(core_->plugin_directory())) plugins_->addItem(to_qstring(name));
}

void MainWindow::on_main_window_created() {
    fill_plugin_list();
    // After the scan: on a first start the list stays empty.
    ensure_plugin_directory(core_->plugin_directory());
    token_->setText(to_qstring(read_setting(*core_, SettingKey::token)));
    app_id_->setText(to_qstring(read_setting(*core_, SettingKey::app_id)));
    app_secret_->setText(to_qstring(read_setting(*core_, SettingKey::app_secret)));
    reply_->setPlainText(to_qstring(read_setting(*core_, SettingKey::follow_reply)));
    search_failed_reply_->setPlainText(to_qstring(read_setting(*core_, SettingKey::search_failed_reply)));
    encoding_aes_key_->setText(to_qstring(read_setting(*core_, SettingKey::encoding_aes_key)));
    log_if_token_empty(*core_);
    refresh_access_token(*core_, startup_wording());
}

void MainWindow::save_settings() {
    store_settings(*core_, {
        {SettingKey::token, to_local(token_->text())},
        {SettingKey::app_id, to_local(app_id_->text())},
        {SettingKey::app_secret, to_local(app_secret_->text())},
        {SettingKey::follow_reply, to_local(reply_->toPlainText())},
        {SettingKey::search_failed_reply, to_local(search_failed_reply_->toPlainText())},
        {SettingKey::encoding_aes_key, to_local(encoding_aes_key_->text())},
    });
    log_if_token_empty(*core_);
}

void MainWindow::refresh_plugin_list() {
    plugins_->clear();
    fill_plugin_list();
}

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
    menu_window_ = window;
    window->open();
    window->fetch_menu();
}

} // namespace gw
