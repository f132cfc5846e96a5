# Tests of a Windows build made on Linux: GoogleTest built from Debian's sources with the
# cross compiler, and every test program run under Wine in a private prefix of the build.
if(NOT WIN32)
  message(FATAL_ERROR "Cross-compiled tests are set up for Windows targets only")
endif()

set(ZEMBRANT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
if(NOT EXISTS ${ZEMBRANT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZEMBRANT_GOOGLETEST_SOURCE}: scripts/setup --windows installs them")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZEMBRANT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# Wine runs the tests: Debian's wine64 package puts its programs in /usr/lib/wine.
find_program(ZEMBRANT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(ZEMBRANT_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZEMBRANT_WINE OR NOT ZEMBRANT_WINESERVER)
  message(WARNING "Wine not found: the Windows tests are built but cannot run (scripts/setup --windows installs it)")
  set(ZEMBRANT_WINE wine64)
  set(ZEMBRANT_WINESERVER wineserver)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBRANT_WINE})
set(ZEMBRANT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# No debugging chatter, no Mono or Gecko installers on the first start.
set(ZEMBRANT_WINE_ENVIRONMENT WINEPREFIX=${ZEMBRANT_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")

# Made once, before any test program runs (see the script).
add_test(NAME wine_prefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh ${ZEMBRANT_WINE} ${ZEMBRANT_WINESERVER})
set_tests_properties(wine_prefix PROPERTIES
  ENVIRONMENT "${ZEMBRANT_WINE_ENVIRONMENT}" FIXTURES_SETUP wine_prefix TIMEOUT 300 LABELS "console;gui")

# Registers one test program as one test. LABEL console runs without a display; gui needs
# one (Xvfb). The gui ones run one at a time: they share Wine's desktop, where a window of
# one would take the activation, and with it the keyboard focus, from another's.
function(zembrant_register_cross_test NAME LABEL)
  add_test(NAME ${NAME} COMMAND ${NAME})
  set_tests_properties(${NAME} PROPERTIES
    ENVIRONMENT "${ZEMBRANT_WINE_ENVIRONMENT}" FIXTURES_REQUIRED wine_prefix LABELS ${LABEL} TIMEOUT 300)
  if(LABEL STREQUAL "gui")
    set_tests_properties(${NAME} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
endfunction()
