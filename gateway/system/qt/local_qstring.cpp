/*
 * Converts between local text and QString by way of UTF-8. Both directions stop at the first NUL,
 * so a QString holding one loses everything after it.
 */
#include "system/qt/local_qstring.h"

#include "system/code_page.h"
#include "system/local_text.h"

namespace gw {

QString to_qstring(std::string_view local_text) {
    const std::string utf8 = gb18030_to_utf8(until_nul(local_text));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_local(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return utf8_to_gb18030(until_nul(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))));
}

} // namespace gw
