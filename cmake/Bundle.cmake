# The build lays the application out as a bundle folder, so that the programs find
# their resources, plug-ins and the agent the same way in the build tree as installed.
set(VYN_APP_BUNDLE       ${CMAKE_BINARY_DIR}/Vynalis.app)
set(VYN_CONTENTS         ${VYN_APP_BUNDLE}/Contents)
set(VYN_BIN_DIR          ${VYN_CONTENTS}/bin)
set(VYN_RESOURCES_DIR    ${VYN_CONTENTS}/Resources)
set(VYN_PLUGINS_DIR      ${VYN_CONTENTS}/PlugIns)
set(VYN_SHAREDSUPPORT_DIR ${VYN_CONTENTS}/SharedSupport)
# TWAIN data sources the source manager lists (the virtual scanner goes here).
set(VYN_DATASOURCES_DIR  ${VYN_CONTENTS}/DataSources)
set(VYN_AGENT_BUNDLE     ${VYN_SHAREDSUPPORT_DIR}/TolvaApp.app)
set(VYN_AGENT_CONTENTS   ${VYN_AGENT_BUNDLE}/Contents)
file(MAKE_DIRECTORY ${VYN_BIN_DIR} ${VYN_RESOURCES_DIR} ${VYN_PLUGINS_DIR}
     ${VYN_DATASOURCES_DIR} ${VYN_AGENT_CONTENTS}/bin ${VYN_AGENT_CONTENTS}/Resources)

# vyn_output_plugin(<target> [IMAGES <list>]): the MODULE library <target> as the plug-in
# bundle PlugIns/<target>.plugin, laid out as the host loads it:
#   <target>.plugin/Contents/bin/<target>.so  and  <target>.plugin/Contents/Resources/
# IMAGES: an image list in imagegen's form, drawn into Resources/ at build time.
function(vyn_output_plugin target)
  cmake_parse_arguments(P "" "IMAGES" "" ${ARGN})
  set(contents ${VYN_PLUGINS_DIR}/${target}.plugin/Contents)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${contents}/bin)
  file(MAKE_DIRECTORY ${contents}/Resources)
  if(P_IMAGES)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-images.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND imagegen ${P_IMAGES} ${contents}/Resources
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS imagegen ${P_IMAGES}
      COMMENT "Drawing the images of ${target}.plugin")
    add_custom_target(${target}_images DEPENDS ${stamp})
    add_dependencies(${target} ${target}_images)
  endif()
endfunction()
