#pragma once
// Local text (code page 936) to and from the window's QString. Local text
// ends at its first NUL, as the C string it stands for.
#include <QString>

#include <string>
#include <string_view>

namespace gw {

QString to_qstring(std::string_view local_text);
std::string to_local(const QString& text);

} // namespace gw
