# The host's test programs, included from tests/CMakeLists.txt: the runner that the signal
# test starts, and one target that builds them all (the ThreadSanitizer step of test.sh
# builds only that; their tests carry the ctest label "host").
if(TARGET test_host_signals)
  add_dependencies(test_host_signals quorvex-headless)
  target_compile_definitions(test_host_signals PRIVATE
      QUORVEX_HEADLESS="$<TARGET_FILE:quorvex-headless>")
endif()

file(GLOB QUORVEX_HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_host*.cpp)
set(QUORVEX_HOST_TEST_TARGETS "")
foreach(source ${QUORVEX_HOST_TEST_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  list(APPEND QUORVEX_HOST_TEST_TARGETS ${name})
endforeach()
add_custom_target(quorvex_host_tests DEPENDS ${QUORVEX_HOST_TEST_TARGETS})
