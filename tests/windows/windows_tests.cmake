# The core suites for Windows, cross-built with MinGW and run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR). GoogleTest comes from Debian's source
# package, built here with the cross compiler. Test files that lean on
# POSIX sockets or OpenSSL have Windows siblings in this folder or stay
# Linux-only; everything else is the same file as on Linux.
set(GW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Win32 threads
add_subdirectory(${GW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(here ${CMAKE_CURRENT_SOURCE_DIR}/windows)
add_library(gw_test_support STATIC
  support/transcript.cpp
  windows/temp_dir_windows.cpp
  windows/raw_http_windows.cpp
  windows/mock_http_server_windows.cpp
)
target_include_directories(gw_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(gw_test_support PUBLIC gw_system GTest::gtest Threads::Threads ws2_32 bcrypt)

# One test program per subsystem, as on Linux, with the files listed.
function(gw_add_windows_suite name)
  cmake_parse_arguments(arg "" "EXCLUDE;ONLY" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(test_${name} ${arg_SOURCES})
  target_link_libraries(test_${name} PRIVATE gw_test_support GTest::gtest_main ${arg_LIBRARIES})
  # One Wine start per program: a start per test case would cost minutes.
  set(filter)
  if(arg_EXCLUDE)
    set(filter --gtest_filter=-${arg_EXCLUDE})
  elseif(arg_ONLY)
    set(filter --gtest_filter=${arg_ONLY})
  endif()
  add_test(NAME ${name} COMMAND test_${name} --gtest_color=no ${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

gw_add_windows_suite(system
  SOURCES system/code_page_test.cpp system/local_text_test.cpp
          system/module_loader_test.cpp system/profile_file_test.cpp
          system/thread_pool_test.cpp
          windows/file_replace_windows_test.cpp
  LIBRARIES gw_system)
gw_add_windows_suite(server SOURCES server/connection_table_test.cpp server/http_framing_test.cpp LIBRARIES gw_server)
gw_add_windows_suite(script
  SOURCES script/json_document_test.cpp script/json_text_test.cpp script/regexp_test.cpp
  LIBRARIES gw_script
  # VBScript.RegExp has no bound on its work: the runaway pattern of that
  # test would run for ever.
  EXCLUDE RegExpMatchLimit.*)
gw_add_windows_suite(callback
  # The handler, worker and safe-mode tests check sealed answers against a
  # reference on libcrypto (support/platform_crypt.cpp), which MinGW lacks.
  SOURCES crypto/aes_cbc_test.cpp callback/responses_test.cpp common/text_routines_test.cpp
          common/time_texts_test.cpp
  LIBRARIES gw_host)
gw_add_windows_suite(platform
  SOURCES platform/access_token_test.cpp http/http_client_test.cpp http/http_texts_test.cpp
          http/url_target_test.cpp
  LIBRARIES gw_host
  # Under Wine, WinHttp sends a plain URL to a named proxy in a way the
  # proxy test does not expect, and a silent server's receive time-out
  # never ends the call; the proxy, time-out and token tests wait for a
  # look on Windows itself.
  ONLY WideText.*:CookieMerge.*:CookieName.*:*HeaderLines.*:*EscapeTarget.*:*SplitTargetUrl.*:HttpRequest.*)
# The background web request on WinINet. Wine's WinINet cuts a header
# line of 64 KiB short, so that head never passes the limit there.
gw_add_windows_suite(web_request SOURCES http/web_request_test.cpp LIBRARIES gw_host
  EXCLUDE WebRequestWire.HeadPastTheLimitIsNoResponse)
gw_add_windows_suite(app SOURCES app/host_scope_test.cpp LIBRARIES gw_host)

# Plug-ins made for the tests, as on Linux.
file(GLOB GW_TEST_PLUGIN_SOURCES CONFIGURE_DEPENDS plugins/*.cpp)
foreach(source ${GW_TEST_PLUGIN_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_library(test_plugin_${name} MODULE ${source})
  target_include_directories(test_plugin_${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(test_plugin_${name} PRIVATE gw_options)
  set_target_properties(test_plugin_${name} PROPERTIES
    PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_plugins)
  list(APPEND GW_TEST_PLUGIN_TARGETS test_plugin_${name})
endforeach()

foreach(suite system callback)
  target_compile_definitions(test_${suite} PRIVATE
    GATEWAY_SAMPLE_PLUGIN="$<TARGET_FILE:sample_plugin>"
    GATEWAY_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/test_plugins")
  add_dependencies(test_${suite} sample_plugin ${GW_TEST_PLUGIN_TARGETS})
endforeach()

# A plug-in as its authors build it: the C compiler's own command line and
# the public header, nothing of ours. scripts/check-plugin-exports reads its
# export table (and the sample plug-in's); here the system test loads it.
set(GW_AUTHOR_PLUGIN ${CMAKE_BINARY_DIR}/author_plugin/author.dll)
add_custom_command(OUTPUT ${GW_AUTHOR_PLUGIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/author_plugin
  COMMAND ${CMAKE_C_COMPILER} -Wall -Wextra -Werror -shared -static-libgcc -I${PROJECT_SOURCE_DIR}/include
          ${here}/author_plugin.c -o ${GW_AUTHOR_PLUGIN}
  DEPENDS ${here}/author_plugin.c ${PROJECT_SOURCE_DIR}/include/gateway_plugin.h
  VERBATIM)
add_custom_target(author_plugin ALL DEPENDS ${GW_AUTHOR_PLUGIN})
target_sources(test_system PRIVATE windows/plugin_author_test.cpp)
target_include_directories(test_system PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(test_system PRIVATE GATEWAY_AUTHOR_PLUGIN="${GW_AUTHOR_PLUGIN}")
add_dependencies(test_system author_plugin)

# gateway.exe under Wine against this machine's own build, byte for byte:
# a Linux program (tests/windows/wine_e2e_test.cpp from the Linux build),
# named here by scripts/run-tests --windows.
set(GW_WINE_E2E_DRIVER "" CACHE FILEPATH "test_wine_e2e of the Linux build")
if(GW_WINE_E2E_DRIVER)
  add_test(NAME e2e_wine COMMAND ${GW_WINE_E2E_DRIVER} --gtest_color=no)
  set_tests_properties(e2e_wine PROPERTIES TIMEOUT 600 ENVIRONMENT
    "GATEWAY_WINE=${CMAKE_CROSSCOMPILING_EMULATOR};GATEWAY_WINDOWS_BINARY=$<TARGET_FILE:gateway>;GATEWAY_WINDOWS_PLUGIN=$<TARGET_FILE:sample_plugin>")
endif()
