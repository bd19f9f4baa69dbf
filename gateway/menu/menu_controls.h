#pragma once
// The kinds of control the two menu windows are built of, each placed at
// its fixed spot with its object name.
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace gw {

QLabel* menu_label(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height);
QLineEdit* menu_edit_box(QWidget* parent, const char* name, int x, int y, int width, int height);
// Offers "click" and "view" and takes any other text: the platform knows
// more types. Starts empty.
QComboBox* menu_type_box(QWidget* parent, const char* name, int x, int y, int width, int height);
QPushButton* menu_button(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height);
QGroupBox* menu_group_box(QWidget* parent, const char* name, int x, int y, int width, int height);

} // namespace gw
