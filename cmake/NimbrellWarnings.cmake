# Compiler settings every Nimbrell target links: warnings, and optionally -Werror
# and the sanitizers.
add_library(nimbrell_warnings INTERFACE)
target_compile_options(nimbrell_warnings INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers
  $<$<BOOL:${NIMBRELL_WERROR}>:-Werror>)

add_library(nimbrell_sanitize INTERFACE)
if(NIMBRELL_SANITIZE)
  target_compile_options(nimbrell_sanitize INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(nimbrell_sanitize INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(nimbrell_warnings INTERFACE nimbrell_sanitize)
