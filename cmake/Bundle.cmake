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

# vyn_output_plugin(<target>): a plug-in bundle <target>.plugin in PlugIns/.
function(vyn_output_plugin target)
  set_target_properties(${target} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${VYN_PLUGINS_DIR}/${target}.plugin/Contents/bin)
endfunction()
