// The fixture of the tests that drive the built headless runner (QUORVEX_HEADLESS, set for
// their programs by tests/roms.cmake and tests/sound.cmake) as a user does: its arguments
// and files in a fresh temporary folder, its exit status and output captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestMachine.h"

struct RunResult {
  int status;  // the exit status, -1 when the runner did not exit normally
  std::string out;
  std::string err;
};

class RunnerTest : public TempFolderTest {
 protected:
  // Runs the runner on `args` with no input; its output goes through files in dir_.
  RunResult Run(const std::vector<std::string>& args) {
    std::string command = std::string("'") + QUORVEX_HEADLESS + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    const std::filesystem::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    command += " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }
};
