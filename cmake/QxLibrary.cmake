# Conventions shared by every layer.
#
# Precompiled headers: the standard headers that most files include (and GoogleTest or
# Google Benchmark where used) are precompiled once per build and kind of target, and
# reused by every target of that kind: qx_precompile(<target> lib|test|bench). No target
# parses them again and none builds a copy of its own. Reuse needs the same compile flags,
# so each holder carries the flags of its users. Sources still include what they use.
set(QX_PCH_STD <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
               <functional> <map> <memory> <mutex> <string> <string_view> <thread> <vector>)
set(QX_PCH_STUB ${CMAKE_CURRENT_LIST_DIR}/pch_stub.cpp)
# The class library's and the transport's core headers, which nearly every unit includes,
# are precompiled with them (QX_PCH_PROJECT). A build without them (the ThreadSanitizer
# stage's) still finds a source that uses such a header without including it.
option(QX_PCH_PROJECT "Precompile the class library's and transport's core headers too" ON)
set(QX_PCH_PROJECT_HEADERS)
if(QX_PCH_PROJECT)
  foreach(h classlib/base/ansi_text.h classlib/base/exception.h classlib/base/guid.h
            classlib/base/interface.h classlib/stream/variant.h classlib/stream/variant_stream.h
            classlib/stream/dual_stream.h classlib/stream/file_streams.h
            classlib/object/interfaced_object.h classlib/object/list_of_values.h
            classlib/object/params_collection.h classlib/object/string_list.h
            classlib/runtime/zb_exceptions.h classlib/runtime/thread_manager.h
            classlib/runtime/main_thread_queue.h classlib/component/component.h
            classlib/component/persistent.h classlib/dataset/record.h transport/datagram.h
            transport/session.h transport/datagram_dispatcher.h)
    list(APPEND QX_PCH_PROJECT_HEADERS "\"${h}\"")
  endforeach()
  list(APPEND QX_PCH_STD ${QX_PCH_PROJECT_HEADERS})
