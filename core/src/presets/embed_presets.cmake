# Writes OUTPUT, a C++ source defining the built-in table from FILES (in order):
# each entry's file name and its text as an array of bytes.
set(body "")
set(table "")
set(index 0)
foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "constexpr char text_${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${name}\", std::string_view(text_${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from core/src/presets/*.kesp by embed_presets.cmake; do not edit.
#include \"presets/presets.h\"

namespace nimbrell::presets {
namespace {
${body}}  // namespace

const std::array<Entry, kCount> kTable = {{
${table}}};

}  // namespace nimbrell::presets
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
