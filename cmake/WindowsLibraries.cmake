# The C libraries of the Windows build, cross-built statically from Debian's source packages by
# scripts/winlibs/build, which scripts/build-windows passes here as TARVIX_WINDOWS_LIBS (one
# install folder per library). Each becomes an imported target; tarvix::zstd and tarvix::sodium
# are the names Linux gives its pkg-config ones too.
set(TARVIX_WINDOWS_LIBS "" CACHE STRING "Install folders of the cross-built C libraries (scripts/winlibs/build)")

# tarvix_windows_library(<target> <header> <library> [compile definitions...])
function(tarvix_windows_library target header library)
  string(MAKE_C_IDENTIFIER "${target}" id)
  # Not cached: a new version comes in a new folder, and the old one stays on disk.
  find_path(${id}_INCLUDE_DIR ${header} PATHS ${TARVIX_WINDOWS_LIBS} PATH_SUFFIXES include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  find_library(${id}_LIBRARY NAMES lib${library}.a PATHS ${TARVIX_WINDOWS_LIBS} PATH_SUFFIXES lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  if(NOT ${id}_INCLUDE_DIR OR NOT ${id}_LIBRARY)
    message(FATAL_ERROR "${header} or lib${library}.a not found in TARVIX_WINDOWS_LIBS='${TARVIX_WINDOWS_LIBS}': "
                        "build the Windows programs with scripts/build-windows")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${id}_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR}
                        INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
endfunction()

tarvix_windows_library(tarvix::zstd zstd.h zstd)
# Without SODIUM_STATIC its header declares every function as imported from a DLL.
tarvix_windows_library(tarvix::sodium sodium.h sodium SODIUM_STATIC)
# libssh2 over CNG and libcurl over Schannel, with the Windows libraries they call.
tarvix_windows_library(tarvix::ssh2 libssh2.h ssh2)
set_target_properties(tarvix::ssh2 PROPERTIES INTERFACE_LINK_LIBRARIES "bcrypt;crypt32;ws2_32")
tarvix_windows_library(tarvix::curl curl/curl.h curl CURL_STATICLIB)
set_target_properties(tarvix::curl PROPERTIES INTERFACE_LINK_LIBRARIES "tarvix::ssh2;bcrypt;crypt32;secur32;ws2_32;advapi32")
