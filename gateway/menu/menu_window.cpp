#include "menu/menu_window.h"

#include "menu/menu_controls.h"
#include "menu/menu_data.h"
#include "menu/menu_fetch.h"
#include "menu/menu_submission.h"
#include "menu/sub_menu_window.h"
#include "system/qt/local_qstring.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace gw {
namespace {

struct RowNames {
    const char* title_label;
    const char* title_caption;
    const char* title_box;
    const char* type_label;
    const char* type_caption;
    const char* type_box;
    const char* value_label;
    const char* value_box;
    const char* sub_menu_button;
};

const RowNames kRows[3] = {
    {"标签1", "菜单1标题：", "编辑框1", "标签2", "菜单1类型：", "组合框1", "标签3", "编辑框4", "按钮1"},
    {"标签4", "菜单2标题：", "编辑框2", "标签6", "菜单2类型：", "组合框2", "标签8", "编辑框5", "按钮2"},
    {"标签5", "菜单3标题：", "编辑框3", "标签7", "菜单3类型：", "组合框3", "标签9", "编辑框6", "按钮3"},
};

} // namespace

MenuWindow::MenuWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("窗口2"));
    setWindowTitle(QStringLiteral("设置自定义菜单"));
    setWindowModality(Qt::WindowModal);
    // The controls stand at fixed places, as in the main window.
    setFixedSize(741, 191);
    move(50, 50);

    QGroupBox* group = menu_group_box(this, "分组框1", 5, 8, 723, 112);
    for (int i = 0; i < 3; ++i) {
        const RowNames& n = kRows[i];
        const int y = 24 + 24 * i;
        menu_label(group, n.title_label, n.title_caption, 8, y, 67, 20);
        rows_[i].title = menu_edit_box(group, n.title_box, 80, y, 104, 20);
        menu_label(group, n.type_label, n.type_caption, 192, y, 67, 20);
        rows_[i].type = menu_type_box(group, n.type_box, 264, y, 104, 20);
        menu_label(group, n.value_label, "key或url", 376, y, 67, 20);
        rows_[i].value = menu_edit_box(group, n.value_box, 448, y, 179, 20);
        QPushButton* sub_menu = menu_button(group, n.sub_menu_button, "设置子菜单", 632, y, 80, 20);
        sub_menu_buttons_[i] = sub_menu;
        connect(sub_menu, &QPushButton::clicked, this, [this, i] { open_sub_menu(i + 1); });
    }
    QPushButton* submit =
        menu_button(this, "按钮4", "提交(该功能只有“服务号”或已认证的“订阅号”可使用)", 5, 128, 723, 24);
    submit_button_ = submit;
    connect(submit, &QPushButton::clicked, this, &MenuWindow::submit_menu);
    connect(this, &QDialog::finished, this, &MenuWindow::on_finished);
}

template <class Work>
void MenuWindow::while_busy(Work&& work) {
    ++busy_;
    enable_buttons(false);
    work();
    --busy_;
    if (busy_ == 0) enable_buttons(true);
    // Closed while the platform was asked: the window goes now.
    if (closed_ && busy_ == 0) deleteLater();
}

void MenuWindow::enable_buttons(bool enabled) {
    for (QPushButton* button : sub_menu_buttons_) button->setEnabled(enabled);
    submit_button_->setEnabled(enabled);
}

void MenuWindow::on_finished() {
    closed_ = true;
    if (busy_ == 0) deleteLater();
}

void MenuWindow::fetch_menu() {
    MenuData* data = menu_data();
    if (!data || request_waiting()) return;
    while_busy([&] {
        std::optional<MenuReading> reading = gw::fetch_menu(*data, [this] { return !closed_; });
        if (!reading) return;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const FetchedRow& row = reading->rows[i];
            if (!row.present) continue;
            rows_[i].title->setText(to_qstring(row.title));
            rows_[i].type->setEditText(to_qstring(row.type));
            if (row.has_value) rows_[i].value->setText(to_qstring(row.value));
        }
    });
}

void MenuWindow::open_sub_menu(int n) {
    MenuData* data = menu_data();
    if (!data || n < 1 || n > 3 || request_waiting()) return;
    data->sub_menu_caption = sub_menu_caption(n);
    auto* window = new SubMenuWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
}

void MenuWindow::submit_menu() {
    MenuData* data = menu_data();
    if (!data || request_waiting()) return;
    const std::array<MainRow, 3> menu_rows = rows();
    while_busy([&] { gw::submit_menu(menu_rows, *data); });
}

std::array<MainRow, 3> MenuWindow::rows() const {
    std::array<MainRow, 3> result;
    for (size_t i = 0; i < rows_.size(); ++i) {
        result[i].title = to_local(rows_[i].title->text());
        result[i].type = to_local(rows_[i].type->currentText());
        result[i].value = to_local(rows_[i].value->text());
    }
    return result;
}

} // namespace gw
