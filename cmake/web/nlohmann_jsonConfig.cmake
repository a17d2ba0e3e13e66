# nlohmann/json for the web build: the header-only library Debian ships, linked into the deps
# prefix by scripts/web (cmake/Web.cmake points find_package here).
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${IRON_WEB_PREFIX}/include")
endif()
set(nlohmann_json_FOUND TRUE)
