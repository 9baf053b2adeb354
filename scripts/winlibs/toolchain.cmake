# The project's mingw-w64 toolchain for the C libraries' own CMake builds, which run nothing at
# configure time: no wine behind them.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-w64-x86_64.cmake)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
