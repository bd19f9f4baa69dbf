#include "menu/menu_controls.h"

#include "system/qt/widget_place.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

namespace gw {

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

QGroupBox* menu_group_box(QWidget* parent, const char* name, int x, int y, int width, int height) {
    return place(new QGroupBox(parent), name, x, y, width, height);
}

} // namespace gw
