# The update service, its signing key and the analytics service are compiled into the program (see
# docs/updates.md): a program started at log-in or from the menu has no environment of the builder's.
# Empty by default: no update check and no usage event.
set(MORVANE_UPDATE_ENDPOINT "" CACHE STRING "Update service, e.g. https://updates.example.org (its release description is at /api/update)")
set(MORVANE_UPDATE_PUBKEY "" CACHE STRING "Minisign public key the builds are signed with (the key line, or the whole key file)")
set(MORVANE_ANALYTICS_ENDPOINT "" CACHE STRING "Analytics service (events go to /api/v0/events)")
set(MORVANE_ANALYTICS_KEY "" CACHE STRING "App key of the analytics service, sent in the header App-Key")

# Writes <folder>/built_in_config.inc from the four variables as they are where it is called; the one file
# that includes it is src/main/app_config.cpp.
function(morvane_write_built_in_config folder)
  foreach(name MORVANE_UPDATE_ENDPOINT MORVANE_UPDATE_PUBKEY MORVANE_ANALYTICS_ENDPOINT MORVANE_ANALYTICS_KEY)
    string(FIND "${${name}}" ")morvane\"" end)
    if(NOT end EQUAL -1)
      message(FATAL_ERROR "${name} must not contain )morvane\"")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/built_in_config.inc.in ${folder}/built_in_config.inc @ONLY)
endfunction()
