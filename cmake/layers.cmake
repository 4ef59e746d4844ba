# The layers of the program, each a library whose include path holds only
# its own headers and the public headers of the layers below it, so that
# the compiler refuses an include that goes upward.  Includes stay written
# from the source root ("platform/xtk.h"): each layer's headers are staged
# as symbolic links under build/layers/<layer>/ (public) and
# build/layers/<layer>-private/, with the root-relative path kept, and the
# source root itself is on no include path.
#
# Every file of a layer is listed once in its revstore_layer call; the
# list is also written to build/layers/manifest.txt, against which the
# layers.include_graph test checks every include.

set(REVSTORE_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)
set(REVSTORE_LAYER_MANIFEST ${REVSTORE_LAYERS_DIR}/manifest.txt)
file(MAKE_DIRECTORY ${REVSTORE_LAYERS_DIR})
file(WRITE ${REVSTORE_LAYER_MANIFEST} "")

# Links each header under dir by its path from the source root; the
# directory is made afresh, so that a header taken off a list is gone.
function(revstore_stage_headers dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(header ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "listed header ${header} does not exist")
    endif()
    get_filename_component(parent ${dir}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${dir}/${header} SYMBOLIC)
  endforeach()
endfunction()

# Records files of a layer (kind: source, public or private) in the
# manifest and in rs_<layer>'s REVSTORE_FILES, which the catalogue reads.
function(revstore_manifest layer kind)
  foreach(path ${ARGN})
    file(APPEND ${REVSTORE_LAYER_MANIFEST} "${layer} ${kind} ${path}\n")
  endforeach()
  set_property(TARGET rs_${layer} APPEND PROPERTY REVSTORE_FILES ${ARGN})
endfunction()

# revstore_layer(<name> [ON <layers directly below>] [SOURCES <files>]
#                [PUBLIC <headers>] [PRIVATE <headers>])
#
# Makes rs_<name>, a static library of SOURCES, and rs_<name>_headers, the
# include path that the layers above get: PUBLIC and what the layers ON
# give.  PRIVATE headers are for the library itself; revstore_private()
# lends them to a test.  Paths are from the source root.  Libraries to
# link are named separately: using a layer's headers need not mean linking
# its code (the report reads the toolkit through xtk.h and leaves the X.509
# half to the program or a test's double).
function(revstore_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ON;SOURCES;PUBLIC;PRIVATE")
  set(public_dir ${REVSTORE_LAYERS_DIR}/${name})
  set(private_dir ${REVSTORE_LAYERS_DIR}/${name}-private)
  revstore_stage_headers(${public_dir} ${arg_PUBLIC})
  revstore_stage_headers(${private_dir} ${arg_PRIVATE})

  add_library(rs_${name}_headers INTERFACE)
  if(arg_PUBLIC)
    target_include_directories(rs_${name}_headers INTERFACE ${public_dir})
  endif()
  foreach(lower ${arg_ON})
    target_link_libraries(rs_${name}_headers INTERFACE rs_${lower}_headers)
  endforeach()

  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_library(rs_${name} STATIC ${sources})
  target_link_libraries(rs_${name} PUBLIC rs_${name}_headers)
  set_property(TARGET rs_${name} PROPERTY REVSTORE_PRIVATE_DIRS "")
  if(arg_PRIVATE)
    target_include_directories(rs_${name} PRIVATE ${private_dir})
    set_property(TARGET rs_${name} PROPERTY REVSTORE_PRIVATE_DIRS ${private_dir})
  endif()

  revstore_manifest(${name} source ${arg_SOURCES})
  revstore_manifest(${name} public ${arg_PUBLIC})
  revstore_manifest(${name} private ${arg_PRIVATE})
endfunction()

# Lets target include the private headers of the layers named (its own
# tests, a fuzz target), with those that the layer's own private headers
# rely on.
function(revstore_private target)
  foreach(layer ${ARGN})
    get_target_property(dirs rs_${layer} REVSTORE_PRIVATE_DIRS)
    if(dirs)
      target_include_directories(${target} PRIVATE ${dirs})
    endif()
  endforeach()
endfunction()

# Lets the layer `reader` include the private headers of `owner` as well.
function(revstore_share_private owner reader)
  get_target_property(dirs rs_${owner} REVSTORE_PRIVATE_DIRS)
  target_include_directories(rs_${reader} PRIVATE ${dirs})
  set_property(TARGET rs_${reader} APPEND PROPERTY REVSTORE_PRIVATE_DIRS ${dirs})
  file(APPEND ${REVSTORE_LAYER_MANIFEST} "${owner} shares ${reader}\n")
endfunction()

# A tree other than the product's (tests/, fuzz/), put on an include path
# whole: build/layers/tree-<dir>/<dir> links to the source directory.
function(revstore_tree_include target dir)
  set(root ${REVSTORE_LAYERS_DIR}/tree-${dir})
  if(NOT EXISTS ${root}/${dir})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
