#include "host/core/process.hpp"

#include <fmt/core.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstring>

namespace delva::host {

Status reexec_self(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("no command line to restart with");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A new run starts with the signals as a fresh process has them.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    execv("/proc/self/exe", args.data());
    return fail(fmt::format("restart failed: {}", std::strerror(errno)));
}

}  // namespace delva::host
