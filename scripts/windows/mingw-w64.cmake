# CMake toolchain for the Windows program: 64-bit mingw-w64 with POSIX threads (std::thread).
# The cross-built libraries sit in the folder named by the environment variable VK_WIN_PREFIX,
# Qt in the one named by VK_WIN_QT_PREFIX (or the cache variables of the same names).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Kept in the cache, so that a later re-run of CMake from the build finds the same libraries.
if(DEFINED ENV{VK_WIN_PREFIX})
  set(VK_WIN_PREFIX "$ENV{VK_WIN_PREFIX}" CACHE PATH "The cross-built libraries")
endif()
if(DEFINED ENV{VK_WIN_QT_PREFIX})
  set(VK_WIN_QT_PREFIX "$ENV{VK_WIN_QT_PREFIX}" CACHE PATH "The cross-built Qt")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${VK_WIN_PREFIX}/lib/pkgconfig")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VK_WIN_PREFIX} ${VK_WIN_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
