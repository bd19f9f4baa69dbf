/*
 * Builds a Qt window from a WindowLayout. It names, titles, sizes and places the window, then
 * creates each control in layout order through make_control and records it in QtControls under its
 * layout name. A control whose parent names an earlier control is created inside that control; any
 * other control goes on the window itself. Edit, type and group boxes are made by the menu_
 * helpers.
 */
#include "mainwindow/qt_window_builder.h"

#include "mainwindow/log_view.h"
#include "menu/menu_controls.h"
#include "system/qt/widget_place.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>

namespace gw {
namespace {

QWidget* make_control(const ControlLayout& c, QWidget* parent) {
    // The copy gives place a NUL-terminated name through c_str.
    const std::string name(c.name);
    // The size is passed explicitly, so fromUtf8 reads exactly the caption's bytes.
    const QString caption = QString::fromUtf8(c.caption.data(), static_cast<qsizetype>(c.caption.size()));
    switch (c.kind) {
    case ControlKind::label: {
        auto* l = place(new QLabel(caption, parent), name.c_str(), c.x, c.y, c.width, c.height);
        // Labels two lines high may wrap, as their captions need on narrow fonts.
        l->setWordWrap(c.height >= 32);
        return l;
    }
    case ControlKind::edit_box:
        return menu_edit_box(parent, name.c_str(), c.x, c.y, c.width, c.height);
    case ControlKind::multi_line_box: {
        auto* box = place(new QPlainTextEdit(parent), name.c_str(), c.x, c.y, c.width, c.height);
        // Tab moves focus to the next control instead of typing a tab into the text.
        box->setTabChangesFocus(true);
        return box;
    }
    case ControlKind::log_box:
        return place(new LogView(parent), name.c_str(), c.x, c.y, c.width, c.height);
    case ControlKind::list_box:
        return place(new QListWidget(parent), name.c_str(), c.x, c.y, c.width, c.height);
    case ControlKind::button: {
        auto* button = place(new QPushButton(caption, parent), name.c_str(), c.x, c.y, c.width, c.height);
        // Enter in a box must not click a button of a dialog.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::type_box:
        return menu_type_box(parent, name.c_str(), c.x, c.y, c.width, c.height);
    case ControlKind::group_box:
        return menu_group_box(parent, name.c_str(), c.x, c.y, c.width, c.height);
    }
    // Reached only for a kind the switch does not list, and build_qt_window then records nothing
    // for it.
    return nullptr;
}

} // namespace

QtControls build_qt_window(QWidget& window, const WindowLayout& layout) {
    window.setObjectName(QString::fromUtf8(layout.name.data(), static_cast<qsizetype>(layout.name.size())));
    window.setWindowTitle(QString::fromUtf8(layout.caption.data(), static_cast<qsizetype>(layout.caption.size())));
    // Places and sizes are those of the client area; the controls stand at
    // fixed places, so the window keeps its size.
    window.setFixedSize(layout.width, layout.height);
    window.move(layout.x, layout.y);
    QtControls controls;
    for (const ControlLayout& c : layout.controls) {
        QWidget* parent = &window;
        // A parent must come earlier in the layout; an unknown parent name falls back to the
        // window.
        if (!c.parent.empty()) {
            auto it = controls.controls_.find(c.parent);
            if (it != controls.controls_.end()) parent = it->second;
        }
        // A later control with the same name replaces the earlier entry in controls_.
        if (QWidget* widget = make_control(c, parent)) controls.controls_[c.name] = widget;
    }
    return controls;
}

} // namespace gw
