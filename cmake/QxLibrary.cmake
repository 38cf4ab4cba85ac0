# Conventions shared by every layer.
#
# Precompiled headers: every library and test program precompiles the standard headers
# that most of its files include (and GoogleTest for the tests), so a clean build does not
# parse them again for each file. Sources still include what they use.
set(QX_PCH_STD <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
               <functional> <map> <memory> <mutex> <string> <string_view> <thread> <vector>)
function(qx_precompile target)
  if(QX_PCH)
    target_precompile_headers(${target} PRIVATE ${QX_PCH_STD} ${ARGN})
  endif()
endfunction()
#
# qx_layer(<name> DEPENDS <lower layers...> [LIBS <external libs...>])
#   One static library per subsystem, built from every .cpp under src/<name>/.
#   A layer links only the layers below it; the include root is src/, so code
#   includes "classlib/stream/variant.h", "transport/datagram.h" and so on.
function(qx_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(deps)
  foreach(d ${L_DEPENDS})
    list(APPEND deps qx_${d})
  endforeach()
  if(srcs)
    add_library(qx_${name} STATIC ${srcs})
    target_include_directories(qx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    qx_precompile(qx_${name})
    target_link_libraries(qx_${name} PUBLIC ${deps} ${L_LIBS} Threads::Threads)
  else()
    add_library(qx_${name} INTERFACE)
    target_include_directories(qx_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qx_${name} INTERFACE ${deps} ${L_LIBS} Threads::Threads)
  endif()
endfunction()

# qx_tests(<layer>)
#   tests/<layer>/**/*_test.cpp  -> one GoogleTest executable test_<layer> (subfolders included)
#   tests/<layer>/*_mt_test.cpp  -> test_<layer>_mt, labelled "tsan" (also run under ThreadSanitizer);
#                                   the target qx_tsan_tests builds all of them
#   tests/<layer>/*_peer.cpp     -> one executable per file: helper processes and stand-in peers
#   tests/support/<layer>/*.cpp  -> qx_testsupport_<layer>: stand-in peers and fakes of that layer,
#                                   linked into the tests of that layer and of every layer above
#   tests/support/*.h            -> header-only helpers for every layer (qx_testsupport)
# Tests find helper executables in QX_TEST_BIN_DIR and fixtures in QX_TEST_DATA_DIR.
function(qx_tests layer)
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE mt_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  file(GLOB_RECURSE peers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_peer.cpp)
  set(st_tests ${all_tests})
  if(mt_tests)
    list(REMOVE_ITEM st_tests ${mt_tests})
  endif()
  file(GLOB support_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/${layer}/*.cpp)
  get_property(support_libs GLOBAL PROPERTY QX_TEST_SUPPORT_LIBS)
  if(support_srcs)
    add_library(qx_testsupport_${layer} STATIC ${support_srcs})
    target_link_libraries(qx_testsupport_${layer} PUBLIC qx_${layer} ${support_libs} qx_testsupport)
    list(APPEND support_libs qx_testsupport_${layer})
    set_property(GLOBAL APPEND PROPERTY QX_TEST_SUPPORT_LIBS qx_testsupport_${layer})
  endif()
  set(common_defs QX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                  QX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                  QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(p ${peers})
    get_filename_component(pname ${p} NAME_WE)
    add_executable(${pname} ${p})
    target_link_libraries(${pname} PRIVATE qx_${layer} ${support_libs} qx_testsupport)
    target_compile_definitions(${pname} PRIVATE ${common_defs})
  endforeach()
  foreach(kind st mt)
    if(kind STREQUAL "st")
      set(files ${st_tests})
      set(exe test_${layer})
    else()
      set(files ${mt_tests})
      set(exe test_${layer}_mt)
    endif()
    if(files)
      add_executable(${exe} ${files})
      target_link_libraries(${exe} PRIVATE qx_${layer} ${support_libs} qx_testsupport GTest::gmock GTest::gtest GTest::gtest_main)
      target_compile_definitions(${exe} PRIVATE ${common_defs})
      qx_precompile(${exe} <gmock/gmock.h> <gtest/gtest.h>)
      if(QX_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # With the standard headers precompiled, g++ 12 no longer keeps its middle-end
        # warnings about the library's own inlined std::string copies to the library's
        # headers, and reports them (falsely) in the tests that copy strings.
        target_compile_options(${exe} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                              -Wno-stringop-overread -Wno-restrict)
      endif()
      foreach(p ${peers})
        get_filename_component(pname ${p} NAME_WE)
        add_dependencies(${exe} ${pname})
      endforeach()
      if(kind STREQUAL "mt")
        add_dependencies(qx_tsan_tests ${exe})
        gtest_discover_tests(${exe} PROPERTIES LABELS tsan DISCOVERY_TIMEOUT 60)
      else()
        gtest_discover_tests(${exe} PROPERTIES LABELS ${layer} DISCOVERY_TIMEOUT 60)
      endif()
    endif()
  endforeach()
endfunction()
