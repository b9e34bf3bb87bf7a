# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix threads variant (std::thread,
# std::mutex and the like need it). Used for the Windows dependencies (scripts/windows-deps)
# and for the project itself (scripts/windows-check).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake -DCMAKE_PREFIX_PATH=<deps prefix>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVEL_MINGW_TRIPLE}-windres)

# Libraries and headers for Windows only from the cross root and the prefixes given in
# CMAKE_PREFIX_PATH; programs (the host Qt's moc, uic, rcc) from the build machine.
# The dependency prefix comes in from the command line (-DCMAKE_FIND_ROOT_PATH=<prefix>).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KORVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
