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
