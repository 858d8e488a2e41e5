/*
 * Runs the web host inside the benchmark process, with its loop on a thread of its own. The
 * constructor waits for the ready callback before it reads the port and token that later calls
 * use. Those calls go over loopback HTTP, while state() reaches the host's AppState directly.
 */
#include "web_app.hpp"

#include <httplib.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "app/app_config.hpp"
#include "app/startup.hpp"

namespace delva::bench {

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
        // A throwing constructor gets no destructor call, and destroying a joinable thread would
        // terminate the process, so the loop is ended and joined here.
        loop_.join();
        throw std::runtime_error("the web backend did not start");
    }
    port_ = host_->port();
    token_ = host_->main_token();
}

WebApp::~WebApp() {
    host_->exit(0);
    // The loop thread uses the host until run() returns, so the host is released only after the
    // join.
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
    // Counts each chunk and lets it go; returning true keeps the transfer running.
    request.content_receiver = [&answer](const char*, std::size_t n, std::uint64_t, std::uint64_t) {
        answer.body_bytes += n;
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    // Only a failed exchange is an error here; an answer with status 500, say, is returned as an
    // HttpAnswer for the caller to check.
    if (!client.send(request, response, error)) return fail(std::string(command) + ": " + httplib::to_string(error));
    answer.status = response.status;
    return answer;
}

AppState& WebApp::state() { return *host_->state<AppState>(); }

}  // namespace delva::bench
