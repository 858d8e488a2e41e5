// The application on the loopback backend, as `delva --web -x a.delva --flag b.xml` runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "app/app_config.hpp"
#include "app/launch_files.hpp"
#include "app/startup.hpp"
#include "host/web/web_host.hpp"

namespace delva::app {
namespace {

TEST(WebApp, LaunchFilesAreTakenOnceThroughTheBridge) {
    std::vector<std::string> args = {"delva", "--web", "-x", "a.delva", "--flag", "b.xml"};
    host::web::WebOptions options;
    auto ready = std::make_shared<std::promise<std::string>>();
    auto line = ready->get_future();
    options.on_ready = [ready](const std::string& l) { ready->set_value(l); };
    auto host = host::web::make_web_host(host_config(args), options);
    assemble_app(*host, launch_files(args), {.manage_app_state = false, .web_requests = false});
    std::optional<Result<int>> result;
    std::thread loop([&] { result = host->run(); });
    ASSERT_EQ(line.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    line.get();

    httplib::Client c("127.0.0.1", host->port());
    httplib::Headers auth = {{"Authorization", "Bearer " + host->main_token()}};
    auto r = c.Post("/ipc/take_open_files", auth, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"(["a.delva","b.xml"])");
    r = c.Post("/ipc/take_open_files", auth, "{}", "application/json");
    EXPECT_EQ(r->body, "[]");
    EXPECT_EQ(c.Post("/ipc/take_open_files", "{}", "application/json")->status, 403);
    r = c.Post("/ipc/Take_Open_Files", auth, "{}", "application/json");
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, R"("Command Take_Open_Files not found")");

    // The page hears of them too, even though it connects later.
    std::string seen;
    c.Get(("/events?token=" + host->main_token()).c_str(), [&](const char* data, std::size_t n) {
        seen.append(data, n);
        return seen.find("\n\n", seen.find("open-files")) == std::string::npos;
    });
    EXPECT_THAT(seen, ::testing::HasSubstr("event: open-files\ndata: [\"a.delva\",\"b.xml\"]\n\n"));

    host->exit(0);
    loop.join();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, 0);
}

}  // namespace
}  // namespace delva::app
