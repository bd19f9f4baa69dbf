#pragma once
// What the tests must know of the system they run on, so that a test file
// holds no system test of its own: one *_posix / *_windows file says it.

namespace gw::test {

struct SystemTraits {
    // WinINet adds lines of its own on sending: no-cache on every verb but
    // GET, and a zero length on such a verb without a body (POST aside).
    bool web_transport_adds_cache_lines;
    // WinINet names the port in a proxy's absolute form, the default one too.
    bool proxy_form_names_default_port;
    // Closing the transport's handles ends a blocking receive (under Wine,
    // closing WinINet's handles does not; its own time-out ends it).
    bool closing_ends_blocking_receive;
    // The web request refuses a redirect to another origin (the libcurl
    // core checks each request; the WinINet transport follows redirects
    // itself).
    bool web_redirects_stay_on_origin;
};

const SystemTraits& system_traits();

// Sets or removes an environment variable of this process.
void set_env(const char* name, const char* value);
void unset_env(const char* name);

} // namespace gw::test
