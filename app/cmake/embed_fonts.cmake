# Writes OUTPUT, a C++ source holding the bytes of each font in FILES as
# `const unsigned char` arrays named by NAMES, with their sizes.
# Called as: cmake -DOUTPUT=... "-DFILES=a;b" "-DNAMES=x;y" -P embed_fonts.cmake
set(text "// Generated from the DejaVu fonts at build time.\n#include \"fonts.h\"\n\nnamespace nimbrell::app {\n")
list(LENGTH FILES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET FILES ${i} file)
  list(GET NAMES ${i} name)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  string(APPEND text "\nconst unsigned char ${name}_data[] = {\n${hex}};\nconst std::size_t ${name}_size = ${bytes};\n")
endforeach()
string(APPEND text "\n}  // namespace nimbrell::app\n")
file(WRITE ${OUTPUT} "${text}")
