#pragma once
// Builds a Qt window from its description: the window's name, caption,
// fixed client size and place, and every control with its object name.
#include "common/window_layout.h"

#include <QWidget>

#include <map>
#include <string_view>

namespace gw {

class QtControls {
public:
    // The control named `name`, as the type its kind was built as; null
    // when there is none or it is of another type.
    template <class Widget>
    Widget* get(std::string_view name) const {
        auto it = controls_.find(name);
        return it == controls_.end() ? nullptr : qobject_cast<Widget*>(it->second);
    }

private:
    friend QtControls build_qt_window(QWidget& window, const WindowLayout& layout);
    std::map<std::string_view, QWidget*> controls_;
};

QtControls build_qt_window(QWidget& window, const WindowLayout& layout);

} // namespace gw
