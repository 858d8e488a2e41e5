# Embeds the front end into the executable. With DELVA_UI=ON the build runs npm in ui/
# ("npm ci" only when ui/node_modules is missing or older than package-lock.json, then
# "npm run build" into ui/build); with DELVA_UI=OFF, or before ui/ exists, the placeholder
# page of cmake/placeholder is embedded instead. "/config.json" always comes from the build
# settings below and replaces any config.json of the front end's build.

function(delva_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(delva_embed_assets target)
  set(gen_dir ${CMAKE_BINARY_DIR}/generated)
  delva_json_string(base_url "${DELVA_SERVICE_URL}")
  delva_json_string(api_key "${DELVA_TELEMETRY_KEY}")
  file(CONFIGURE OUTPUT ${gen_dir}/config.json
    CONTENT "{\"app\":{\"vendor\":\"TARLO\"},\"api\":{\"baseUrl\":${base_url},\"endpoints\":{\"telemetry\":\"/telemetry\"},\"apiKey\":${api_key}}}\n"
    @ONLY)

  add_executable(delva_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
  target_include_directories(delva_embed_assets PRIVATE ${CMAKE_SOURCE_DIR})

  set(ui_dir ${CMAKE_SOURCE_DIR}/ui)
  if(DELVA_UI AND EXISTS ${ui_dir}/package.json)
    find_program(DELVA_NPM npm REQUIRED)
    file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
      ${ui_dir}/src/* ${ui_dir}/static/*)
    file(GLOB ui_config CONFIGURE_DEPENDS
      ${ui_dir}/package.json ${ui_dir}/package-lock.json ${ui_dir}/svelte.config.*
      ${ui_dir}/vite.config.* ${ui_dir}/tsconfig.json)
    set(stamp ${gen_dir}/ui-build.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DUI_DIR=${ui_dir} -DNPM=${DELVA_NPM} -P ${CMAKE_SOURCE_DIR}/cmake/BuildUi.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${ui_sources} ${ui_config} ${CMAKE_SOURCE_DIR}/cmake/BuildUi.cmake
      WORKING_DIRECTORY ${ui_dir}
      COMMENT "Building the front end (npm run build in ui/)"
      USES_TERMINAL
      VERBATIM)
    set(asset_dir ${ui_dir}/build)
    set(asset_deps ${stamp})
  else()
    if(DELVA_UI)
      message(WARNING "ui/package.json not found: embedding the placeholder page")
    endif()
    set(asset_dir ${CMAKE_SOURCE_DIR}/cmake/placeholder)
    file(GLOB_RECURSE asset_deps CONFIGURE_DEPENDS ${asset_dir}/*)
  endif()

  set(out ${gen_dir}/embedded_assets.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND delva_embed_assets ${out} ${asset_dir} ${gen_dir}/config.json
            /third-party-notices.html=${DELVA_NOTICES_PAGE}
    DEPENDS delva_embed_assets ${asset_deps} ${gen_dir}/config.json ${DELVA_NOTICES_PAGE}
    COMMENT "Embedding the front end's files"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
