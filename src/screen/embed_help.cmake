# Writes the joined help file (INPUT) into a C++ source (OUTPUT) as an array
# of bytes, so that the binary carries its help texts wherever it is copied.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
math(EXPR size "${digits} / 2")
file(WRITE ${OUTPUT}.tmp
  "// Generated from the help texts at build time; do not edit.\n"
  "#include \"screen/help_text.h\"\n\n"
  "namespace brinmore::screen {\nnamespace {\n"
  "const unsigned char kHelp[] = {\n${bytes}\n0};\n"
  "}  // namespace\n\n"
  "std::string_view BuiltInHelpText() { return {reinterpret_cast<const char*>(kHelp), ${size}}; }\n\n"
  "}  // namespace brinmore::screen\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
