#include "app/display_check.h"
#include "app/headless_runner.h"
#include "app/menu_command_line.h"
#include "app/options.h"
#include "app/program_console.h"
#include "app/usage_text.h"
#include "app/window_runner.h"
#include "callback/plugin_process.h"
#include "http/transfer.h"
#include "http/web_request.h"
#include "system/file_handles.h"
#include "system/program_paths.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    // Started by a gateway to hold one plug-in: nothing else of the program runs.
    if (argc >= 2 && std::strcmp(argv[1], gw::kPluginHostArgument) == 0) return gw::run_plugin_host(argc, argv);
    std::string error;
    auto options = gw::parse_options(argc, argv, error);
    if (!options) {
        gw::tell_user(stderr, "gateway: " + error + "\n" + gw::synopsis_text() + "(gateway --help tells more)\n");
        return 2;
    }
    if (options->help) {
        gw::tell_user(stdout, gw::usage_text(gw::executable_file_path().parent_path().string()));
        return 0;
    }
    if (options->version) {
        gw::tell_user(stdout, gw::version_text());
        return 0;
    }
    if (options->menu) {
        // No window and no server: one command against the platform.
        gw::transfer_global_init();
        const int code = gw::run_menu_command_line(*options);
        if (gw::wait_for_web_request_workers(std::chrono::seconds(5))) gw::transfer_global_cleanup();
        return code;
    }
    options->plugin_host_program = gw::executable_file_path();
    if (!options->headless && !gw::display_available()) {
        // Qt would abort without a display; the main job runs all the same.
        std::fputs(gw::kNoDisplayNotice, stderr);
        std::fflush(stderr);
        options->headless = true;
    }
    // Before any thread starts.
    gw::transfer_global_init();
    // Every connection holds a handle: as many as the system allows, so
    // that idle peers do not crowd out the platform.
    gw::raise_file_handle_limit();
    int code = options->headless ? gw::run_headless(*options, argc, argv) : gw::run_window(*options, argc, argv);
    // A web request abandoned at its time-out may still be ending its transfer.
    if (gw::wait_for_web_request_workers(std::chrono::seconds(5))) gw::transfer_global_cleanup();
    return code;
}
