# Builds the page (ui/) with Vite into ui/dist and packs every file of it into a
# generated C++ asset table (Brotli, with the script hash for the CSP). The
# page's import check (ui/check-imports.mjs) runs first and fails the build on
# an import against the page's layout.
find_program(NODE_EXECUTABLE node REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(ORVANE_UI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ui)
file(GLOB_RECURSE ORVANE_UI_INPUTS CONFIGURE_DEPENDS
  ${ORVANE_UI_DIR}/src/*
  ${ORVANE_UI_DIR}/public/*)
list(APPEND ORVANE_UI_INPUTS
  ${ORVANE_UI_DIR}/index.html
  ${ORVANE_UI_DIR}/vite.config.ts
  ${ORVANE_UI_DIR}/text-split.ts
  ${ORVANE_UI_DIR}/tsconfig.json
  ${ORVANE_UI_DIR}/package.json
  ${ORVANE_UI_DIR}/package-lock.json
  ${ORVANE_UI_DIR}/check-imports.mjs
  ${CMAKE_CURRENT_SOURCE_DIR}/config/embed_assets.mjs
  ${CMAKE_CURRENT_SOURCE_DIR}/config/images.mjs)
list(FILTER ORVANE_UI_INPUTS EXCLUDE REGEX "\\.test\\.ts$")

set(ORVANE_ASSETS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/orvane_assets.cpp)
add_custom_command(
  OUTPUT ${ORVANE_ASSETS_CPP}
  COMMAND ${NODE_EXECUTABLE} check-imports.mjs
  COMMAND ${NODE_EXECUTABLE} node_modules/vite/bin/vite.js build --logLevel warn --emptyOutDir
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/config/embed_assets.mjs
          ${ORVANE_UI_DIR}/dist ${ORVANE_ASSETS_CPP}
  WORKING_DIRECTORY ${ORVANE_UI_DIR}
  DEPENDS ${ORVANE_UI_INPUTS}
  COMMENT "Building the page and its embedded asset table"
  VERBATIM)
