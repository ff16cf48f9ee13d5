# The package that find_package(Tarn) finds: the shared library as Tarn::tarn, and the public headers.

include(CMakePackageConfigHelpers)

set(package_folder "${CMAKE_INSTALL_LIBDIR}/cmake/Tarn")
install(TARGETS tarn EXPORT TarnTargets)
install(DIRECTORY include/tarn TYPE INCLUDE)
install(EXPORT TarnTargets NAMESPACE Tarn:: FILE TarnConfig.cmake DESTINATION "${package_folder}")
write_basic_package_version_file(TarnConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/TarnConfigVersion.cmake" DESTINATION "${package_folder}")
