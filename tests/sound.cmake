# The sound tests that need more than the core, included from tests/CMakeLists.txt: the
# runner's --wav output (through the built program) and the SDL2 audio stream, which is
# built only where pkg-config found sdl2 and runs on SDL's disk driver (no sound card).
if(TARGET test_sound_wav)
  add_dependencies(test_sound_wav quorvex-headless)
  target_compile_definitions(test_sound_wav PRIVATE
      QUORVEX_HEADLESS="$<TARGET_FILE:quorvex-headless>")
endif()

if(TARGET quorvex_platform_gtk_audio)
  add_executable(sdl_audio_stream_test sdl_audio_stream_test.cpp TestMachine.cpp)
  target_link_libraries(sdl_audio_stream_test PRIVATE quorvex_core quorvex_platform_headless
                        quorvex_platform_gtk_audio GTest::gtest GTest::gtest_main)
  target_include_directories(sdl_audio_stream_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(sdl_audio_stream_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
else()
  quorvex_skipped_test(SdlAudioStream.Tests "sdl2 not found: the SDL2 audio stream is not built")
endif()
