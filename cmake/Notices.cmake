# The notices page "third-party-notices.html", generated at build time like /config.json and
# embedded: the libraries this build links, with the versions found and the Debian
# copyright file of each, and the front end's bundled npm packages from ui/package-lock.json.
#
# Sets DELVA_NOTICES_PAGE (the generated file) and DELVA_LINKED_LIBRARY_NAMES (the names the
# page lists for the native side, which the tests check the page against).

set(_notices_dir ${CMAKE_BINARY_DIR}/generated)
set(_notices_rows "")
set(DELVA_LINKED_LIBRARY_NAMES "")
function(_delva_notice name version licence package)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    set(copyright "")
  endif()
  # A library whose pkg-config file carries no version (re2): the Debian package's upstream one.
  if(version STREQUAL "" OR version STREQUAL "0.0.0")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
      OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
    string(REGEX REPLACE "[+~-].*$" "" version "${version}")
  endif()
  set(_notices_rows "${_notices_rows}${name}\t${version}\t${licence}\t${copyright}\n" PARENT_SCOPE)
  set(DELVA_LINKED_LIBRARY_NAMES ${DELVA_LINKED_LIBRARY_NAMES} ${name} PARENT_SCOPE)
endfunction()

_delva_notice(fmt "${fmt_VERSION}" MIT libfmt-dev)
_delva_notice(spdlog "${spdlog_VERSION}" MIT libspdlog-dev)
_delva_notice(libzip "${LIBZIP_VERSION}" BSD-3-Clause libzip-dev)
_delva_notice(re2 "${RE2_VERSION}" BSD-3-Clause libre2-dev)
_delva_notice(utf8proc "${UTF8PROC_VERSION}" MIT libutf8proc-dev)
_delva_notice(libsodium "${SODIUM_VERSION}" ISC libsodium-dev)
_delva_notice(curl "${CURL_VERSION}" curl libcurl4-openssl-dev)
_delva_notice(cpp-httplib "${HTTPLIB_VERSION}" MIT libcpp-httplib-dev)
if(DELVA_GTK)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  _delva_notice(GTK "${GTK3_VERSION}" LGPL-2.1-or-later libgtk-3-dev)
  _delva_notice(WebKitGTK "${WEBKIT_VERSION}" "LGPL-2.1-or-later AND BSD-2-Clause" libwebkit2gtk-4.1-dev)
endif()

# Rewritten only when it changed, so that configuring again rebuilds nothing.
file(WRITE ${_notices_dir}/linked-libraries.tsv.new "${_notices_rows}")
configure_file(${_notices_dir}/linked-libraries.tsv.new ${_notices_dir}/linked-libraries.tsv COPYONLY)

# The packages whose code the front end's bundle carries; their dependencies follow from the
# lock file.
set(DELVA_UI_BUNDLED_PACKAGES "svelte,@sveltejs/kit,tailwindcss")

add_executable(delva_third_party_notices ${CMAKE_SOURCE_DIR}/cmake/third_party_notices.cpp)
target_link_libraries(delva_third_party_notices PRIVATE delva_json)
set(DELVA_NOTICES_PAGE ${_notices_dir}/third-party-notices.html)
# With the front end built here, its node_modules (and so the npm licence texts) exist once
# the front end's build ran.
set(_notices_deps "")
if(DELVA_UI AND EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
  set(_notices_deps ${_notices_dir}/ui-build.stamp)
endif()
add_custom_command(OUTPUT ${DELVA_NOTICES_PAGE}
  COMMAND delva_third_party_notices ${DELVA_NOTICES_PAGE} ${_notices_dir}/linked-libraries.tsv
          ${CMAKE_SOURCE_DIR}/ui/package-lock.json ${CMAKE_SOURCE_DIR}/ui/node_modules ${DELVA_UI_BUNDLED_PACKAGES}
  DEPENDS delva_third_party_notices ${_notices_dir}/linked-libraries.tsv ${CMAKE_SOURCE_DIR}/ui/package-lock.json
          ${_notices_deps}
  COMMENT "Writing the third-party notices page"
  VERBATIM)
