# Helpers shared by every module, test and tool of the tree.

# Our own code builds warning-free.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vantrel_module(NAME [LIBS ...]): a static library vantrel_NAME from every .cpp below the
# calling folder. Modules do not link each other; executables link the modules they need
# through vantrel_link, which resolves the cross references in one group.
function(vantrel_module name)
  cmake_parse_arguments(M "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(vantrel_${name} STATIC ${sources})
  target_include_directories(vantrel_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vantrel_${name} PUBLIC Threads::Threads ${M_LIBS})
  vantrel_warnings(vantrel_${name})
  set_property(GLOBAL APPEND PROPERTY VANTREL_MODULES vantrel_${name})
endfunction()

# vantrel_link(TARGET module...): links the named modules (vantrel_xxx targets) as one
# group so that their order does not matter.
function(vantrel_link target)
  set(libs "")
  foreach(lib ${ARGN})
    if(TARGET ${lib})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  if(libs)
    target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${libs}>")
    foreach(lib ${libs})
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE Threads::Threads)
endfunction()

# vantrel_test(NAME SOURCES ... LIBS ... [CLI]): a GoogleTest program registered with CTest.
# Tests see VANTREL_SOURCE_DIR, VANTREL_BINARY_DIR and, with CLI, the path of vantrel-cli.
function(vantrel_test name)
  cmake_parse_arguments(T "CLI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  # While a test is being written its sources may not exist yet; outside CI that only skips it.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      if(DEFINED ENV{CI})
        message(FATAL_ERROR "test ${name}: missing source ${src}")
      endif()
      message(WARNING "test ${name} skipped: missing source ${src}")
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  vantrel_warnings(${name})
  vantrel_link(${name} ${T_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_CLI)
    add_dependencies(${name} vantrel-cli)
    target_compile_definitions(${name} PRIVATE VANTREL_CLI="$<TARGET_FILE:vantrel-cli>")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Every test runs with its own configuration folders, never the user's. They are set by the
  # program itself (not as ctest properties, whose lists the discovery step splits), so that
  # a test started by hand is as isolated as one started by ctest.
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_environment.cpp)
  target_compile_definitions(${name} PRIVATE VANTREL_TEST_HOME="${PROJECT_BINARY_DIR}/test-home/${name}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
