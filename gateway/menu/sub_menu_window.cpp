/*
 * Qt window 3 builds five sub-button rows from the layout, connects 保存 to save, then fills the
 * rows from the shared sub-button lists. The window title is set from the shared sub-menu caption
 * during fill. That title is the only record of which main button is being edited, and both fill
 * and save read it back through main_button.
 */
#include "menu/sub_menu_window.h"

#include "mainwindow/qt_window_builder.h"
#include "menu/menu_data.h"
#include "menu/menu_window_layout.h"
#include "system/qt/local_qstring.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace gw {

SubMenuWindow::SubMenuWindow(QWidget* parent) : QDialog(parent) {
    const QtControls controls = build_qt_window(*this, sub_menu_window_layout());
    setWindowModality(Qt::WindowModal);
    for (size_t s = 0; s < rows_.size(); ++s) {
        const MenuRowNames& n = kSubMenuRows[s];
        rows_[s].title = controls.get<QLineEdit>(n.title_box);
        rows_[s].type = controls.get<QComboBox>(n.type_box);
        rows_[s].value = controls.get<QLineEdit>(n.value_box);
    }
    connect(controls.get<QPushButton>(kSaveButton), &QPushButton::clicked, this, &SubMenuWindow::save);
    fill();
}

int SubMenuWindow::main_button() const {
    // The title is converted back to local text so it can be compared with the local-text
    // captions; a match with none gives 0.
    const std::string caption = to_local(windowTitle());
    for (int n = 1; n <= 3; ++n)
        if (caption == sub_menu_caption(n)) return n;
    return 0;
}

void SubMenuWindow::fill() {
    const MenuData* data = menu_data();
    if (!data) return;
    // Set before main_button, which reads it back from the title.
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
    // Kept so that save passes on the member each row's value came in.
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
    // Main button n maps to list index n - 1, so main button 3 writes index 2.
    save_sub_rows(rows, members_, *data, static_cast<size_t>(n - 1));
}

} // namespace gw
