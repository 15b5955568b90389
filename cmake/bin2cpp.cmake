# Turns a binary file into a C++ constant table: cmake -DIN=f -DOUT=f.cpp -DNAME=X -DHEADER=h -P bin2cpp.cmake
# With -DFUNCTION=1 the table is the file's own and NAME is a function that returns it as a span
# (for files whose size the header cannot know).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
if(DEFINED EXPECT_SIZE AND NOT size EQUAL EXPECT_SIZE)
  message(FATAL_ERROR "${IN} holds ${size} bytes, ${EXPECT_SIZE} expected")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
if(FUNCTION)
  set(body "namespace {\nconst std::array<std::uint8_t, ${size}> bytes = {\n    ${bytes}\n};\n}  // namespace\n\nstd::span<const std::uint8_t> ${NAME}() {\n    return bytes;\n}\n")
else()
  set(body "const std::array<std::uint8_t, ${size}> ${NAME} = {\n    ${bytes}\n};\n")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\n#include \"${HEADER}\"\n\nnamespace kelprs {\n${body}}  // namespace kelprs\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
