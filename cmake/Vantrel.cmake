# Helpers shared by every module, test and tool of the tree.

# Our own code builds warning-free.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The layers of the tree, lowest first. A module may include and link only modules of a lower
# layer; scripts/check_layers.py holds the same table and the build runs it.
#   platform → cdformat, vxd → devices, kvr → drives → emu → frame, shim → audio, iso → layout
#   → ops → opwindow, cli → app

# vantrel_expose(TARGET FOLDER): lets TARGET and whatever links it include FOLDER's headers as
# "FOLDER/header.h". Each folder is published through a directory of its own in the build
# tree that holds only a link to it, so a target sees exactly the modules it links.
function(vantrel_expose target folder)
  set(dir ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()

# vantrel_module(NAME [PUBLIC module...] [PRIVATE module...] [LIBS lib...]): a static library
# vantrel_NAME from every .cpp below the calling folder, which must be named NAME. PUBLIC
# modules are those its headers include, PRIVATE those only its sources include.
function(vantrel_module name)
  cmake_parse_arguments(M "" "" "PUBLIC;PRIVATE;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vantrel_${name} STATIC ${sources})
  vantrel_expose(vantrel_${name} ${name})
  foreach(module ${M_PUBLIC})
    target_link_libraries(vantrel_${name} PUBLIC vantrel_${module})
  endforeach()
  foreach(module ${M_PRIVATE})
    target_link_libraries(vantrel_${name} PRIVATE vantrel_${module})
  endforeach()
  target_link_libraries(vantrel_${name} PUBLIC Threads::Threads ${M_LIBS})
  vantrel_warnings(vantrel_${name})
endfunction()

# vantrel_host_driver(TARGET): the program carries the ATAPI access driver and exports its
# device-control call, which the KVR access library (libkvr.so, built next to the programs)
# looks up at run time.
function(vantrel_host_driver target)
  target_link_libraries(${target} PRIVATE vantrel_vxd)
  target_link_options(${target} PRIVATE -Wl,--undefined=VxdDeviceIoControl
    -Wl,--dynamic-list=${PROJECT_SOURCE_DIR}/vxd/exports.list)
  add_dependencies(${target} kvr)
endfunction()

# vantrel_link(TARGET module...): an executable's modules. Each brings the modules it needs.
# A program that reaches devices also carries the driver below the ASPI transport.
function(vantrel_link target)
  target_link_libraries(${target} PRIVATE ${ARGN} Threads::Threads)
  if(vantrel_devices IN_LIST ARGN OR vantrel_drives IN_LIST ARGN OR vantrel_emu IN_LIST ARGN OR vantrel_ops IN_LIST ARGN)
    vantrel_host_driver(${target})
  endif()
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
  target_link_libraries(${name} PRIVATE vantrel_test_support)
  # A test that opens units gets the drive families registered before it starts.
  if(vantrel_drives IN_LIST T_LIBS)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/drive_families.cpp)
  endif()
  target_compile_definitions(${name} PRIVATE VANTREL_TEST_HOME="${PROJECT_BINARY_DIR}/test-home/${name}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
