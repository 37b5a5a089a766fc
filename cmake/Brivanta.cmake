# One static library per subsystem folder; sources are picked up from the folder.
function(bv_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest binary per test folder. LABELS go to every discovered test.
function(bv_test_binary name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;SOURCES" ${ARGN})
  # No SOURCES keyword: take every test of the folder. An empty SOURCES stays empty.
  if(NOT ARG_SOURCES AND NOT "SOURCES" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(props)
  if(ARG_LABELS)
    set(props PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# The tests of one folder: <prefix>_tests from every *_test.cpp, and, when the
# folder has a concurrency/ subfolder, <prefix>_concurrency_tests from those,
# labelled "concurrency" so they run under ThreadSanitizer too. Other .cpp
# files of the folder (fakes, small servers) go into both binaries.
function(bv_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests)
  set(concurrency)
  set(support)
  foreach(file ${all})
    if(NOT file MATCHES "_test\\.cpp$")
      list(APPEND support ${file})
    elseif(file MATCHES "/concurrency/[^/]*$")
      list(APPEND concurrency ${file})
    else()
      list(APPEND tests ${file})
    endif()
  endforeach()
  bv_test_binary(${prefix}_tests DEPS ${ARG_DEPS} SOURCES ${tests} ${support})
  if(concurrency)
    bv_test_binary(${prefix}_concurrency_tests DEPS ${ARG_DEPS} LABELS concurrency SOURCES ${concurrency} ${support})
  endif()
endfunction()
