# Cross-builds the product, a 32-bit Windows DLL, and runs its tests through scripts/run-windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/run-windows")

# The test programs check kernels of whole groups of lanes against their evaluation, which can take more than 2 GB; on a
# 64-bit Windows a 32-bit program that says it handles large addresses has 4 GB.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--large-address-aware")
