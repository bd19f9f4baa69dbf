/*
 * Reads an HTTP date with curl_getdate, which gives -1 on failure.
 */
#include "http/http_date.h"

#include <curl/curl.h>

namespace gw {

std::time_t parse_http_date(const std::string& text) { return curl_getdate(text.c_str(), nullptr); }

} // namespace gw
