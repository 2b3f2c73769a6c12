# Layered libraries.  A library's headers are reached only through a folder
# of links in the build tree that holds its own headers (at the same paths
# as in the source tree), so a source sees the headers of its own library
# and of the libraries it declares, and an include against the layers does
# not compile.
#
# layer_library(NAME KIND OBJECT|STATIC ROOT DIR FILES relpath...
#               [DEPS target...])
function(layer_library name)
  cmake_parse_arguments(L "" "KIND;ROOT" "FILES;DEPS" ${ARGN})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${stage})
  set(sources)
  foreach(file IN LISTS L_FILES)
    if(file MATCHES "\\.h$")
      get_filename_component(dir ${file} DIRECTORY)
      file(MAKE_DIRECTORY ${stage}/${dir})
      file(CREATE_LINK ${L_ROOT}/${file} ${stage}/${file} SYMBOLIC)
    else()
      list(APPEND sources ${L_ROOT}/${file})
    endif()
  endforeach()
  add_library(${name} ${L_KIND} ${sources})
  target_include_directories(${name} PUBLIC ${stage})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# layer_files(VAR ROOT DIR GLOBS pattern... [EXCLUDE relpath...]): the
# files under ROOT matching the patterns, relative to ROOT, less EXCLUDE.
function(layer_files var)
  cmake_parse_arguments(L "" "ROOT" "GLOBS;EXCLUDE" ${ARGN})
  list(TRANSFORM L_GLOBS PREPEND ${L_ROOT}/)
  file(GLOB files CONFIGURE_DEPENDS RELATIVE ${L_ROOT} ${L_GLOBS})
  if(L_EXCLUDE)
    list(REMOVE_ITEM files ${L_EXCLUDE})
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()
