/*
 * The plug-in contract of the gateway.
 *
 * A plug-in is a module (a DLL on Windows, a shared object named *.dll on
 * Linux) in the directory "plugin" beside the gateway. It exports one
 * function, named 处理收到文本消息 -- in the export table that name is its 16
 * bytes in code page 936 on every system. Define the function with
 * GATEWAY_PLUGIN_HANDLER:
 *
 *     #include "gateway_plugin.h"
 *     GATEWAY_PLUGIN_HANDLER(const char* from_user, const char* to_user, const char* content)
 *     {
 *         ...
 *         return reply;  // UTF-8 reply XML containing "<xml>", or NULL
 *     }
 *
 * The three arguments are NUL-terminated texts in code page 936, valid only
 * during the call. The result belongs to the plug-in and must stay valid
 * until its next call; the gateway copies it at once and never frees it.
 * The gateway never runs two calls into one plug-in at the same time.
 *
 * A plug-in may export a second function, named 处理收到消息 (in the export
 * table its 12 bytes in code page 936), defined with
 * GATEWAY_PLUGIN_MESSAGE_HANDLER:
 *
 *     GATEWAY_PLUGIN_MESSAGE_HANDLER(const char* message_xml)
 *     {
 *         ...
 *         return reply;  // UTF-8 reply XML containing "<xml>", or NULL
 *     }
 *
 * It receives the whole message XML in UTF-8 as the platform sent it
 * (decrypted in safe mode): text messages in place of the text export,
 * and every other message and event (menu clicks, scans, locations,
 * images, voice, ...) except subscribe and unsubscribe, which the gateway
 * answers itself. A plug-in without it gets text messages through the
 * text export and nothing else. Its result follows the text export's rule,
 * and the two exports never run at the same time either.
 */
#ifndef GATEWAY_PLUGIN_H
#define GATEWAY_PLUGIN_H

/* 处理收到文本消息 in code page 936. */
#define GATEWAY_PLUGIN_EXPORT_NAME \
    "\xB4\xA6\xC0\xED\xCA\xD5\xB5\xBD\xCE\xC4\xB1\xBE\xCF\xFB\xCF\xA2"

/* 处理收到消息 in code page 936. */
#define GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME "\xB4\xA6\xC0\xED\xCA\xD5\xB5\xBD\xCF\xFB\xCF\xA2"

#ifdef __cplusplus
#define GATEWAY_PLUGIN_EXTERN_C extern "C"
#else
#define GATEWAY_PLUGIN_EXTERN_C
#endif

#if defined(_WIN32)
#define GATEWAY_PLUGIN_CALL __stdcall
#if defined(_MSC_VER)
/* Exported under its code-page-936 name through the linker; 32-bit stdcall
   names carry "_" and "@" with the size of the arguments. */
#if defined(_M_IX86)
#define GATEWAY_PLUGIN_HANDLER(a, b, c)                                                              \
    __pragma(comment(linker, "/EXPORT:" GATEWAY_PLUGIN_EXPORT_NAME "=_gateway_plugin_handle_text@12"))   \
    GATEWAY_PLUGIN_EXTERN_C const char* GATEWAY_PLUGIN_CALL gateway_plugin_handle_text(a, b, c)
#define GATEWAY_PLUGIN_MESSAGE_HANDLER(a)                                                            \
    __pragma(comment(linker, "/EXPORT:" GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME "=_gateway_plugin_handle_message@4")) \
    GATEWAY_PLUGIN_EXTERN_C const char* GATEWAY_PLUGIN_CALL gateway_plugin_handle_message(a)
#else
#define GATEWAY_PLUGIN_HANDLER(a, b, c)                                                              \
    __pragma(comment(linker, "/EXPORT:" GATEWAY_PLUGIN_EXPORT_NAME "=gateway_plugin_handle_text"))        \
    GATEWAY_PLUGIN_EXTERN_C const char* GATEWAY_PLUGIN_CALL gateway_plugin_handle_text(a, b, c)
