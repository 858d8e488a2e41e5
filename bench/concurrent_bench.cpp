// Memory under concurrency: 200 commands sent at once, as a page that fires
// without waiting (or several windows) would, on a state holding the whole library. What
// counts is the resident memory: its peak while they run, and what stays once new_project has
// dropped the project (an office keeps the program open all day).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_app.hpp"
#include "loaded_state.hpp"
#include "operation.hpp"
#include "resident_memory.hpp"

namespace delva {
namespace {

// prepare() only queues command names with their JSON arguments, so building paths and folders
// stays out of run(). run() starts one thread for each queued call on the one App, then joins them
// all before it reads any figure.
class ConcurrentMixed final : public bench::Operation {
public:
    // Dealt out by i % 7: 200 is 28 full rounds and 4 more, so cases 0 to 3 get 29 calls each and
    // the other three get 28.
    static constexpr std::size_t kCalls = 200;

    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        const std::filesystem::path out = library.scratch() / "concurrent";
        std::filesystem::create_directories(out);
        const std::string properties = R"({"path":)" + bench::quoted(library.properties_json().string()) + "}";
        const std::string attributes =
            R"({"path":)" + bench::quoted(library.new_xml().string()) + R"(,"isOriginal":false})";
        for (std::size_t i = 0; i < kCalls; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 7) {
                case 0: calls_.emplace_back("load_properties", properties); break;
                case 1: calls_.emplace_back("load_attributes", attributes); break;
                case 2: calls_.emplace_back("get_properties", "{}"); break;
                case 3: {
                    // Each export has its own folder (export-3, export-10, ...), so no two threads
                    // write the same Exportado.xml.
                    const std::filesystem::path folder = out / ("export-" + n);
                    std::filesystem::create_directories(folder);
                    calls_.emplace_back("export_attribute_xml", R"({"path":)" + bench::quoted((folder / "Exportado.xml").string()) +
                                                                    R"(,"scope":"all","zoneStamps":{}})");
                    break;
                }
                case 4:
                    // The call number keeps the project files apart too: p-4.delva, p-11.delva and
                    // so on.
                    calls_.emplace_back("save_project_as", R"({"path":)" + bench::quoted((out / ("p-" + n + ".delva")).string()) + "}");
                    break;
                case 5: calls_.emplace_back("checkpoint", R"({"label":"history.edit"})"); break;
                // Remainder 6. It follows a checkpoint in the list, but the threads may reach the
                // App in another order, so an undo can come first.
                default: calls_.emplace_back("undo_edit", "{}"); break;
            }
        }
        return {};
    }

    Status run() override {
        // Starts before the first thread, so the memory the threads themselves take counts in the
        // peak.
        bench::ResidentPeak peak;
        std::atomic<std::size_t> refused{0};
        {
            std::vector<std::thread> callers;
            callers.reserve(calls_.size());
            for (const auto& [command, args] : calls_) {
                // The command and its arguments are copied into the thread; refused is taken by
                // reference, which holds because all threads are joined before run() leaves its
                // scope.
                callers.emplace_back([&, command = command, args = args] {
                    // Refusals belong to the mix (an undo with nothing to undo), not to the row.
                    if (auto answer = app_->call(command, args); !answer.ok()) {
                        refused.fetch_add(1);
                        if (std::getenv("DELVA_BENCH_VERBOSE")) std::fprintf(stderr, "%s\n", answer.error().c_str());
                    }
                });
            }
            // Destroying a std::thread that is still joinable ends the program, so every one is
            // joined before the vector goes. After this, refused is final.
            for (std::thread& t : callers) t.join();
        }
        peak_ = peak.stop();
        refused_ = refused.load();
        // Sent after the peak is taken, so it does not count there; the next reading shows what
        // memory stays.
        DELVA_TRY_VOID(app_->call("new_project"));
        after_new_project_ = bench::resident_now();
        return {};
    }

    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"calls", static_cast<double>(calls_.size())},
                {"refused", static_cast<double>(refused_)},
                {"rss_peak_bytes", static_cast<double>(peak_)},
                {"rss_after_new_project_bytes", static_cast<double>(after_new_project_)}};
    }

private:
    std::unique_ptr<bench::App> app_;
    std::vector<std::pair<std::string, std::string>> calls_;
    std::uint64_t peak_ = 0;
    std::uint64_t after_new_project_ = 0;
    std::size_t refused_ = 0;
};

}  // namespace

DELVA_BENCH_OPERATION(ConcurrentMixed, "concurrent_mixed",
                      "200 concurrent calls of loads, reads, an export, saves and the history; new_project after");

}  // namespace delva
