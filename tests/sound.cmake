# The sound tests that need more than the core, included from tests/CMakeLists.txt: the
# runner's --wav output (through the built program) and the SDL2 audio stream, which is
# built with the desktop platform and runs on SDL's disk driver (no sound card).
if(TARGET test_sound_wav)
  add_dependencies(test_sound_wav quorvex-headless)
  target_compile_definitions(test_sound_wav PRIVATE
      QUORVEX_HEADLESS="$<TARGET_FILE:quorvex-headless>")
endif()

if(TARGET quorvex_platform_gtk)
  add_executable(sdl_audio_stream_test sdl_audio_stream_test.cpp)
  target_link_libraries(sdl_audio_stream_test PRIVATE quorvex_test_machine
                        quorvex_platform_headless quorvex_platform_gtk GTest::gtest_main)
  gtest_discover_tests(sdl_audio_stream_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
else()
  quorvex_skipped_test(SdlAudioStream.Tests "desktop platform not built: the SDL2 audio stream is not tested")
endif()
