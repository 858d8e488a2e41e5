#pragma once

// This test program started again to run one of its tests alone, a disabled one that only
// such a start runs, with variables added to its environment and some descriptors given to it.
// A process of its own from its first instruction: a fork of a test's process, whose program
// has workers running, would inherit whatever lock one of them held at that moment (the
// allocator's, under the sanitizers) and could wait on it for ever.
//
//   test::TestProcess other("Suite.DISABLED_TheOtherSide", {"DELVA_TEST_FOLDER=" + out.string()});
//   ASSERT_TRUE(other.started());
//   EXPECT_TRUE(other.succeeded());
//
// The test so started reads its variables; run otherwise it finds none and skips.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace delva::test {

class TestProcess {
public:
    // `descriptors`: each first descriptor of this process is the second one of that process.
    TestProcess(const std::string& test, std::vector<std::string> env,
                const std::vector<std::pair<int, int>>& descriptors = {}) {
        for (char** e = environ; *e != nullptr; ++e) {
            // Its report is not to be written over this one's.
            if (!std::string_view(*e).starts_with("GTEST_OUTPUT=")) env.emplace_back(*e);
        }
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> out;
            for (std::string& t : texts) out.push_back(t.data());
            out.push_back(nullptr);
            return out;
        };
        auto argv = pointers(args), envp = pointers(env);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        for (const auto& [here, there] : descriptors) ::posix_spawn_file_actions_adddup2(&actions, here, there);
        if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;
    ~TestProcess() {  // a test that stopped early leaves no process behind
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    bool started() const { return pid_ > 0; }

    // Waits for it; whether it ended with 0 (its test passed, or it ended itself so).
    bool succeeded() {
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace delva::test
