# The Windows module: a 32-bit DLL built with MinGW (cmake/mingw-i686.cmake), for a host that
# loads it into its own process. Included by the top-level CMakeLists.txt instead of the Linux
# package look-ups.

# Windows Vista and later: WSAPoll, GetAdaptersAddresses, inet_ntop.
add_compile_definitions(_WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX)

# A class that implements the destructor slot deletes itself as its own type, whose C++
# destructor is not virtual there (include/lumenhall/host.h): that is the design, not a slip.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-delete-non-virtual-dtor>)

# The C++ runtime, libgcc and winpthread linked in: the DLL imports system DLLs only.
add_link_options(-static -static-libgcc -static-libstdc++)

# libcurl (HTTP only) and expat, static, from tools/windows-deps.
if(NOT LUMENHALL_WINDOWS_DEPS)
  message(FATAL_ERROR "Set LUMENHALL_WINDOWS_DEPS to the prefix tools/windows-deps printed")
endif()
# A new prefix (the libraries were built again, newer) is looked up afresh, not taken from the
# places found in the old one.
if(NOT LUMENHALL_WINDOWS_DEPS STREQUAL LUMENHALL_WINDOWS_DEPS_FOUND)
  unset(CURL_DIR CACHE)
  unset(expat_DIR CACHE)
  set(LUMENHALL_WINDOWS_DEPS_FOUND ${LUMENHALL_WINDOWS_DEPS} CACHE INTERNAL "")
endif()
if(EXISTS ${LUMENHALL_WINDOWS_DEPS}/FALLBACK)
  file(READ ${LUMENHALL_WINDOWS_DEPS}/FALLBACK lacking)
  message(WARNING "The Windows libraries are a fallback behind the archive or the Linux build "
    "(tools/windows-deps said why):\n${lacking}")
endif()
find_package(CURL REQUIRED CONFIG PATHS ${LUMENHALL_WINDOWS_DEPS} NO_DEFAULT_PATH)
find_package(expat REQUIRED CONFIG PATHS ${LUMENHALL_WINDOWS_DEPS} NO_DEFAULT_PATH)
add_library(EXPAT::EXPAT INTERFACE IMPORTED)
target_link_libraries(EXPAT::EXPAT INTERFACE expat::expat)

# libmicrohttpd, static, from tools/windows-deps: the listener of the servers' events.
find_library(LUMENHALL_MICROHTTPD NAMES libmicrohttpd.a microhttpd
  PATHS ${LUMENHALL_WINDOWS_DEPS}/lib NO_DEFAULT_PATH REQUIRED)
add_library(Lumenhall::microhttpd STATIC IMPORTED)
set_target_properties(Lumenhall::microhttpd PROPERTIES IMPORTED_LOCATION ${LUMENHALL_MICROHTTPD}
  INTERFACE_INCLUDE_DIRECTORIES ${LUMENHALL_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS MHD_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32")

# GoogleTest cross-built from Debian's sources.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(part gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${part})
    add_library(GTest::${part} ALIAS ${part})
  endif()
endforeach()

# Test programs run under Wine, in the build's own prefix, with the wineserver that
# tests/windows/run-under-wine keeps warm for the run; Wine's own messages off.
set(LUMENHALL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${LUMENHALL_WINEPREFIX} WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d wine)
