# The core suites for Windows, cross-built with MinGW and run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR). GoogleTest comes from Debian's source
# package, built here with the cross compiler. The sources of each suite
# come from the one list in tests/CMakeLists.txt.
set(GW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Win32 threads
add_subdirectory(${GW_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(here ${CMAKE_CURRENT_SOURCE_DIR}/windows)
add_library(gw_test_support STATIC ${GW_TEST_SUPPORT_SOURCES} ${GW_TEST_SUPPORT_WINDOWS_SOURCES})
target_include_directories(gw_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(gw_test_support PUBLIC gw_system GTest::gtest Threads::Threads ws2_32 bcrypt)

# One test program per suite, with the files that tests/CMakeLists.txt
# gives it.
function(gw_add_windows_suite name)
  cmake_parse_arguments(arg "" "EXCLUDE;ONLY" "LIBRARIES" ${ARGN})
  add_executable(test_${name} ${GW_WINDOWS_TESTS_${name}})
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
  LIBRARIES gw_system
  # Wine has no code page 54936: its GB18030 is reckoned a character at a
  # time there, and every character of Unicode that way takes Wine an hour.
  # The Linux suite runs it; the table of characters beyond code page 936
  # runs here.
  EXCLUDE LocalText.EveryUnicodeCharacterRoundTrips)
gw_add_windows_suite(server LIBRARIES gw_server)
gw_add_windows_suite(script
  LIBRARIES gw_script
  # VBScript.RegExp has no bound on its work: the runaway pattern of that
  # test would run for ever.
  EXCLUDE RegExpMatchLimit.*)
gw_add_windows_suite(callback LIBRARIES gw_callback)
gw_add_windows_suite(platform
  LIBRARIES gw_platform
  # Under Wine, WinHttp sends a plain URL to a named proxy in a way the
  # proxy test does not expect, and a silent server's receive time-out
  # never ends the call; the proxy, time-out and token tests wait for a
  # look on Windows itself.
  ONLY WideText.*:CookieMerge.*:CookieName.*:*HeaderLines.*:*EscapeTarget.*:*SplitTargetUrl.*:HttpRequest.*)
# The background web request on WinINet. Wine's WinINet cuts a header
# line of 64 KiB short, so that head never passes the limit there.
gw_add_windows_suite(web_request LIBRARIES gw_host
  EXCLUDE WebRequestWire.HeadPastTheLimitIsNoResponse)
gw_add_windows_suite(app LIBRARIES gw_app)
# The windows as data, and the main window on the system's own controls.
gw_add_windows_suite(window LIBRARIES gw_window_win32)

foreach(suite system callback)
  target_compile_definitions(test_${suite} PRIVATE
    GATEWAY_SAMPLE_PLUGIN="$<TARGET_FILE:sample_plugin>"
    GATEWAY_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/test_plugins")
  add_dependencies(test_${suite} sample_plugin ${GW_TEST_PLUGIN_TARGETS})
endforeach()

# gateway.exe itself: started as Explorer, a console and a script start it
# (app), and its window driven from outside (window).
target_compile_definitions(test_app PRIVATE GATEWAY_EXE="$<TARGET_FILE:gateway>" GATEWAY_VERSION="${PROJECT_VERSION}")
add_dependencies(test_app gateway)
target_compile_definitions(test_window PRIVATE
  GATEWAY_EXE="$<TARGET_FILE:gateway>" GATEWAY_SAMPLE_PLUGIN="$<TARGET_FILE:sample_plugin>")
add_dependencies(test_window gateway sample_plugin)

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
    "GATEWAY_WINE=${CMAKE_CROSSCOMPILING_EMULATOR};GATEWAY_WINDOWS_BINARY=$<TARGET_FILE:gateway>;GATEWAY_WINDOWS_PLUGIN=$<TARGET_FILE:sample_plugin>;GATEWAY_WINDOWS_TEST_PLUGINS=${CMAKE_BINARY_DIR}/test_plugins")
endif()
