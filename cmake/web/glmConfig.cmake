# GLM for the web build: the header-only library Debian ships, linked into the deps prefix by
# scripts/web (cmake/Web.cmake points find_package here).
if(NOT TARGET glm::glm)
  add_library(glm::glm INTERFACE IMPORTED GLOBAL)
  set_target_properties(glm::glm PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${IRON_WEB_PREFIX}/include")
endif()
set(glm_FOUND TRUE)
