# Helpers shared by every component's CMakeLists.txt.

set(QD_SANDBOX "${PROJECT_SOURCE_DIR}/sim/sandbox")

# Helpers shared by the tests of every component (sim/testlib/qdtest/).
add_library(qdtestlib INTERFACE)
target_include_directories(qdtestlib INTERFACE "${PROJECT_SOURCE_DIR}/sim/testlib")
set(QD_STAGE "${CMAKE_BINARY_DIR}/stage")

# The install tree that sandboxed tests overlay on the device's paths.  Every
# sandboxed test depends on this fixture, so `ctest` always runs against the
# programs just built.
function(qd_stage_fixture)
  add_test(NAME stage_install
           COMMAND sh -c "rm -rf '${QD_STAGE}' && '${CMAKE_COMMAND}' --install '${CMAKE_BINARY_DIR}' --prefix '${QD_STAGE}' >/dev/null")
  set_tests_properties(stage_install PROPERTIES FIXTURES_SETUP stage LABELS "stage")
endfunction()

# qd_test(<name> SOURCES <files...> [LIBS <targets...>] [SANDBOX] [HOST_ONLY]
#         [TIMEOUT <seconds>] [ENV <VAR=value...>])
#
# A GoogleTest executable registered with CTest.
#   SANDBOX    run it inside sim/sandbox (private namespaces, tmpfs /tmp, the
#              staged install tree on the device's paths).  Needs root.
#   HOST_ONLY  the test runs the installed programs, so it is not registered
#              in cross builds (the emulator runs the test binary only).
# Labels: "unit" for plain tests, "sandbox" for sandboxed ones.
function(qd_test name)
  cmake_parse_arguments(T "SANDBOX;HOST_ONLY" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(T_HOST_ONLY AND CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qdtestlib GTest::gtest_main Threads::Threads)
  if(T_SANDBOX)
    add_test(NAME ${name}
             COMMAND ${QD_SANDBOX} --install ${QD_STAGE} --
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED stage LABELS "sandbox")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "unit")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# qd_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
function(qd_benchmark name)
  if(NOT QD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
