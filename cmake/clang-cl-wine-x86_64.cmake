# Cross build of the Windows tool (64-bit console exe) on Debian with LLVM's
# MSVC-style tools, clang-cl, lld-link and llvm-rc: the tool goes through
# CMake's MSVC branch, as with Visual Studio's cl.exe or its clang-cl
# toolset. Debian's Wine development files stand in for the Windows SDK and
# the C runtime:
#   /usr/include/wine/wine/msvcrt, .../windows   C runtime and Windows headers
#   /usr/lib/x86_64-linux-gnu/wine/x86_64-windows  import libraries of the
#     Universal C runtime (libucrtbase.a, which also holds the console
#     start-up wmainCRTStartup) and of kernel32 (libkernel32.a)
# The exe imports ucrtbase.dll, which every Windows 10 and later has.
#   cmake --preset windows-clang-cl && cmake --build --preset windows-clang-cl
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# Debian names them by LLVM version; a plain name, where one exists, wins.
find_program(CMAKE_CXX_COMPILER NAMES clang-cl clang-cl-16 clang-cl-15 clang-cl-14 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-16 lld-link-15 lld-link-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc llvm-rc-16 llvm-rc-15 llvm-rc-14 REQUIRED)
# CMake's link step hands manifests to a manifest tool; on Linux a plain "mt"
# is the magnetic tape program. (The tool itself links with /MANIFEST:NO.)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-16 llvm-mt-15 llvm-mt-14 REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET x86_64-pc-windows-msvc)

set(AVXLEVEL_WINE_HEADERS /usr/include/wine/wine)
set(AVXLEVEL_WINE_LIBRARIES /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
# -imsvc: the headers count as system headers, as the SDK's would.
set(CMAKE_CXX_FLAGS_INIT
  "-imsvc ${AVXLEVEL_WINE_HEADERS}/msvcrt -imsvc ${AVXLEVEL_WINE_HEADERS}/windows")

# The stack protector (/GS, on by default) checks a security cookie that lives
# in the Visual C++ static runtime (__security_cookie,
# __security_check_cookie), which the stand-in does not have: this build
# alone goes without it, and tells the project not to turn it back on.
string(APPEND CMAKE_CXX_FLAGS_INIT " /GS-")
set(AVXLEVEL_RUNTIME_LACKS_SECURITY_COOKIE TRUE)
set(CMAKE_RC_FLAGS_INIT "-I ${AVXLEVEL_WINE_HEADERS}/windows")
# In place of the Visual C++ and SDK libraries that the compiler names in
# every object (libcmt, oldnames, kernel32.lib, ...): the stand-in's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib")
set(CMAKE_CXX_STANDARD_LIBRARIES
  "${AVXLEVEL_WINE_LIBRARIES}/libucrtbase.a ${AVXLEVEL_WINE_LIBRARIES}/libkernel32.a")

set(CMAKE_FIND_ROOT_PATH ${AVXLEVEL_WINE_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
