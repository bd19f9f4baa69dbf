#include "menu/sub_menu_window.h"

#include "common/text_routines.h"
#include "menu/menu_controls.h"
#include "menu/menu_data.h"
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
};

const RowNames kRows[5] = {
    {"标签1", "子菜单1标题：", "编辑框1", "标签2", "子菜单1类型：", "组合框1", "标签3", "编辑框6"},
    {"标签4", "子菜单2标题：", "编辑框2", "标签6", "子菜单2类型：", "组合框2", "标签8", "编辑框7"},
    {"标签5", "子菜单3标题：", "编辑框3", "标签7", "子菜单3类型：", "组合框3", "标签9", "编辑框8"},
    {"标签10", "子菜单4标题：", "编辑框4", "标签12", "子菜单4类型：", "组合框4", "标签14", "编辑框9"},
    {"标签11", "子菜单5标题：", "编辑框5", "标签13", "子菜单5类型：", "组合框5", "标签15", "编辑框10"},
};

} // namespace

std::string sub_menu_caption(int n) {
    return utf8_to_local("配置主菜单" + std::to_string(n) + "的子菜单");
}

SubMenuWindow::SubMenuWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("窗口3"));
    setWindowTitle(QStringLiteral("设置子菜单"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(666, 231);
    move(50, 50);

    QGroupBox* group = menu_group_box(this, "分组框1", 8, 8, 640, 192);
    for (int s = 0; s < 5; ++s) {
        const RowNames& n = kRows[s];
        const int y = 24 + 24 * s;
        menu_label(group, n.title_label, n.title_caption, 8, y, 67, 20);
        rows_[s].title = menu_edit_box(group, n.title_box, 80, y, 104, 20);
        menu_label(group, n.type_label, n.type_caption, 192, y, 67, 20);
        rows_[s].type = menu_type_box(group, n.type_box, 264, y, 104, 20);
        menu_label(group, n.value_label, "key或url", 376, y, 67, 20);
        // Row 4's value box sits on the window itself, on the same spot.
        rows_[s].value = s == 3 ? menu_edit_box(this, n.value_box, 456, 104, 176, 20)
                                : menu_edit_box(group, n.value_box, 448, y, 176, 20);
    }
    QPushButton* save_button = menu_button(group, "按钮1", "保存", 8, 152, 616, 32);
    connect(save_button, &QPushButton::clicked, this, &SubMenuWindow::save);
    fill();
}

int SubMenuWindow::main_button() const {
    const std::string caption = to_local(windowTitle());
    for (int n = 1; n <= 3; ++n)
        if (caption == sub_menu_caption(n)) return n;
    return 0;
}

void SubMenuWindow::fill() {
    const MenuData* data = menu_data();
    if (!data) return;
    setWindowTitle(to_qstring(data->sub_menu_caption));
    const int n = main_button();
    if (n == 0) return;
    // From the lists, not the reply: an earlier save shows again, and what
    // the fetch left out is not brought back to be saved.
    const SubMenuReading reading = sub_rows_of(*data, static_cast<size_t>(n - 1));
    for (size_t s = 0; s < rows_.size(); ++s) {
        rows_[s].title->setText(to_qstring(reading.rows[s].title));
        rows_[s].type->setEditText(to_qstring(reading.rows[s].type));
        rows_[s].value->setText(to_qstring(reading.rows[s].value));
    }
    members_ = reading.members;
}

void SubMenuWindow::save() {
    MenuData* data = menu_data();
    const int n = main_button();
    if (!data || n == 0) return;
    std::array<SubRow, 5> rows;
    for (size_t s = 0; s < rows_.size(); ++s) {
        rows[s].title = to_local(rows_[s].title->text());
        rows[s].type = to_local(rows_[s].type->currentText());
        rows[s].value = to_local(rows_[s].value->text());
    }
    save_sub_rows(rows, members_, *data, static_cast<size_t>(n - 1));
}

} // namespace gw