#define GATEWAY_PLUGIN_MESSAGE_HANDLER(a)                                                            \
    __pragma(comment(linker, "/EXPORT:" GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME "=gateway_plugin_handle_message")) \
    GATEWAY_PLUGIN_EXTERN_C const char* GATEWAY_PLUGIN_CALL gateway_plugin_handle_message(a)
#endif
#elif defined(__i386__)
/* MinGW, 32-bit: the stdcall symbol is decorated ("@12"), so the linker
   exports it under its code-page-936 name through a directive that goes
   into the object file with the definition. */
#define GATEWAY_PLUGIN_HANDLER(a, b, c)                                                              \
    __asm__(".section .drectve\n\t"                                                                  \
            ".ascii \" -export:\\\"\"\n\t"                                                            \
            ".ascii \"" GATEWAY_PLUGIN_EXPORT_NAME "\"\n\t"                                               \
            ".ascii \"\\\"=gateway_plugin_handle_text@12\"\n\t"                                         \
            ".text");                                                                                 \
    GATEWAY_PLUGIN_EXTERN_C const char* GATEWAY_PLUGIN_CALL gateway_plugin_handle_text(a, b, c)
#define GATEWAY_PLUGIN_MESSAGE_HANDLER(a)                                                            \
    __asm__(".section .drectve\n\t"                                                                  \
            ".ascii \" -export:\\\"\"\n\t"                                                            \
            ".ascii \"" GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME "\"\n\t"                                       \
            ".ascii \"\\\"=gateway_plugin_handle_message@4\"\n\t"                                        \
            ".text");                                                                                 \
    GATEWAY_PLUGIN_EXTERN_C const char* GATEWAY_PLUGIN_CALL gateway_plugin_handle_message(a)
#else
/* MinGW, 64-bit: the assembler name is the export name. */
#define GATEWAY_PLUGIN_HANDLER(a, b, c)                                                              \
    GATEWAY_PLUGIN_EXTERN_C __declspec(dllexport) const char* GATEWAY_PLUGIN_CALL                    \
    gateway_plugin_handle_text(a, b, c) __asm__(GATEWAY_PLUGIN_EXPORT_NAME);                         \
    GATEWAY_PLUGIN_EXTERN_C __declspec(dllexport) const char* GATEWAY_PLUGIN_CALL                    \
    gateway_plugin_handle_text(a, b, c)
#define GATEWAY_PLUGIN_MESSAGE_HANDLER(a)                                                            \
    GATEWAY_PLUGIN_EXTERN_C __declspec(dllexport) const char* GATEWAY_PLUGIN_CALL                    \
    gateway_plugin_handle_message(a) __asm__(GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME);                    \
    GATEWAY_PLUGIN_EXTERN_C __declspec(dllexport) const char* GATEWAY_PLUGIN_CALL                    \
    gateway_plugin_handle_message(a)
#endif
#else
#define GATEWAY_PLUGIN_CALL
#define GATEWAY_PLUGIN_HANDLER(a, b, c)                                                              \
    GATEWAY_PLUGIN_EXTERN_C __attribute__((visibility("default"))) const char*                       \
    gateway_plugin_handle_text(a, b, c) __asm__(GATEWAY_PLUGIN_EXPORT_NAME);                         \
    GATEWAY_PLUGIN_EXTERN_C __attribute__((visibility("default"))) const char*                       \
    gateway_plugin_handle_text(a, b, c)
#define GATEWAY_PLUGIN_MESSAGE_HANDLER(a)                                                            \
    GATEWAY_PLUGIN_EXTERN_C __attribute__((visibility("default"))) const char*                       \
    gateway_plugin_handle_message(a) __asm__(GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME);                    \
    GATEWAY_PLUGIN_EXTERN_C __attribute__((visibility("default"))) const char*                       \
    gateway_plugin_handle_message(a)
#endif

/* The type of the export, for hosts. */
typedef const char*(GATEWAY_PLUGIN_CALL* gateway_plugin_handler)(const char* from_user, const char* to_user,
                                                                 const char* content);
typedef const char*(GATEWAY_PLUGIN_CALL* gateway_plugin_message_handler)(const char* message_xml);

#endif
