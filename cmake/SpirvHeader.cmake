# cmake -DSPV=file.spv -DHEADER=file.h -DNAME=name_spv -P SpirvHeader.cmake
# Writes the SPIR-V binary as `const uint32_t NAME[]`, as glslangValidator's --vn
# does: SPIR-V words are little-endian in the file.
file(READ "${SPV}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR remainder "${length} % 8")
if(length EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${SPV}: not a whole number of SPIR-V words")
endif()
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1," words "${hex}")
# Eight words a line.
string(REGEX REPLACE "((0x[0-9a-f]+,){8})" "\\1\n\t" words "${words}")
file(WRITE "${HEADER}" "#pragma once\n#include <stdint.h>\nconst uint32_t ${NAME}[] = {\n\t${words}\n};\n")
