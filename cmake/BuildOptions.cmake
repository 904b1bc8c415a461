# Build settings as interface targets, so each target says what it takes.

# Every target of the project: the language level, warnings as errors, and
# the sanitizers when asked for.
set(AVXLEVEL_GNU_WARNINGS
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
add_library(avxlevel_common INTERFACE)
target_compile_features(avxlevel_common INTERFACE cxx_std_20)
target_compile_options(avxlevel_common INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:${AVXLEVEL_GNU_WARNINGS}>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /WX>)
if(AVXLEVEL_SANITIZE)
  target_compile_options(avxlevel_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(avxlevel_common INTERFACE -fsanitize=address,undefined)
endif()

# The tool's code needs the C runtime and nothing else: no exceptions, no
# RTTI, no C++ library, so that it can be linked statically against a small
# C library.
add_library(avxlevel_c_runtime_only INTERFACE)
target_compile_options(avxlevel_c_runtime_only INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-exceptions -fno-rtti>
  $<$<CXX_COMPILER_ID:MSVC>:/EHs-c- /GR->)
target_compile_definitions(avxlevel_c_runtime_only INTERFACE
  $<$<CXX_COMPILER_ID:MSVC>:_HAS_EXCEPTIONS=0>)
if(NOT WIN32 AND NOT APPLE)
  # g++ names libstdc++ on every link; the tool uses none of it, so it must not
  # end up as a run-time dependency of the ELF file.
  target_link_options(avxlevel_c_runtime_only INTERFACE LINKER:--as-needed)
endif()

# The code that ships: hardening that costs nothing measurable.
add_library(avxlevel_hardening INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(avxlevel_hardening INTERFACE -fstack-protector-strong)
  if(AVXLEVEL_STATIC_MUSL)
    # musl has no _FORTIFY_SOURCE, and a static file has no dynamic
    # relocations for RELRO to protect.
    target_link_options(avxlevel_hardening INTERFACE LINKER:-z,noexecstack)
  elseif(MINGW)
    # The stack protector's runtime (libssp) is linked only when the link
    # line asks for it too. Then ASLR over the whole 64-bit address space,
    # and DEP.
    target_link_options(avxlevel_hardening INTERFACE
      -fstack-protector-strong
      LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
  else()
    # glibc: checked string and memory functions where the compiler can
    # see sizes (it needs optimisation, so not in Debug), full RELRO.
    target_compile_definitions(avxlevel_hardening INTERFACE
      $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    target_link_options(avxlevel_hardening INTERFACE
      LINKER:-z,noexecstack LINKER:-z,relro LINKER:-z,now)
  endif()
endif()

# Release files: stripped, and the same bytes from every build of the same
# sources, wherever they sit: no source or build paths, no build ID, no time
# stamp.
add_library(avxlevel_reproducible INTERFACE)
if(AVXLEVEL_RELEASE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(avxlevel_reproducible INTERFACE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
    -fno-ident)  # no compiler version string in a .comment section
  target_link_options(avxlevel_reproducible INTERFACE -s)
  if(MINGW)
    target_link_options(avxlevel_reproducible INTERFACE LINKER:--no-insert-timestamp)
  else()
    target_link_options(avxlevel_reproducible INTERFACE LINKER:--build-id=none)
  endif()
endif()

# Everything built as the tool is shipped: the tool and the benchmark floors.
add_library(avxlevel_shipping INTERFACE)
target_link_libraries(avxlevel_shipping INTERFACE avxlevel_hardening avxlevel_reproducible)
