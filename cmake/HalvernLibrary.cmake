# halvern_library(NAME <target> FOLDER <folder> SOURCES <file>...
#                 [DEPENDS <target>...] [PRIVATE_DEPENDS <target>...])
#
# One static library per folder of the source tree. Sources are listed by
# name, so a file that is not listed is not built, and a new file is added
# on purpose.
#
# Every header is included with its folder ("foundation/HalvernText.h").
# A library does not put the source root on the include path, which would
# make every folder's headers visible to every other. Instead each library
# gets an include root of its own in the build tree that holds only a link
# to its folder; linking a library adds its root. A folder that includes a
# header of a library it does not declare therefore fails to compile.
#
# DEPENDS are libraries whose headers this library's headers include
# (PUBLIC); PRIVATE_DEPENDS are needed by its sources only.
function(halvern_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(halvern_library)
  cmake_parse_arguments(ARG "" "NAME;FOLDER" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/)
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  halvern_include_root(${ARG_NAME} ${ARG_FOLDER})
  target_compile_options(${ARG_NAME} PRIVATE ${HALVERN_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()
