#pragma once
// How the text worker calls a plug-in: in the gateway's own process, or in a
// host process of the plug-in's own (a crash or hang there costs one message).
// Either way calls into one plug-in never overlap, and the reply is copied.
#include <string>

namespace gw {

struct Core;

// text: a text message, through the whole-message export when the plug-in
// has it, else the text export. message: any other message or event, to
// the whole-message export only.
enum class PluginCallKind : char { text = 'T', message = 'M' };

// Texts are local text, which the text export gets as code page 936;
// message_xml is UTF-8, as the whole-message export takes it.
struct PluginCall {
    std::string name;         // the plug-in's file name in the plug-in list
    std::string message_key;  // the message's key in the record; empty: not tracked
    std::string from_user;
    std::string to_user;
    std::string content;
    PluginCallKind kind = PluginCallKind::text;
    std::string message_xml;
};

class PluginCaller {
public:
    virtual ~PluginCaller() = default;
    // The plug-in's reply; empty when it gave none, cannot be loaded, lacks
    // the export, or failed.
    virtual std::string call(const Core& core, const PluginCall& call) = 0;
    // The gateway is ending: calls still running end at once, later ones
    // give nothing.
    virtual void stop() {}
};

// Loads the module into this process, as it stays until the program ends,
// and calls the export the call's kind takes; empty when it cannot be
// loaded or lacks that export. `call.name` is not used.
std::string call_plugin_in_process(const std::string& path_local, const PluginCall& call);

// Calls through the core's caller, or into this process when it has none.
std::string call_plugin(const Core& core, const PluginCall& call);

} // namespace gw
