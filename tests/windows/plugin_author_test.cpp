// The C plug-in built as its authors build it, loaded and called the way
// the text worker calls plug-ins.
#include "system/module_loader.h"

#include "gateway_plugin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AuthorPlugin, FoundByItsCodePage936NameAndCalled) {
    gw::LoadedModule* module = gw::load_module(GATEWAY_AUTHOR_PLUGIN);
    ASSERT_NE(module, nullptr);
    auto handler = reinterpret_cast<gateway_plugin_handler>(gw::find_export(*module, GATEWAY_PLUGIN_EXPORT_NAME));
    ASSERT_NE(handler, nullptr);
    // Local text goes in as it is: "你好" in code page 936.
    const char* reply = handler("oUser", "gh_account", "\xC4\xE3\xBA\xC3");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply), "<xml>oUser|gh_account|\xC4\xE3\xBA\xC3</xml>");
    // No other name leads to it: not the decorated one, not the C name.
    EXPECT_EQ(gw::find_export(*module, "gateway_plugin_handle_text"), nullptr);
    EXPECT_EQ(gw::find_export(*module, "gateway_plugin_handle_text@12"), nullptr);
}

} // namespace
