// Rows through the loopback web backend, in their own harness (delva_bench_web).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loaded_state.hpp"
#include "operation.hpp"
#include "resident_memory.hpp"
#include "web_app.hpp"

namespace delva {
namespace {

// The property list asked for 200 times at once through the web backend, as pages that all
// reload together would: each call a POST over a loopback connection of its own with the
// main window's token, its answer read to the end and dropped. What counts is the resident
// memory the answers being written take (`rss_peak_bytes`, against `rss_loaded_bytes` before
// the first call).
class ConcurrentGetProperties final : public bench::Operation {
public:
    static constexpr std::size_t kCalls = 200;

    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::WebApp>();
        DELVA_TRY_VOID(bench::load_library(app_->state(), library));
        bench::release_free_heap();
        return {};
    }

    Status run() override {
        loaded_ = bench::resident_now();
        bench::ResidentPeak peak;
        std::atomic<std::size_t> refused{0};
        std::atomic<std::uint64_t> answer_bytes{0};
        {
            std::vector<std::thread> callers;
            callers.reserve(kCalls);
            for (std::size_t i = 0; i < kCalls; ++i) {
                callers.emplace_back([&] {
                    auto answer = app_->call("get_properties");
                    if (!answer.ok() || answer->status != 200) {
                        refused.fetch_add(1);
                        if (std::getenv("DELVA_BENCH_VERBOSE"))
                            std::fprintf(stderr, "%s\n", answer.ok() ? std::to_string(answer->status).c_str() : answer.error().c_str());
                        return;
                    }
                    answer_bytes.store(answer->body_bytes);
                });
            }
            for (std::thread& t : callers) t.join();
        }
        peak_ = peak.stop();
        refused_ = refused.load();
        answer_bytes_ = answer_bytes.load();
        return {};
    }

    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"calls", static_cast<double>(kCalls)},
                {"refused", static_cast<double>(refused_)},
                {"answer_bytes", static_cast<double>(answer_bytes_)},
                {"rss_loaded_bytes", static_cast<double>(loaded_)},
                {"rss_peak_bytes", static_cast<double>(peak_)}};
    }

private:
    std::unique_ptr<bench::WebApp> app_;
    std::uint64_t loaded_ = 0;
    std::uint64_t peak_ = 0;
    std::uint64_t answer_bytes_ = 0;
    std::size_t refused_ = 0;
};

}  // namespace

DELVA_BENCH_OPERATION(ConcurrentGetProperties, "concurrent_get_properties",
                      "200 concurrent get_properties through the web backend over loopback HTTP");

}  // namespace delva
