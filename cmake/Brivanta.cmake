# One static library per subsystem folder; sources are picked up from the folder.
function(bv_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest binary per test folder. LABELS go to every test it registers.
# A test that puts windows on a display of its own (label gui) or drives a
# browser (label browser) runs in a process of its own, and these start
# first: they are the long ones. The others run in a few shards of their
# binary, one process each: starting a sanitized process costs more than
# most of these tests, and a binary's tests run in about the time one
# process per test spends starting up. `<binary> --gtest_filter=...` runs
# one of them alone. ALONE: filters of the tests that need a process of their
# own (they set up what a process does once, such as GLib's folders or a
# keyring daemon of a kind); each of these runs alone, and no shard runs them.
set(BV_TEST_SHARDS 4)
function(bv_test_binary name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "DEPS;LABELS;SOURCES;ALONE" ${ARGN})
  # No SOURCES keyword: take every test of the folder. An empty SOURCES stays empty.
  if(NOT ARG_SOURCES AND NOT "SOURCES" IN_LIST ARG_KEYWORDS_MISSING_VALUES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_LABELS MATCHES "gui|browser")
    target_link_libraries(${name} PRIVATE bv_test_fail_on_toolkit_warnings bv_test_support_x11)
    if(ARG_RESOURCE_LOCK)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" COST 1000
                           RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" COST 1000)
    endif()
    return()
  endif()
  set(filter "*")
  if(ARG_ALONE)
    list(JOIN ARG_ALONE ":" alone)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone}" PROPERTIES LABELS "${ARG_LABELS}")
    set(filter "-${alone}")
  endif()
  math(EXPR last "${BV_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}/${shard} COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter})
    set_tests_properties(${name}/${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${BV_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}" LABELS "${ARG_LABELS}")
  endforeach()
endfunction()

# The tests of one folder: <prefix>_tests from every *_test.cpp, and, when the
# folder has a concurrency/ subfolder, <prefix>_concurrency_tests from those,
# labelled "concurrency" so they run under ThreadSanitizer too. Other .cpp
# files of the folder (fakes, small servers) go into both binaries.
# CONCURRENCY_DEPS, when the concurrency tests need less than the rest: the
# ThreadSanitizer tree then builds only that. ALONE goes to <prefix>_tests.
function(bv_test_folder prefix)
  cmake_parse_arguments(ARG "" "" "DEPS;CONCURRENCY_DEPS;ALONE" ${ARGN})
  if(NOT ARG_CONCURRENCY_DEPS)
    set(ARG_CONCURRENCY_DEPS ${ARG_DEPS})
  endif()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A subfolder with a CMakeLists.txt of its own builds its tests itself.
  file(GLOB_RECURSE own CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list ${own})
    cmake_path(GET list PARENT_PATH folder)
    list(FILTER all EXCLUDE REGEX "^${folder}/")
  endforeach()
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
  bv_test_binary(${prefix}_tests DEPS ${ARG_DEPS} ALONE ${ARG_ALONE} SOURCES ${tests} ${support})
  if(concurrency)
    bv_test_binary(${prefix}_concurrency_tests DEPS ${ARG_CONCURRENCY_DEPS} LABELS concurrency SOURCES ${concurrency} ${support})
  endif()
endfunction()

# Unity builds: the files of a target compile in batches, so that the inline
# and template code their headers share is generated once per batch instead of
# once per file, most of what a sanitized build of this tree costs. Batches
# of 24 keep the two sanitized trees inside the two-core time. A file
# whose file-local names clash with a neighbour's compiles alone: list it here.
set(BV_UNITY_ALONE
    src/api/identity/device_key.cpp
    src/api/records/run_snapshot_records.cpp
    src/app/model/app/app_model_web_view.cpp
    src/app/model/app/app_model_workspace.cpp
    src/computeruse/computer_use_error.cpp
    src/localtools/process_run.cpp
    src/platform/linux/display/display_server.cpp
    src/platform/linux/notifications/freedesktop_notification_center.cpp
    src/platform/linux/portal/portal_parent_window.cpp
    src/platform/linux/portal/portal_screen_capture.cpp
    src/platform/linux/signals/linux_system_signal_source.cpp
    src/platform/linux/tray/launcher_entry_badge.cpp
    src/platform/linux/tray/status_notifier_item.cpp
    src/platform/linux/x11/x11_global_hot_key.cpp
    src/platform/linux/x11/x11_screen_capture.cpp
    src/platform/linux/x11/x11_support.cpp
    src/platform/linux/x11/x11_window_contents.cpp
    src/platform/linux/x11/xinput_kill_switch.cpp
    src/theme/theme_appearance.cpp
    tests/api/identity/owner_confirmation_test.cpp
    tests/api/records/input_request_records_test.cpp
    tests/api/records/relay_records_test.cpp
    tests/app/model/shell/tray_item_model_test.cpp
    tests/app/shell/computer_use_wiring_test.cpp
    tests/app/shell/gui/program_session_test.cpp
    tests/app/shell/gui/program_smoke_test.cpp
    tests/app/shell/gui/program_tray_test.cpp
    tests/bridge/center/tab_capture_test.cpp
    tests/bridge/chrome/chrome_setup_form_test.cpp
    tests/bridge/wire/replies_test.cpp
    tests/core/settings/defaults_test.cpp
    tests/e2e/chrome/chrome_native_messaging_test.cpp
    tests/e2e/executors_e2e_test.cpp
    tests/e2e/mac_tools_e2e_test.cpp
    tests/e2e/runner_e2e_test.cpp
    tests/localtools/grep_option_grammar_test.cpp
    tests/localtools/list_read_files_test.cpp
    tests/localtools/process_run_test.cpp
    tests/localtools/readonly_command_check_test.cpp
    tests/localtools/search_files_test.cpp
    tests/localtools/tool_logging_test.cpp
    tests/nativehost/native_host_test.cpp
    tests/platform/linux/secret/keychain_key_store_test.cpp
    tests/platform/linux/signals/linux_system_signal_source_test.cpp
    tests/platform/linux/tracker/tracker_search_test.cpp
    tests/platform/linux/tray/status_notifier_item_test.cpp
    tests/runner/capture_validator_test.cpp
    tests/runner/chat_turn_executor_test.cpp
    tests/runner/chat_turn_tools_test.cpp
    tests/runner/concurrency/chat_turn_server_tools_test.cpp
    tests/runner/metrics_executor_test.cpp
    tests/runner/step_execution_test.cpp
    tests/support/gui/x_input_support.cpp
    tests/support/wayland_session.cpp)

function(bv_unity_build target dir)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 24)
  # A fixture in an unnamed namespace of a file that is not the compiled file
  # itself trips this check; the build without batches still runs it.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(relative IN_LIST BV_UNITY_ALONE)
      set_source_files_properties(${source} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Every target defined under a folder, its subfolders included.
function(bv_unity_build_under dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    bv_unity_build(${target} ${dir})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    bv_unity_build_under(${sub})
  endforeach()
endfunction()
