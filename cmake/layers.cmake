# One include root per library: <build>/include/<target>/<layer>/<header>, holding links to
# the library's own headers only. A target sees the roots of the libraries it links, so a
# layer can include itself and the layers below it, and an include of a layer above fails
# to compile ("No such file or directory") instead of quietly working.

# tickerdeck_headers(<target> <layer> <header>...): the headers of `target`, included as
# "<layer>/<header>". A header missing from the source tree fails configure.
function(tickerdeck_headers target layer)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})  # headers taken off the list disappear from the root
  file(MAKE_DIRECTORY ${root}/${layer})
  foreach(header IN LISTS ARGN)
    set(path ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${target}: header ${header} is listed but ${path} does not exist")
    endif()
    file(CREATE_LINK ${path} ${root}/${layer}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
