#include "menu/menu_controls.h"

#include "system/qt/widget_place.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace gw {

QLabel* menu_label(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
    return place(new QLabel(QString::fromUtf8(text), parent), name, x, y, width, height);
}

QLineEdit* menu_edit_box(QWidget* parent, const char* name, int x, int y, int width, int height) {
    return place(new QLineEdit(parent), name, x, y, width, height);
}

QComboBox* menu_type_box(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* box = place(new QComboBox(parent), name, x, y, width, height);
    box->setEditable(true);
    // Typed text is the type as it stands; it never becomes an item.
    box->setInsertPolicy(QComboBox::NoInsert);
    // The default completer ignores letter case: "View" or "v" would turn
    // into "view" on leaving the box. A typed type stays as typed.
    box->setCompleter(nullptr);
    box->addItems({QStringLiteral("click"), QStringLiteral("view")});
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    return box;
}

QPushButton* menu_button(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
    auto* button = place(new QPushButton(QString::fromUtf8(text), parent), name, x, y, width, height);
    // Enter in a box must not click a button of the dialog.
    button->setAutoDefault(false);
    return button;
}

QGroupBox* menu_group_box(QWidget* parent, const char* name, int x, int y, int width, int height) {
    return place(new QGroupBox(parent), name, x, y, width, height);
}

} // namespace gw
