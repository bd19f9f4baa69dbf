#pragma once
// A /metrics page read back: series (name and labels) -> value, the
// comment lines left out.
#include <map>
#include <sstream>
#include <string>

namespace gw::test {

inline std::map<std::string, std::string> series_of(const std::string& page) {
    std::map<std::string, std::string> series;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.rfind(' ');
        series[line.substr(0, space)] = line.substr(space + 1);
    }
    return series;
}

} // namespace gw::test
