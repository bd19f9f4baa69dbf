/*
 * Keeps one program-wide MenuData reachable through a file-local pointer that a MenuDataScope sets
 * when built and clears when destroyed. The SubButtonLists methods touch all four lists of a main
 * button together, which keeps them in step.
 */
#include "menu/menu_data.h"

#include <utility>

namespace gw {
namespace {

MenuData* g_data = nullptr;

} // namespace

void SubButtonLists::clear(size_t index) {
    sub_names[index].clear();
    sub_types[index].clear();
    sub_members[index].clear();
    sub_values[index].clear();
}

void SubButtonLists::clear() {
    for (size_t index = 0; index < sub_names.size(); ++index) clear(index);
}

void SubButtonLists::append(size_t index, std::string name, std::string type, std::string value, std::string member) {
    sub_names[index].push_back(std::move(name));
    sub_types[index].push_back(std::move(type));
    sub_values[index].push_back(std::move(value));
    sub_members[index].push_back(std::move(member));
}

MenuData* menu_data() { return g_data; }

MenuDataScope::MenuDataScope() { g_data = &data_; }

MenuDataScope::~MenuDataScope() {
    // The pointer is cleared only if it still names this scope's data.
    if (g_data == &data_) g_data = nullptr;
}

} // namespace gw
