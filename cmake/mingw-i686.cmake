# Cross-compiling for Windows with Debian's MinGW-w64 (i686-w64-mingw32).
# The posix flavour of the compilers has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GW_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GW_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${GW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The .exe and the DLLs need nothing beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
