#pragma once
// Failure messages of table tests name the case instead of dumping its
// bytes. GoogleTest finds PrintTo by argument-dependent lookup, so a test
// file brings it into the namespace of its cases:
//     using gw::test::PrintTo;
#include <ostream>

namespace gw::test {

template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

} // namespace gw::test
