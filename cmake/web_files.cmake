# The web application's build and the table of embedded web files generated from its output.

# Sets DIST_VAR to the folder to embed and DEPENDS_VAR to what the table must be rebuilt after.
function(dorvane_web_build DIST_VAR DEPENDS_VAR)
  if(DORVANE_WEB_DIST)
    file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${DORVANE_WEB_DIST}/*)
    set(${DIST_VAR} ${DORVANE_WEB_DIST} PARENT_SCOPE)
    set(${DEPENDS_VAR} ${dist_files} PARENT_SCOPE)
    return()
  endif()
  set(ui ${CMAKE_SOURCE_DIR}/ui)
  if(NOT EXISTS ${ui}/package.json)
    message(FATAL_ERROR "The web application is missing: ${ui}/package.json does not exist. "
      "Build it there, or configure with -DDORVANE_WEB_DIST=<a built web folder>.")
  endif()
  # The npm of the Node.js the setup brought into .node/ where it had to (the machine's was missing
  # or too old), otherwise the one on PATH. The build runs it with its own folder first on PATH, so
  # the tools it starts run on the Node.js beside that npm whatever the calling shell's PATH says.
  find_program(DORVANE_NPM npm HINTS ${CMAKE_SOURCE_DIR}/.node/node_modules/.bin REQUIRED)
  get_filename_component(npm_dir ${DORVANE_NPM} DIRECTORY)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui}/src/* ${ui}/public/*)
  file(GLOB ui_configs CONFIGURE_DEPENDS ${ui}/index.html ${ui}/package.json ${ui}/package-lock.json
    ${ui}/vite.config.* ${ui}/tsconfig*.json ${ui}/*.css)
  # The typed command contract the hooks compile against, written from the command table. The tool
  # leaves an unchanged file untouched, so only a changed table rebuilds the web application.
  set(contract ${ui}/src/generated/commands.ts)
  set(contract_stamp ${CMAKE_BINARY_DIR}/generated/command-contract.stamp)
  add_custom_command(OUTPUT ${contract_stamp}
    BYPRODUCTS ${contract}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ui}/src/generated
    COMMAND command-contract ${contract}
    COMMAND ${CMAKE_COMMAND} -E touch ${contract_stamp}
    DEPENDS command-contract
    COMMENT "Writing the web application's command contract (ui/src/generated/commands.ts)"
    VERBATIM)
  add_custom_target(command-contract-file DEPENDS ${contract_stamp})

  set(stamp ${CMAKE_BINARY_DIR}/generated/web-build.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${npm_dir} PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
      ${DORVANE_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${ui}
    DEPENDS ${ui_sources} ${ui_configs} ${contract}
    COMMENT "Building the web application (npm run build in ui/)"
    VERBATIM)
  set(${DIST_VAR} ${ui}/dist PARENT_SCOPE)
  set(${DEPENDS_VAR} ${stamp} PARENT_SCOPE)
endfunction()

# Generates OUT (a C++ source defining dorvane::FUNCTION()) from every file below DIST.
function(dorvane_embed_web_files DIST OUT FUNCTION DEPENDS)
  add_custom_command(OUTPUT ${OUT}
    COMMAND embed-web-files ${DIST} ${OUT} ${FUNCTION}
    DEPENDS embed-web-files ${DEPENDS}
    COMMENT "Embedding the web files of ${DIST}"
    VERBATIM)
endfunction()