endif()
# The compile definitions of every test program (identical, so they can share one header).
# They name nothing of the build folder or kind: test code finds its build's programs and
# sanitizer at run time (tests/support/test_build.h), so its objects can be shared.
set(QX_TEST_DEFINITIONS QX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# g++ 12 with precompiled standard headers no longer keeps its middle-end warnings about
# the library's own inlined std::string copies to the library's headers, and reports them
# (falsely) in tests that copy strings.
set(QX_TEST_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QX_TEST_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
endif()
# Test code (test programs, their support libraries and helper processes) may be compiled
# with flags of its own after the build type's, such as -O0: the libraries under test keep
# the build type's optimisation, while optimising GoogleTest's expanded assertions and the
# tests' own set-up code would double their compile time for no gain in what is tested.
set(QX_TEST_CXX_FLAGS "" CACHE STRING "Compile flags of test code, after the build type's")
separate_arguments(qx_test_flags UNIX_COMMAND "${QX_TEST_CXX_FLAGS}")
list(APPEND QX_TEST_OPTIONS ${qx_test_flags})
# QX_TEST_OBJECTS: the build folder of another build of these sources (CI: the normal
# build's, for the sanitizer build). Test code is then not compiled again: each test
# program, support library and helper process links that build's object of the same target.
# Test code is compiled with flags of its own anyway (QX_TEST_CXX_FLAGS, and no sanitizer's
# instrumentation), so the other build's objects are the ones this build would compile;
# both builds must compile each target as one unit (QX_UNITY with QX_UNITY_BATCH 0).
set(QX_TEST_OBJECTS "" CACHE PATH "Build folder whose compiled test code this build links")
if(QX_TEST_OBJECTS AND (NOT QX_UNITY OR NOT QX_UNITY_BATCH EQUAL 0))
  message(FATAL_ERROR "QX_TEST_OBJECTS needs QX_UNITY=ON and QX_UNITY_BATCH=0")
endif()
# QX_TEST_CXX_COMPILER: another compiler for test code than the build's own (CI's
# ThreadSanitizer stage: g++ builds the product and links every program, clang compiles the
# test code, instrumented the same way, in less than half of g++'s time). Test targets and
# their precompiled header then compile through cmake/compile_with.sh; the libraries, the
# product's programs and every link keep the build's compiler. Such a build uses no
# compiler cache for test code.
set(QX_TEST_CXX_COMPILER "" CACHE STRING "Compiler of test code, when not the build's own")
if(QX_TEST_CXX_COMPILER)
  find_program(QX_TEST_CXX_COMPILER_PATH NAMES ${QX_TEST_CXX_COMPILER} REQUIRED)
endif()
function(qx_test_compiler target)
  if(QX_TEST_CXX_COMPILER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${PROJECT_SOURCE_DIR}/cmake/compile_with.sh ${QX_TEST_CXX_COMPILER_PATH})
  endif()
endfunction()
# qx_test_code(<target> <sources...>): adds the test code of <target>: its sources, or with
# QX_TEST_OBJECTS the other build's object of that target. Returns in qx_test_code_shared
# whether the object was taken (then the target compiles nothing).
macro(qx_test_code target)
  qx_test_compiler(${target})
  if(QX_TEST_OBJECTS)
    file(RELATIVE_PATH qx_test_code_rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(qx_test_code_obj "${QX_TEST_OBJECTS}/${qx_test_code_rel}/CMakeFiles/${target}.dir/Unity/unity_0_cxx.cxx.o")
    set_source_files_properties(${qx_test_code_obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${qx_test_code_obj})
    set(qx_test_code_shared TRUE)
  else()
    target_sources(${target} PRIVATE ${ARGN})
    set(qx_test_code_shared FALSE)
  endif()
endmacro()
# qx_test_executable(<name> <pch kind> <sources...>): a test program or helper process: its
# test code (qx_test_code), the test programs' compile definitions, options and link
# options, and the precompiled header of <pch kind> when it compiles code of its own.
function(qx_test_executable name kind)
  add_executable(${name})
  qx_test_code(${name} ${ARGN})
  target_compile_definitions(${name} PRIVATE ${QX_TEST_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${QX_TEST_OPTIONS})
  target_link_options(${name} PRIVATE ${QX_TEST_LINK_OPTIONS})
  if(NOT qx_test_code_shared)
    qx_precompile(${name} ${kind})
  endif()
endfunction()

# ctest runs each test program once, as one test; QX_TEST_PER_CASE makes every test case a
# ctest test of its own instead (each program is then started once to list its cases, and
# once per case: under AddressSanitizer that start costs more than most cases themselves).
option(QX_TEST_PER_CASE "One ctest test per GoogleTest case instead of per program" OFF)
# Test programs and helper processes are linked as fixed-address executables: a
# position-independent program of this size spends most of its start in the dynamic
# loader's relocations (under AddressSanitizer 0.38 s of CPU against 0.16 s), and tests
# start programs often. The product's own programs keep the system's default.
# ThreadSanitizer's run-time wants position-independent programs.
set(QX_TEST_LINK_OPTIONS)
if(NOT QX_TSAN)
  set(QX_TEST_LINK_OPTIONS -no-pie)
endif()

# Qt's headers cost more to parse than any others: the Qt layers and their tests get kinds
# of their own, so that no other target sees them.
set(QX_PCH_QT <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtGui/QKeyEvent> <QtGui/QPainter>
              <QtWidgets/QApplication> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QLineEdit>
              <QtWidgets/QPushButton> <QtWidgets/QWidget>)
set(QX_QT_LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport)

# qx_precompile(<target> <kind>): <target> reuses the precompiled header of its kind:
#   lib    the standard headers, with the libraries' options;
#   test   the standard headers, GoogleTest and GoogleMock, with the test programs' options;
#   qt     lib and the common Qt headers (a Qt layer links QX_QT_LIBS);
#   qttest test, the common Qt headers and QTest (a Qt test program also links Qt6::Test);
#   bench the standard headers, Google Benchmark and GoogleTest.
function(qx_precompile target kind)
  if(NOT QX_PCH)
    return()
  endif()
  set(holder qx_pch_${kind})
  if(kind STREQUAL "qttest")
    # Qt's test library defines each program's build folder (QT_TESTCASE_BUILDDIR), so its
    # header is precompiled once per test folder.
    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    string(MAKE_C_IDENTIFIER "${folder}" folder)
    set(holder qx_pch_qttest_${folder})
  endif()
  if(NOT TARGET ${holder})
    add_library(${holder} OBJECT ${QX_PCH_STUB})
    set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(${holder} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    if(kind STREQUAL "lib")
      target_precompile_headers(${holder} PRIVATE ${QX_PCH_STD})
      target_compile_options(${holder} PRIVATE ${QX_LIBRARY_OPTIONS})
    elseif(kind STREQUAL "test")
      qx_test_compiler(${holder})
      target_precompile_headers(${holder} PRIVATE ${QX_PCH_STD} <gmock/gmock.h> <gtest/gtest.h>)
      target_link_libraries(${holder} PRIVATE GTest::gmock GTest::gtest)
      target_compile_definitions(${holder} PRIVATE ${QX_TEST_DEFINITIONS})
      target_compile_options(${holder} PRIVATE ${QX_TEST_OPTIONS})
    elseif(kind STREQUAL "qt")
      target_precompile_headers(${holder} PRIVATE ${QX_PCH_STD} ${QX_PCH_QT})
      target_link_libraries(${holder} PRIVATE ${QX_QT_LIBS})
      target_compile_options(${holder} PRIVATE ${QX_LIBRARY_OPTIONS})
    elseif(kind STREQUAL "qttest")
      qx_test_compiler(${holder})
      target_precompile_headers(${holder} PRIVATE ${QX_PCH_STD} <gmock/gmock.h> <gtest/gtest.h>
                                ${QX_PCH_QT} <QtTest/QTest>)
      target_link_libraries(${holder} PRIVATE GTest::gmock GTest::gtest ${QX_QT_LIBS} Qt6::Test)
      target_compile_definitions(${holder} PRIVATE ${QX_TEST_DEFINITIONS})
      target_compile_options(${holder} PRIVATE ${QX_TEST_OPTIONS})
    elseif(kind STREQUAL "bench")
      target_precompile_headers(${holder} PRIVATE ${QX_PCH_STD} <benchmark/benchmark.h> <gtest/gtest.h>)
      target_link_libraries(${holder} PRIVATE benchmark::benchmark GTest::gtest)
    else()
      message(FATAL_ERROR "qx_precompile: unknown kind ${kind}")
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
#
# qx_layer(<name> DEPENDS <lower layers...> [LIBS <external libs...>] [PCH <kind>] [EXCLUDE <subfolder>])
#   One static library per subsystem, built from every .cpp under its folder (but the
#   subfolder EXCLUDE, a layer of its own).
#   A layer links only the layers below it; the include root is src/, so code
#   includes "classlib/stream/variant.h", "transport/datagram.h" and so on.
function(qx_layer name)
  cmake_parse_arguments(L "" "PCH;EXCLUDE" "DEPENDS;LIBS" ${ARGN})
  if(NOT L_PCH)
    set(L_PCH lib)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${L_EXCLUDE}/")
  endif()
  set(deps)
  foreach(d ${L_DEPENDS})
    list(APPEND deps qx_${d})
  endforeach()
  if(srcs)
    add_library(qx_${name} STATIC ${srcs})
    target_include_directories(qx_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(qx_${name} PRIVATE ${QX_LIBRARY_OPTIONS})
    qx_precompile(qx_${name} ${L_PCH})
    target_link_libraries(qx_${name} PUBLIC ${deps} ${L_LIBS} Threads::Threads)
  else()
    add_library(qx_${name} INTERFACE)
    target_include_directories(qx_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qx_${name} INTERFACE ${deps} ${L_LIBS} Threads::Threads)
  endif()
endfunction()

# qx_pack_relative_relocations(<program>): the program's relative relocations (one for each
# pointer in its data: vtables, type information, tables of functions), which the dynamic
# loader applies one by one at every start, packed into a bitmap (DT_RELR) where linker and
# C library support it: a one-shot program then starts in a fraction of the time. The
# linker's own switch (-z pack-relative-relocs) also marks the program as needing a C
# library that reads the packed form; where the linker knows only --pack-dyn-relocs=relr,
# cmake/relr_dependency.c adds that mark (glibc's version GLIBC_ABI_DT_RELR), without which
# glibc refuses the program. Both are tried by linking and running a test program; with
# neither, the program keeps the plain form.
function(qx_pack_relative_relocations target)
  if(NOT DEFINED QX_RELR_MODE)
    include(CheckCSourceRuns)
    set(mode "")
    set(probe "static const char* t[] = {\"a\", \"b\"};\nint main(int c, char** v) { (void)v; return t[c % 2][0] == 'b' ? 0 : 1; }\n")
    set(CMAKE_REQUIRED_QUIET ON)
    # The programs' own link options (the linker they use) first; an unknown -z switch is
    # only a warning to the linkers.
    get_property(link_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY LINK_OPTIONS)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${link_options} -Wl,--fatal-warnings -Wl,-z,pack-relative-relocs)
    check_c_source_runs("${probe}" QX_RELR_LINKER_MARK)
    if(QX_RELR_LINKER_MARK)
      set(mode linker)
    else()
      file(READ ${PROJECT_SOURCE_DIR}/cmake/relr_dependency.c mark)
      set(CMAKE_REQUIRED_LINK_OPTIONS ${link_options} -Wl,--pack-dyn-relocs=relr)
      check_c_source_runs("${mark}\n${probe}" QX_RELR_SOURCE_MARK)
      if(QX_RELR_SOURCE_MARK)
        set(mode source)
      endif()
    endif()
    set(QX_RELR_MODE "${mode}" CACHE INTERNAL "How programs get packed relative relocations")
  endif()
  if(QX_RELR_MODE STREQUAL "linker")
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  elseif(QX_RELR_MODE STREQUAL "source")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/relr_dependency.c)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/relr_dependency.c TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_link_options(${target} PRIVATE -Wl,--pack-dyn-relocs=relr)
  endif()
endfunction()

# Every test ends in bounded time: each test program (each shard) has a ctest TIMEOUT of its
# own, which wins over the --timeout default that scripts/test.sh gives ctest. The bound is
# fitted to the program's normal run: about five times its time on two cores (the test
# command runs two programs per core), and QX_TEST_TIMEOUT (30 s) at least. The sanitizer
# builds run the same programs slower and multiply the bound: the single-threaded programs
# compute (under AddressSanitizer, at -O0, the payroll tests ran 10-18 times as long), the
# threaded ones mostly wait on sockets, peers and time-outs (1.3-5 times as long under
# either sanitizer; the payroll's, which computes, up to 13). docs/ARCHITECTURE.md
# ("Tests and CI") gives the rule; the test command's ctest output gives the programs' times.
set(QX_TEST_TIMEOUT 30)
set(QX_TEST_TIMEOUT_FACTOR 1)
set(QX_TEST_MT_TIMEOUT_FACTOR 1)
if(QX_SANITIZE OR QX_TSAN)
  set(QX_TEST_TIMEOUT_FACTOR 10)
  set(QX_TEST_MT_TIMEOUT_FACTOR 4)
endif()
# qx_test_timeout(<test> <seconds> [MT]): the test's bound, <seconds> in the normal build;
# MT: a threaded program's.
function(qx_test_timeout test seconds)
  set(factor ${QX_TEST_TIMEOUT_FACTOR})
  if(ARGN STREQUAL "MT")
    set(factor ${QX_TEST_MT_TIMEOUT_FACTOR})
  endif()
  math(EXPR bound "${seconds} * ${factor}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${bound})
endfunction()

# qx_tests(<layer> [SHARDS n] [MT_SHARDS n] [TIMEOUT s] [MT_TIMEOUT s] [MT_PEERS peers...])
#   tests/<layer>/**/*_test.cpp  -> one GoogleTest executable test_<layer> (subfolders included)
#   tests/<layer>/*_mt_test.cpp  -> test_<layer>_mt, labelled "tsan" (also run under ThreadSanitizer);
#                                   test_<layer> is labelled <layer>
#                                   the target qx_tsan_tests builds all of them
#   tests/<layer>/*_peer.cpp     -> one executable per file: helper processes and stand-in peers
#   tests/support/<layer>/*.cpp  -> qx_testsupport_<layer>: stand-in peers and fakes of that layer,
#                                   linked into the tests of that layer and of every layer above
#   tests/support/*.h            -> header-only helpers for every layer (qx_testsupport)
# Tests find helper executables beside themselves (tests/support/test_build.h) and their
# sources under QX_SOURCE_DIR.
function(qx_tests layer)
  # SHARDS n / MT_SHARDS n: ctest runs the program as n tests, each running every n-th case
  # (GoogleTest's sharding), so that one long program does not hold up its stage.
  # PCH <kind>: the precompiled header (test by default); LIBS: more libraries for the test
  # programs, the support library and the peers.
  # SUPPORT <layers>: link only those layers' support libraries (default: every lower one).
  # EXCLUDE <subfolder>: its tests belong to a layer of their own. SUPPORT_DIR <folder>: the
  # layer's support sources, when not tests/support/<layer>.
  # MT_PEERS <peers>: the helper processes the threaded tests start (they depend on those
  # only, so the ThreadSanitizer stage builds no other; test_<layer> depends on all).
  # TIMEOUT s / MT_TIMEOUT s: the bound of test_<layer> / test_<layer>_mt (of each shard) in
  # seconds, when its normal run needs more than QX_TEST_TIMEOUT (see qx_test_timeout).
  cmake_parse_arguments(T "" "SHARDS;MT_SHARDS;TIMEOUT;MT_TIMEOUT;PCH;EXCLUDE;SUPPORT_DIR" "LIBS;SUPPORT;MT_PEERS" ${ARGN})
  if(NOT T_PCH)
    set(T_PCH test)
  endif()
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB_RECURSE mt_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mt_test.cpp)
  file(GLOB_RECURSE peers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_peer.cpp)
  if(T_EXCLUDE)
    foreach(v all_tests mt_tests peers)
      list(FILTER ${v} EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${T_EXCLUDE}/")
    endforeach()
  endif()
  if(NOT T_SUPPORT_DIR)
    set(T_SUPPORT_DIR ${PROJECT_SOURCE_DIR}/tests/support/${layer})
  endif()
  set(st_tests ${all_tests})
  if(mt_tests)
    list(REMOVE_ITEM st_tests ${mt_tests})
  endif()
  file(GLOB support_srcs CONFIGURE_DEPENDS ${T_SUPPORT_DIR}/*.cpp)
  get_property(support_libs GLOBAL PROPERTY QX_TEST_SUPPORT_LIBS)
  if(T_SUPPORT)
    set(support_libs)
    foreach(l ${T_SUPPORT})
      list(APPEND support_libs qx_testsupport_${l})
    endforeach()
  endif()
  if(support_srcs)
    add_library(qx_testsupport_${layer} STATIC)
    qx_test_code(qx_testsupport_${layer} ${support_srcs})
    target_link_libraries(qx_testsupport_${layer} PUBLIC qx_${layer} ${support_libs} qx_testsupport ${T_LIBS})
    target_compile_definitions(qx_testsupport_${layer} PRIVATE ${QX_TEST_DEFINITIONS})
    target_compile_options(qx_testsupport_${layer} PRIVATE ${QX_TEST_OPTIONS})
    if(NOT qx_test_code_shared)
      qx_precompile(qx_testsupport_${layer} ${T_PCH})
    endif()
    list(APPEND support_libs qx_testsupport_${layer})
    set_property(GLOBAL APPEND PROPERTY QX_TEST_SUPPORT_LIBS qx_testsupport_${layer})
  endif()
  foreach(p ${peers})
    get_filename_component(pname ${p} NAME_WE)
    qx_test_executable(${pname} ${T_PCH} ${p})
    target_link_libraries(${pname} PRIVATE qx_${layer} ${support_libs} qx_testsupport ${T_LIBS})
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
      qx_test_executable(${exe} ${T_PCH} ${files})
      target_link_libraries(${exe} PRIVATE qx_${layer} ${support_libs} qx_testsupport ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
      set(exe_peers)
      foreach(p ${peers})
        get_filename_component(pname ${p} NAME_WE)
        list(APPEND exe_peers ${pname})
      endforeach()
      if(kind STREQUAL "mt")
        foreach(pname ${T_MT_PEERS})
          if(NOT pname IN_LIST exe_peers)
            message(FATAL_ERROR "qx_tests(${layer}): MT_PEERS names ${pname}, which is no peer of tests/${layer}")
          endif()
        endforeach()
        set(exe_peers ${T_MT_PEERS})
      endif()
      foreach(pname ${exe_peers})
        add_dependencies(${exe} ${pname})
      endforeach()
      set(label ${layer})
      set(timeout ${QX_TEST_TIMEOUT})
      set(factor ${QX_TEST_TIMEOUT_FACTOR})
      set(timeout_kind)
      if(kind STREQUAL "st" AND T_TIMEOUT)
        set(timeout ${T_TIMEOUT})
      endif()
      if(kind STREQUAL "mt")
        add_dependencies(qx_tsan_tests ${exe})
        set(label tsan)
        set(factor ${QX_TEST_MT_TIMEOUT_FACTOR})
        set(timeout_kind MT)
        if(T_MT_TIMEOUT)
          set(timeout ${T_MT_TIMEOUT})
        endif()
      endif()
      if(QX_TEST_PER_CASE)
        # A case is bounded as its whole program is.
        math(EXPR timeout "${timeout} * ${factor}")
        gtest_discover_tests(${exe} PROPERTIES LABELS ${label} TIMEOUT ${timeout} DISCOVERY_TIMEOUT 60)
      else()
        # The threaded programs run longest (loopback sessions, time-outs): they start first.
        set(cost 1)
        if(kind STREQUAL "mt")
          set(cost 10)
        endif()
        set(shards 1)
        if(kind STREQUAL "st" AND T_SHARDS)
          set(shards ${T_SHARDS})
        elseif(kind STREQUAL "mt" AND T_MT_SHARDS)
          set(shards ${T_MT_SHARDS})
        endif()
        if(shards GREATER 1)
          # Sharded programs are the longest of all (sharding is for them): they start
          # before every other, so that none of them is left running alone at the end.
          math(EXPR last "${shards} - 1")
          foreach(i RANGE ${last})
            math(EXPR n "${i} + 1")
            add_test(NAME ${exe}_${n}of${shards} COMMAND ${exe})
            set_tests_properties(${exe}_${n}of${shards} PROPERTIES LABELS ${label} COST 20
              ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
            qx_test_timeout(${exe}_${n}of${shards} ${timeout} ${timeout_kind})
          endforeach()
        else()
          add_test(NAME ${exe} COMMAND ${exe})
          set_tests_properties(${exe} PROPERTIES LABELS ${label} COST ${cost})
          qx_test_timeout(${exe} ${timeout} ${timeout_kind})
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# qx_function_order(<program> <file>): the functions named in <file> (one symbol a line, as
# written by tools/monitor_function_order.sh) placed first and side by side in the program's
# code, in that order, where the linker can (lld's --symbol-ordering-file; the functions of
# the libraries compiled with a section each). A short run then touches a few dozen pages of
# code instead of a few hundred spread over the program, and each page a process touches for
# the first time costs it a page fault or a translation miss. Names that no longer exist are
# skipped without a word: an old list costs speed, never correctness.
function(qx_function_order target file)
  if(NOT DEFINED QX_SYMBOL_ORDERING)
    include(CheckCSourceCompiles)
    set(CMAKE_REQUIRED_QUIET ON)
    get_property(link_options DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY LINK_OPTIONS)
    file(WRITE ${CMAKE_BINARY_DIR}/CMakeFiles/qx_order_probe.txt "main\n")
    set(CMAKE_REQUIRED_LINK_OPTIONS ${link_options} -Wl,--fatal-warnings
        -Wl,--symbol-ordering-file=${CMAKE_BINARY_DIR}/CMakeFiles/qx_order_probe.txt)
    check_c_source_compiles("int main(void) { return 0; }" QX_SYMBOL_ORDERING)
  endif()
  if(QX_SYMBOL_ORDERING)
    target_link_options(${target} PRIVATE -Wl,--symbol-ordering-file=${file} -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
  endif()
endfunction()
