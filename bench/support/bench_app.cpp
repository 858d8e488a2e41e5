#include "bench_app.hpp"

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <system_error>

#include "app/app_config.hpp"
#include "app/startup.hpp"
#include "models/json.hpp"

namespace delva::bench {

TemporaryHome::TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "delva-bench-home-XXXXXX").string();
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

WebApp::WebApp() {
    const std::vector<std::string> args = {"delva", "--web"};
    host::web::WebOptions options;
    auto ready = std::make_shared<std::promise<void>>();
    auto listening = ready->get_future();
    options.on_ready = [ready](const std::string&) { ready->set_value(); };
    host_ = host::web::make_web_host(app::host_config(args), options);
    app::assemble_app(*host_, {});
    loop_ = std::thread([this] { (void)host_->run(); });
    if (listening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        host_->exit(1);
        loop_.join();
        throw std::runtime_error("the web backend did not start");
    }
    port_ = host_->port();
    token_ = host_->main_token();
}

WebApp::~WebApp() {
    host_->exit(0);
    loop_.join();
    host_.reset();
}

Result<HttpAnswer, std::string> WebApp::call(std::string_view command, std::string_view args_json) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(600, 0);
    HttpAnswer answer;
    httplib::Request request;
    request.method = "POST";
    request.path = "/ipc/" + std::string(command);
    request.headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}};
    request.body = std::string(args_json);
    request.content_receiver = [&answer](const char*, std::size_t n, std::uint64_t, std::uint64_t) {
        answer.body_bytes += n;
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!client.send(request, response, error)) return fail(std::string(command) + ": " + httplib::to_string(error));
    answer.status = response.status;
    return answer;
}

AppState& WebApp::state() { return *host_->state<AppState>(); }

std::string quoted(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

}  // namespace delva::bench
