# Language, code generation and warnings, the same for the library and its tests.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Windows programs find the DLL beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

find_program(TARN_CCACHE ccache)
if(TARN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TARN_CCACHE}")
endif()

# Constant folding must give the same bits on every host: true single precision and no fused operations.
add_compile_options(-fno-rtti -ffp-contract=off)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-msse2 -mfpmath=sse)
endif()

if(WIN32)
    # The DLL may import only kernel32 and the C runtime.
    add_link_options(-static)
endif()

if(TARN_RECORD_FAILED_CHECKS)
    add_compile_definitions(TARN_RECORD_FAILED_CHECKS)
endif()

if(TARN_SANITIZERS)
    add_compile_options(-fsanitize=${TARN_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${TARN_SANITIZERS})
endif()
if(TARN_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

add_library(tarn_warnings INTERFACE)
target_compile_options(tarn_warnings INTERFACE -Wall -Wextra -Wshadow -Woverloaded-virtual -Wsuggest-override)
# GCC 12 warns falsely of overlapping copies where it inlines a concatenation of std::string at -O3.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tarn_warnings INTERFACE -Wno-restrict)
endif()
# A compiler or optimisation level that the presets don't use may warn falsely; only the presets make that fatal.
if(TARN_WARNINGS_AS_ERRORS)
    target_compile_options(tarn_warnings INTERFACE -Werror)
endif()
