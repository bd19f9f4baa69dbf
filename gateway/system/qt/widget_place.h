#pragma once
// The controls of both window kinds stand at fixed places in the client
// area and are found by their object names.
#include <QString>

namespace gw {

// Names `widget` and sets its place and size; gives it back for chaining.
template <class Widget>
Widget* place(Widget* widget, const char* name, int x, int y, int width, int height) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

} // namespace gw
