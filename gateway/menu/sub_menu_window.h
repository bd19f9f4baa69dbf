#pragma once
// Window 3, the sub-menu editor: five sub-button rows of one main button,
// filled from that main button's sub-button lists when it opens, and "保存", which replaces
// that main button's sub-button lists with the titled rows. Its caption,
// set from the program-wide sub-menu caption, names the main button.
#include "menu/menu_reading.h"
#include "menu/menu_window_layout.h"

#include <QDialog>

#include <array>
#include <string>

class QComboBox;
class QLineEdit;

namespace gw {

class SubMenuWindow : public QDialog {
    Q_OBJECT
public:
    explicit SubMenuWindow(QWidget* parent = nullptr);

    // The main button being edited (1..3); 0 when the caption names none.
    int main_button() const;
    // Replaces the lists of the main button with the titled rows.
    void save();

private:
    void fill();

    struct RowControls {
        QLineEdit* title = nullptr;
        QComboBox* type = nullptr;
        QLineEdit* value = nullptr;
    };
    std::array<RowControls, 5> rows_;
    // The member each row's fetched sub-button carried its value in.
    std::array<std::string, 5> members_;
};

} // namespace gw
