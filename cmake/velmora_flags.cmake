# The compiler settings every target of ours links PRIVATE: warnings (errors with VELMORA_WERROR)
# and the sanitizers of VELMORA_SANITIZE.
option(VELMORA_WERROR "Make compiler warnings errors" OFF)
set(VELMORA_SANITIZE "" CACHE STRING
  "Sanitizers for every target of ours, as -fsanitize takes them (address,undefined)")

add_library(velmora_warnings INTERFACE)
add_library(velmora::warnings ALIAS velmora_warnings)
target_compile_options(velmora_warnings INTERFACE -Wall -Wextra $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
if(VELMORA_SANITIZE)
  # Any report ends the program, so that it fails its test.
  target_compile_options(velmora_warnings INTERFACE
    -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velmora_warnings INTERFACE -fsanitize=${VELMORA_SANITIZE})
endif()

# The one version, PROJECT_VERSION, for the sources that show it.
add_library(velmora_version INTERFACE)
add_library(velmora::version ALIAS velmora_version)
target_compile_definitions(velmora_version INTERFACE VELMORA_VERSION="${PROJECT_VERSION}")

# The hardening Debian's build flags give packages: checked string and memory functions, relocations
# read-only and bound at start, position-independent programs.
option(VELMORA_HARDEN "Build with the distribution's hardening flags" ON)
if(VELMORA_HARDEN)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  # The checks need optimisation, and the sanitizers see through the plain functions only.
  if(NOT VELMORA_SANITIZE)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(LINKER:-z,relro,-z,now)
endif()
