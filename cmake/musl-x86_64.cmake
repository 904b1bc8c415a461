# Static x86-64 Linux build against musl (Debian's musl-tools), with g++ as
# the compiler driver and musl's specs file in place of glibc:
#   cmake -S . -B build-musl --toolchain cmake/musl-x86_64.cmake
# The specs file puts musl's headers first (-nostdinc) and links with
# -nostdlib: no libstdc++, which the tool's C-only sources never need.
# The result is one file that runs on any x86-64 Linux, whatever its C
# library, without a dynamic loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(AVXLEVEL_STATIC_MUSL TRUE)

set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
set(AVXLEVEL_MUSL_SPECS /usr/lib/x86_64-linux-musl/musl-gcc.specs)
set(CMAKE_CXX_FLAGS_INIT "-specs ${AVXLEVEL_MUSL_SPECS}")
# Plain static, not static-PIE: a static-PIE file relocates itself before
# main, which costs every run instructions and makes the file larger, to buy
# a randomised image address; that guards against attacks on input
# handling, and this tool reads no input at all. What the release binary
# costs against its floors is measured in BENCHMARKS.md.
# The compile flags, specs included, reach the link line too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
