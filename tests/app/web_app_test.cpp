// The application on the loopback backend, as `delva --web -x a.delva --flag b.xml` runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "app/app_config.hpp"
#include "app/launch_files.hpp"
#include "app/startup.hpp"
#include "app/test_app.hpp"
#include "host/web/web_host.hpp"
#include "models/json.hpp"
#include "models/property.hpp"
#include "state/app_state.hpp"

namespace delva::app {
namespace {

// The application assembled on the web backend and running, with HOME a temporary folder,
// until the end of the scope.
class RunningWebApp {
public:
    RunningWebApp(const std::vector<std::string>& args, AppOptions options) {
        host::web::WebOptions web;
        auto ready = std::make_shared<std::promise<std::string>>();
        auto line = ready->get_future();
        web.on_ready = [ready](const std::string& l) { ready->set_value(l); };
        host_ = host::web::make_web_host(host_config(args), web);
        assemble_app(*host_, launch_files(args), std::move(options));
        loop_ = std::thread([this] { result_ = host_->run(); });
        ready_ = line.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    ~RunningWebApp() { stop(); }

    bool ready() const { return ready_; }
    host::web::WebHost& host() { return *host_; }
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + host_->main_token()}}; }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", host_->port());
        c.set_read_timeout(30, 0);
        return c;
    }
    // Ends the run; its result.
    std::optional<Result<int>> stop() {
        if (loop_.joinable()) {
            host_->exit(0);
            loop_.join();
        }
        return result_;
    }

private:
    test::TemporaryHome home_;
    std::unique_ptr<host::web::WebHost> host_;
    std::thread loop_;
    std::optional<Result<int>> result_;
    bool ready_ = false;
};

TEST(WebApp, LaunchFilesAreTakenOnceThroughTheBridge) {
    std::vector<std::string> args = {"delva", "--web", "-x", "a.delva", "--flag", "b.xml"};
    RunningWebApp app(args, {.manage_app_state = false, .web_requests = false});
    ASSERT_TRUE(app.ready());

    httplib::Client c = app.client();
    httplib::Headers auth = app.auth();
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
    c.Get(("/events?token=" + app.host().main_token()).c_str(), [&](const char* data, std::size_t n) {
        seen.append(data, n);
        return seen.find("\n\n", seen.find("open-files")) == std::string::npos;
    });
    EXPECT_THAT(seen, ::testing::HasSubstr("event: open-files\ndata: [\"a.delva\",\"b.xml\"]\n\n"));

    auto result = app.stop();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, 0);
}

// The property list goes out in pieces made from the stored list as they are sent: the page
// reads the very text of the in-process answer (with its characters beyond ASCII escaped),
// also while the list is replaced under the answers being written, and with values longer
// than a piece written wholly beyond ASCII among the items.
TEST(WebApp, ThePropertyListComesInPiecesAsTheOneAnswerOfTheStoredList) {
    RunningWebApp app({"delva", "--web"}, {.web_requests = false});
    ASSERT_TRUE(app.ready());
    AppState& state = *app.host().state<AppState>();
    std::string beyond_ascii;
    while (beyond_ascii.size() < (std::size_t{600} << 10)) beyond_ascii += "çπд€🚪";
    const auto list_of = [&](std::size_t size, const std::string& word) {
        std::vector<Property> list;
        for (std::size_t i = 0; i < size; ++i) {
            Property p;
            p.id = "id-" + std::to_string(i);
            p.meaning = word + " " + std::to_string(i) + "/€";
            p.type = "String";
            p.value = PropertyValue::text(i % 5'000 == 4'999 ? beyond_ascii : "Escritório 😀");
            list.push_back(std::move(p));
        }
        return list;
    };
    const auto escaped = [](const std::vector<Property>& list) {
        const std::string whole = json::to_compact(list);
        std::string out;
        json::escape_non_ascii_piece(whole, 0, whole.size(), out);
        return out;
    };
    const auto set_properties = [&](std::vector<Property> list) {
        auto m = state.begin_mutation();
        state.properties.set(m, std::move(list));
    };
    const std::vector<Property> first = list_of(20'000, "Porta");
    const std::vector<Property> second = list_of(7, "Janela");
    const std::string first_answer = escaped(first), second_answer = escaped(second);
    set_properties(first);

    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < 8; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            auto r = app.client().Post("/ipc/get_properties", app.auth(), "{}", "application/json");
            return r && r->status == 200 ? r->body : "failed";
        }));
    }
    set_properties(second);
    for (auto& answer : answers) {
        const std::string body = answer.get();
        EXPECT_TRUE(body == first_answer || body == second_answer) << body.substr(0, 200);
    }
    auto r = app.client().Post("/ipc/get_properties", app.auth(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, second_answer);
    EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
}

}  // namespace
}  // namespace delva::app
