# The built pages are embedded in the executable: web/dist is packed into one blob plus an index (Brotli
# streams; the OCR engine and data stored as they are), and the blob is linked in with .incbin (fast to
# build, whatever the size of the OCR data).
set(MORVANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(MORVANE_WEB_DIST ${MORVANE_WEB_DIR}/dist)
set(MORVANE_ASSET_DIR ${CMAKE_BINARY_DIR}/assets)

add_executable(pack_assets ${CMAKE_SOURCE_DIR}/tools/pack_assets.cpp)
target_link_libraries(pack_assets PRIVATE PkgConfig::BROTLI)
target_compile_features(pack_assets PRIVATE cxx_std_20)

if(MORVANE_WEB)
  file(GLOB_RECURSE MORVANE_WEB_INPUTS CONFIGURE_DEPENDS
    ${MORVANE_WEB_DIR}/src/* ${MORVANE_WEB_DIR}/public/*.* ${MORVANE_WEB_DIR}/*.html
    ${MORVANE_WEB_DIR}/package.json ${MORVANE_WEB_DIR}/package-lock.json ${MORVANE_WEB_DIR}/vite.config.ts
    ${MORVANE_WEB_DIR}/ocrEngineAssets.ts ${MORVANE_WEB_DIR}/tsconfig.json)
  add_custom_command(
    OUTPUT ${MORVANE_WEB_DIST}/.stamp
    COMMAND npm run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${MORVANE_WEB_DIST}/.stamp
    WORKING_DIRECTORY ${MORVANE_WEB_DIR}
    DEPENDS ${MORVANE_WEB_INPUTS}
    COMMENT "Building the web pages"
    VERBATIM)
  set(MORVANE_WEB_STAMP ${MORVANE_WEB_DIST}/.stamp)
else()
  set(MORVANE_WEB_STAMP "")
endif()

add_custom_command(
  OUTPUT ${MORVANE_ASSET_DIR}/assets.bin ${MORVANE_ASSET_DIR}/assets_index.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVANE_ASSET_DIR}
  COMMAND pack_assets ${MORVANE_WEB_DIST} ${MORVANE_ASSET_DIR}/assets.bin ${MORVANE_ASSET_DIR}/assets_index.cpp
  DEPENDS pack_assets ${MORVANE_WEB_STAMP}
  COMMENT "Packing the web pages"
  VERBATIM)

configure_file(${CMAKE_SOURCE_DIR}/cmake/assets_blob.S.in ${MORVANE_ASSET_DIR}/assets_blob.S @ONLY)
set_source_files_properties(${MORVANE_ASSET_DIR}/assets_blob.S PROPERTIES OBJECT_DEPENDS ${MORVANE_ASSET_DIR}/assets.bin)
add_library(morvane_assets STATIC ${MORVANE_ASSET_DIR}/assets_index.cpp ${MORVANE_ASSET_DIR}/assets_blob.S)
target_include_directories(morvane_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
