# zoetrel_embed_bytes(INPUT OUTPUT SYMBOL): writes a C++ source defining
# zoetrel::resources::SYMBOL (the input file's bytes) and SYMBOL_size, and
# reconfigures when the input changes.
function(zoetrel_embed_bytes input output symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  get_filename_component(name ${input} NAME)
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  file(CONFIGURE OUTPUT ${output} @ONLY CONTENT
"// Generated from ${name}; do not edit.
#include <cstddef>
namespace zoetrel::resources {
extern const unsigned char ${symbol}[] = {
    ${bytes}
};
extern const std::size_t ${symbol}_size = sizeof(${symbol});
}  // namespace zoetrel::resources
")
endfunction()
