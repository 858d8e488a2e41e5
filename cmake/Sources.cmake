# Source lists are globbed so that adding a file to a folder of the layout needs no edit here.
macro(delva_glob var)
  file(GLOB ${var} CONFIGURE_DEPENDS ${ARGN})
endmacro()
macro(delva_glob_recurse var)
  file(GLOB_RECURSE ${var} CONFIGURE_DEPENDS ${ARGN})
endmacro()
