# The desktop program's tests, included from tests/CMakeLists.txt when the desktop platform
# is built: the backend's translations (GTK's libraries, no display) and the real window on
# an X display (ctest label "gui": ./test.sh gui runs it under xvfb-run; the other steps
# leave it out).
if(TARGET quorvex)
  add_executable(gtk_translate_test gtk_translate_test.cpp)
  target_link_libraries(gtk_translate_test PRIVATE quorvex_platform_gtk GTest::gtest_main)
  gtest_discover_tests(gtk_translate_test DISCOVERY_TIMEOUT 60)

  add_test(NAME Gui.DesktopWindow
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/gui/desktop_window.sh" $<TARGET_FILE:quorvex>)
  set_tests_properties(Gui.DesktopWindow PROPERTIES LABELS gui TIMEOUT 120 SKIP_RETURN_CODE 77)
else()
  quorvex_skipped_test(Gui.DesktopWindow "desktop platform not built: the window is not tested")
  set_tests_properties(Gui.DesktopWindow PROPERTIES LABELS gui)
endif()
