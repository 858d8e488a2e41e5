# Embeds the built front end (ui/build) into the executable. Filled in with the asset
# generator; until then an empty set.
function(delva_embed_assets target)
  add_library(${target} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
endfunction()
