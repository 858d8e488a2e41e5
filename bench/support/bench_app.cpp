/*
 * Builds the application in-process under a private HOME and passes commands to it by name. App
 * declares its TemporaryHome ahead of the host, so HOME is redirected before the host is
 * configured and put back only once the host is destroyed. A failure during construction throws,
 * while a failed command comes back as an error result.
 */
#include "bench_app.hpp"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "app/app_config.hpp"
#include "app/startup.hpp"
#include "models/json.hpp"

namespace delva::bench {

TemporaryHome::TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "delva-bench-home-XXXXXX").string();
    // mkdtemp replaces the X's inside this buffer, so home_ can be set only afterwards; if it
    // fails, HOME has not been changed yet.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    if (old_home_)
        ::setenv("HOME", old_home_->c_str(), 1);
    else
        ::unsetenv("HOME");
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

App::App() {
    const std::vector<std::string> args = {"delva"};
    host_ = std::make_unique<host::testing::TestHost>(app::host_config(args));
    app::assemble_app(*host_, {});
    if (auto started = host_->start(); !started.ok()) throw std::runtime_error("the test host did not start: " + started.error());
}

App::~App() = default;

Result<std::string, std::string> App::call(std::string_view command, std::string_view args_json) {
    host::CallReply answer = host_->call(command, args_json, "main", std::chrono::minutes(10));
    if (!answer.ok) return fail(std::string(command) + ": " + answer.json);
    return std::move(answer.json);
}

AppState& App::state() { return *host_->state<AppState>(); }

std::string quoted(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

}  // namespace delva::bench
