# Page resources built from the pinned npm packages of package-lock.json, which
# scripts/install-deps installs with `npm ci` into node_modules/ (the HTML
# checker of the tests, a development package, only with --tests):
# - the error pages' style sheet (normalize.css, then Milligram, minified),
#   compiled in as QVPageStyle::minimalCSS() (vantel_core needs it, the
#   fuzz build included);
# - prism.js, the syntax highlighter every page inlines;
# - vantel_add_resources_target: the Resources folder beside the program, resources/ plus
#   prism.js, refused when a file would end the element that inlines it.

set(VANTEL_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
find_program(VANTEL_NODE NAMES node nodejs)
if(NOT VANTEL_NODE)
  message(FATAL_ERROR "Node.js (node) was not found. Run scripts/install-deps: it installs "
                      "Node.js where it is missing and the page packages with npm ci.")
endif()
set(VANTEL_NORMALIZE_CSS ${VANTEL_NODE_MODULES}/normalize.css/normalize.css)
set(VANTEL_MILLIGRAM_CSS ${VANTEL_NODE_MODULES}/milligram/dist/milligram.css)
set(VANTEL_NPM_NEEDED ${VANTEL_NORMALIZE_CSS} ${VANTEL_MILLIGRAM_CSS}
    ${VANTEL_NODE_MODULES}/prismjs/components.json
    ${VANTEL_NODE_MODULES}/clean-css-cli/package.json)
set(VANTEL_NPM_INSTALL_COMMAND "scripts/install-deps")
# The Nu HTML Checker is a development package: only the tests run it.
if(VANTEL_TESTS AND NOT VANTEL_FUZZ)
  list(APPEND VANTEL_NPM_NEEDED ${VANTEL_NODE_MODULES}/vnu-jar/build/dist/vnu.jar)
  set(VANTEL_NPM_INSTALL_COMMAND "scripts/install-deps --tests")
endif()
foreach(needed ${VANTEL_NPM_NEEDED})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing: the npm packages of package-lock.json are not "
                        "installed. Run ${VANTEL_NPM_INSTALL_COMMAND} (it runs npm ci).")
  endif()
endforeach()

set(VANTEL_PAGE_TOOL ${CMAKE_SOURCE_DIR}/cmake/page_resources.js)
set(VANTEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
# What npm ci installs is what the lock pins, so the lock alone tells when to
# rebuild: scripts/install-deps runs npm ci every time, which writes the
# files of node_modules/ afresh without changing them.
set(VANTEL_NPM_INSTALLED ${CMAKE_SOURCE_DIR}/package-lock.json)

set(VANTEL_MINIMAL_CSS_SOURCE ${VANTEL_GENERATED_DIR}/QVPageStyle_MinimalCSS.cpp)
add_custom_command(OUTPUT ${VANTEL_MINIMAL_CSS_SOURCE}
  COMMAND ${VANTEL_NODE} ${VANTEL_PAGE_TOOL} minimal-css ${VANTEL_NODE_MODULES}
          ${VANTEL_MINIMAL_CSS_SOURCE} ${VANTEL_NORMALIZE_CSS} ${VANTEL_MILLIGRAM_CSS}
  DEPENDS ${VANTEL_PAGE_TOOL} ${VANTEL_NPM_INSTALLED}
  COMMENT "Minifying normalize.css and Milligram into minimalCSS()"
  VERBATIM)

set(VANTEL_PRISM_JS ${VANTEL_GENERATED_DIR}/prism.js)
add_custom_command(OUTPUT ${VANTEL_PRISM_JS}
  COMMAND ${VANTEL_NODE} ${VANTEL_PAGE_TOOL} prism ${VANTEL_NODE_MODULES} ${VANTEL_PRISM_JS}
          swift objectivec c cpp bash json markup javascript
  DEPENDS ${VANTEL_PAGE_TOOL} ${VANTEL_NPM_INSTALLED}
  COMMENT "Building prism.js"
  VERBATIM)

# The tool folder's Resources, rebuilt whole whenever a file of resources/ or
# prism.js changes, so that removed files go too. Only the resources go in
# (the flat folder's files, hidden ones left out): every docset copies them.
function(vantel_add_resources_target target tool_dir)
  file(GLOB resource_files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
  list(FILTER resource_files EXCLUDE REGEX "/\\.[^/]*$")
  set(inlined_files ${resource_files})
  list(FILTER inlined_files INCLUDE REGEX "\\.(css|js)$")
  set(stamp ${VANTEL_GENERATED_DIR}/${target}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${VANTEL_NODE} ${VANTEL_PAGE_TOOL} check ${inlined_files} ${VANTEL_PRISM_JS}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${tool_dir}/Resources
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tool_dir}/Resources
    COMMAND ${CMAKE_COMMAND} -E copy ${resource_files} ${tool_dir}/Resources
    COMMAND ${CMAKE_COMMAND} -E copy ${VANTEL_PRISM_JS} ${tool_dir}/Resources/prism.js
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${resource_files} ${VANTEL_PRISM_JS} ${VANTEL_PAGE_TOOL}
    COMMENT "Filling ${tool_dir}/Resources"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
