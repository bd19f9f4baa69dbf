/* A plug-in as its authors write it: plain C, the public header alone,
   built with nothing but the compiler's own command line. It answers with
   the message text it got, so a caller sees the arguments arrived. */
#include "gateway_plugin.h"

#include <stdio.h>

static char reply[1024];

GATEWAY_PLUGIN_HANDLER(const char* from_user, const char* to_user, const char* content)
{
    snprintf(reply, sizeof reply, "<xml>%s|%s|%s</xml>", from_user, to_user, content);
    return reply;
}
