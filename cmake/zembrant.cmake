# Helpers shared by the project's CMake files.

# One static library per source folder (a module). Headers are included by their path
# below the root of the tree the module lives in (ZEMBRANT_SRC_ROOT), as "svg/raster.h",
# but that root is on no include path: each module gets a root of its own in the build
# tree, holding links to the headers directly in its folder only (a subfolder is a
# module of its own). A module thus sees its own headers and those of the modules it
# links, and a header of a module it does not link fails to compile.
#   zembrant_module(<target>
#     SOURCES a.cpp b.cpp      built everywhere
#     POSIX   c_posix.cpp      built on Linux only
#     WIN32   c_win32.cpp      built on Windows only
#     PUBLIC  <targets>        modules and libraries its headers expose
#     PRIVATE <targets>)       libraries only its .cpp files use
# A module without sources becomes an INTERFACE library (headers only).
function(zembrant_module NAME)
  cmake_parse_arguments(M "" "" "SOURCES;POSIX;WIN32;PUBLIC;PRIVATE" ${ARGN})
  set(srcs ${M_SOURCES})
  if(WIN32)
    list(APPEND srcs ${M_WIN32})
  else()
    list(APPEND srcs ${M_POSIX})
  endif()
  zembrant_module_headers(${NAME} root)
  if(srcs)
    add_library(${NAME} STATIC ${srcs})
    target_include_directories(${NAME} PUBLIC ${root})
    target_compile_options(${NAME} PRIVATE ${ZEMBRANT_WARNINGS})
    target_link_libraries(${NAME} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${root})
    target_link_libraries(${NAME} INTERFACE ${M_PUBLIC})
  endif()
endfunction()

# Makes the module's include root and sets OUT to it. A new or removed header is
# picked up at the next build (the glob is checked then).
function(zembrant_module_headers NAME OUT)
  file(RELATIVE_PATH folder ${ZEMBRANT_SRC_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/module_headers/${NAME})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    # A copy where the file system has no symbolic links; it is refreshed at the next configure.
    file(CREATE_LINK ${header} ${root}/${folder}/${name} COPY_ON_ERROR SYMBOLIC)
  endforeach()
  set(${OUT} ${root} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per test folder: every *.cpp in DIR itself, less those of the
# other system (a file ending in _posix.cpp is built on Linux only, one ending in
# _win32.cpp on Windows only). A folder below it mirrors a module of its own and is
# registered on its own. The word GUI among the targets marks a test that needs a display.
function(zembrant_add_test_folder NAME DIR)
  file(GLOB sources CONFIGURE_DEPENDS ${DIR}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  zembrant_add_test(${NAME} SOURCES ${sources} LIBS ${ARGN})
endfunction()

# One GoogleTest executable from the files given.
#   zembrant_add_test(<name> SOURCES a.cpp ... LIBS <targets> [GUI])
# A cross-compiled test runs under Wine as one test; GUI ones need a display.
function(zembrant_add_test NAME)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${T_SOURCES})
  target_compile_options(${NAME} PRIVATE ${ZEMBRANT_WARNINGS})
  target_link_libraries(${NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${NAME} PRIVATE ZEMBRANT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  if(CMAKE_CROSSCOMPILING)
    if(T_GUI)
      zembrant_register_cross_test(${NAME} gui)
    else()
      zembrant_register_cross_test(${NAME} console)
    endif()
  else()
    gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
