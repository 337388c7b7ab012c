// SIGINT and SIGTERM close the program as its Exit command does: the headless runner (built
// program, QUORVEX_HEADLESS) is started on an endless run, signalled, and must end normally
// with its report printed and the dirty save written.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestMachine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class TerminationSignal : public TempFolderTest {};

TEST_F(TerminationSignal, EndsTheRunAsTheExitCommandDoes) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    const fs::path rom =
        WriteFile("game" + std::to_string(signal_number) + ".gba", kSramWriteImage);
    const fs::path out = dir_ / "out.txt";
    const std::string command = std::string("exec '") + QUORVEX_HEADLESS + "' '" + rom.string() +
                                "' --frames 100000000 --regs >'" + out.string() + "'";
    fs::path save = rom;
    save.replace_extension(".sav");
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The signal comes once the program runs: its first V-blank has saved the store (a slow,
    // sanitized start-up can take longer than any fixed wait).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(save) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(kill(pid, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal " << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), 0) << signal_number;
    const std::string report = ReadFile(out);
    EXPECT_NE(report.find("r15 "), std::string::npos) << report;
    const std::string saved = ReadFile(save);
    ASSERT_FALSE(saved.empty()) << "no save written at signal " << signal_number;
    EXPECT_EQ(saved[0], '\x42');
  }
}

}  // namespace
