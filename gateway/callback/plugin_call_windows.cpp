// The plug-ins users already have are 32-bit stdcall: the type the worker
// calls through must be that, or every call would unbalance the stack.
#include "gateway_plugin.h"

#include <type_traits>

#if defined(__i386__)
static_assert(std::is_same_v<gateway_plugin_handler, const char*(__stdcall*)(const char*, const char*, const char*)>,
              "plug-ins are called with stdcall on 32-bit Windows");
static_assert(std::is_same_v<gateway_plugin_message_handler, const char*(__stdcall*)(const char*)>,
              "the whole-message export is stdcall on 32-bit Windows too");
#endif
