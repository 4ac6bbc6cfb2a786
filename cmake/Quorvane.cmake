# Shared helpers for the subsystem libraries, executables and tests.

# qv_subsystem(<folder> [DEPS <targets>...]): one static library qv_<folder> from src/<folder>/*.cpp.
function(qv_subsystem folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.c)
  list(FILTER sources EXCLUDE REGEX "/GlobalNew\\.cpp$")
  add_library(qv_${folder} STATIC ${sources})
  target_include_directories(qv_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_${folder} PUBLIC ${ARG_DEPS})
  if(QV_MEMORY_MANAGER_GLOBAL)
    target_compile_definitions(qv_${folder} PUBLIC QV_MEMORY_MANAGER_GLOBAL=1)
  endif()
endfunction()

# qv_link_program(<target>): every executable of the project takes the global allocator
# replacement when it is switched on, so programs, tests and benchmarks allocate alike.
function(qv_link_program target)
  if(QV_MEMORY_MANAGER_GLOBAL)
    target_link_libraries(${target} PRIVATE qv_global_new)
  endif()
endfunction()

# qv_test_binary(<folder> [DEPS ...]): one GoogleTest binary test_<folder> from tests/<folder>/*.cpp.
function(qv_test_binary folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  add_executable(test_${folder} ${sources})
  target_link_libraries(test_${folder} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(test_${folder} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The tests' own code at -O1 in the release build: the code under test keeps -O2, and the test
  # sources, which are most of what the build compiles, build in about two thirds of the time.
  target_compile_options(test_${folder} PRIVATE $<$<CONFIG:Release>:-O1>)
  target_compile_definitions(test_${folder} PRIVATE QV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  qv_link_program(test_${folder})
  gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${folder})
endfunction()
