#pragma once
// The kinds of control that need more than their class: each placed at
// its fixed spot with its object name.
#include <QString>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QWidget;

namespace gw {

QLineEdit* menu_edit_box(QWidget* parent, const char* name, int x, int y, int width, int height);
// Offers "click" and "view" and takes any other text: the platform knows
// more types. Starts empty.
QComboBox* menu_type_box(QWidget* parent, const char* name, int x, int y, int width, int height);
QGroupBox* menu_group_box(QWidget* parent, const char* name, int x, int y, int width, int height);

} // namespace gw
