/*
 * Qt window 2 builds its controls from the layout data, wires each row's sub-menu button and the
 * submit button, and runs the fetch and the submission through while_busy. while_busy counts
 * requests in flight and disables the buttons meanwhile. The finished signal only marks the window
 * closed. Deletion waits until the count is back at zero, so a request that returns after the
 * close still finds the window and its controls alive.
 */
#include "menu/menu_window.h"

#include "mainwindow/qt_window_builder.h"
#include "menu/menu_data.h"
#include "menu/menu_fetch.h"
#include "menu/menu_submission.h"
#include "menu/menu_window_layout.h"
#include "menu/sub_menu_window.h"
#include "system/qt/local_qstring.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace gw {

MenuWindow::MenuWindow(std::shared_ptr<const Core> core, QWidget* parent) : QDialog(parent), core_(std::move(core)) {
    const QtControls controls = build_qt_window(*this, menu_window_layout());
    setWindowModality(Qt::WindowModal);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const MenuRowNames& n = kMenuRows[i];
        rows_[i].title = controls.get<QLineEdit>(n.title_box);
        rows_[i].type = controls.get<QComboBox>(n.type_box);
        rows_[i].value = controls.get<QLineEdit>(n.value_box);
        sub_menu_buttons_[i] = controls.get<QPushButton>(n.sub_menu_button);
        // Main buttons are numbered from 1, so row index i opens main button i + 1; the third
        // row's button opens main button 3.
        connect(sub_menu_buttons_[i], &QPushButton::clicked, this,
                [this, i] { open_sub_menu(static_cast<int>(i) + 1); });
    }
    submit_button_ = controls.get<QPushButton>(kSubmitButton);
    connect(submit_button_, &QPushButton::clicked, this, &MenuWindow::submit_menu);
    connect(this, &QDialog::finished, this, &MenuWindow::on_finished);
}

template <class Work>
void MenuWindow::while_busy(Work&& work) {
    // Deletion and re-enabling happen only when the count returns to zero.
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
    // While a request waits, deletion is left to while_busy, which deletes once the count drops to
    // zero.
    if (busy_ == 0) deleteLater();
}

void MenuWindow::fetch_menu() {
    MenuData* data = menu_data();
    if (!data || request_waiting()) return;
    while_busy([&] {
        // The callback tells the fetch whether the window is still open.
        std::optional<MenuReading> reading = gw::fetch_menu(*core_, *data, [this] { return !closed_; });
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
    // Set before window 3 is built, because window 3 reads its main button back from this caption.
    data->sub_menu_caption = sub_menu_caption(n);
    auto* window = new SubMenuWindow(this);
    // Qt deletes the dialog when it closes; open() returns at once, so this method does not wait
    // for window 3.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
}

void MenuWindow::submit_menu() {
    MenuData* data = menu_data();
    if (!data || request_waiting()) return;
    // The rows are copied before the wait, so the submission uses the values as they stood at the
    // click.
    const std::array<MainRow, 3> menu_rows = rows();
    while_busy([&] { gw::submit_menu(*core_, menu_rows, *data); });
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
