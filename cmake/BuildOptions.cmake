# Build settings as interface targets, so each target says what it takes.
#
# Options follow the compiler's command-line style, not its name: cl.exe and
# clang-cl take MSVC's options, g++, clang++ and MinGW-w64's g++ take GNU's.
# (clang-cl is "Clang" by ID, but reads -Wall as /Wall, which is -Weverything.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC" OR CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  set(AVXLEVEL_MSVC_STYLE TRUE)
else()
  set(AVXLEVEL_MSVC_STYLE FALSE)
endif()

# Every target of the project: the language level, warnings as errors, and
# the sanitizers when asked for.
set(AVXLEVEL_GNU_WARNINGS
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
set(AVXLEVEL_MSVC_WARNINGS /W4 /WX)
add_library(avxlevel_common INTERFACE)
target_compile_features(avxlevel_common INTERFACE cxx_std_20)
if(AVXLEVEL_MSVC_STYLE)
  target_compile_options(avxlevel_common INTERFACE ${AVXLEVEL_MSVC_WARNINGS})
else()
  target_compile_options(avxlevel_common INTERFACE ${AVXLEVEL_GNU_WARNINGS})
endif()
if(AVXLEVEL_SANITIZE)
  if(AVXLEVEL_MSVC_STYLE)
    message(FATAL_ERROR "AVXLEVEL_SANITIZE: the sanitizer build takes GNU-style compilers only")
  endif()
  target_compile_options(avxlevel_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(avxlevel_common INTERFACE -fsanitize=address,undefined)
endif()

# The tool's code needs the C runtime and nothing else: no exceptions, no
# RTTI, no C++ library, so that it can be linked statically against a small
# C library.
add_library(avxlevel_c_runtime_only INTERFACE)
if(AVXLEVEL_MSVC_STYLE)
  target_compile_options(avxlevel_c_runtime_only INTERFACE /EHs-c- /GR-)
  target_compile_definitions(avxlevel_c_runtime_only INTERFACE _HAS_EXCEPTIONS=0)
else()
  target_compile_options(avxlevel_c_runtime_only INTERFACE -fno-exceptions -fno-rtti)
endif()
if(NOT WIN32 AND NOT APPLE)
  # g++ names libstdc++ on every link; the tool uses none of it, so it must not
  # end up as a run-time dependency of the ELF file.
  target_link_options(avxlevel_c_runtime_only INTERFACE LINKER:--as-needed)
endif()

# The code that ships: hardening that costs nothing measurable.
add_library(avxlevel_hardening INTERFACE)
if(AVXLEVEL_MSVC_STYLE)
  # The stack protector (/GS, the compiler's default, said here so that no
  # flag elsewhere turns it off unseen) needs the security cookie of the C
  # runtime; a toolchain whose runtime lacks it turns it off and says so.
  # Then ASLR over the whole 64-bit address space, and DEP.
  if(NOT AVXLEVEL_RUNTIME_LACKS_SECURITY_COOKIE)
    target_compile_options(avxlevel_hardening INTERFACE /GS)
  endif()
  target_link_options(avxlevel_hardening INTERFACE /DYNAMICBASE /HIGHENTROPYVA /NXCOMPAT)
else()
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
if(AVXLEVEL_RELEASE)
  if(AVXLEVEL_MSVC_STYLE)
    message(FATAL_ERROR "AVXLEVEL_RELEASE: the release files are built with GNU-style "
      "toolchains (the release-linux and release-windows presets)")
  endif()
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
