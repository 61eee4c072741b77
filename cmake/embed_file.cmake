# Script mode: writes OUT, a C++ file defining ostrel::embedded::SYMBOL from IN.
# Every byte becomes a \xHH escape, so the constant holds the file's exact bytes.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){32})" "\\1\"\n\"" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${IN}\n#include <string_view>\nnamespace ostrel::embedded {\nextern const std::string_view ${SYMBOL};\nconstexpr std::string_view ${SYMBOL}{\n\"${bytes}\", ${size}};\n}\n")
