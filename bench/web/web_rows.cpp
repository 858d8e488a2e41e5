// Rows through the loopback web backend, in their own harness (delva_bench_web).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/properties.hpp"
#include "loaded_state.hpp"
#include "models/property.hpp"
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

// A text of about `bytes` bytes, `words` again and again.
std::string repeated_text(std::string_view words, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + words.size());
    while (text.size() < bytes) text += words;
    return text;
}

// Accents and a euro sign among ASCII, as a long description is.
std::string long_text(std::size_t bytes) { return repeated_text("Descrição do vão da porta, 12 € por metro; ", bytes); }

// Not one byte of ASCII: accented Latin, Greek, Cyrillic, a euro sign and emoji, the words
// parted by no-break spaces, in sequences of two, three and four bytes.
std::string long_text_beyond_ascii(std::size_t bytes) {
    return repeated_text("çãéõü\u00a0πόρτα\u00a0дверь\u00a0€\u00a0🚪🪟\u00a0", bytes);
}

// A client that sent its request and reads no more than the start of the answer.
int stalled_reader(int port, const std::string& request, std::size_t read_bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{60, 0};  // a backend that never answers fails the row instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::vector<char> buf(read_bytes);
    for (std::size_t got = 0; got < read_bytes;) {
        const ssize_t n = ::recv(fd, buf.data() + got, read_bytes - got, 0);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return fd;
}

// Clients that ask for a list with some very large items and stop reading: 200 readers send
// get_properties with the main window's token, each on a connection of its own, read the first
// 64 kB of the answer and read no more; two seconds later (within the backend's write timeout,
// so that every answer is still being written) all of them close. The list is the library's
// first 15,361 properties, 31 of them, spread evenly, with a text of 0.5 to 1 MB as both value
// and original value. What counts is the resident memory at the peak (`rss_peak_bytes`) and
// 15 s after the readers closed (`rss_after_close_bytes`): an office keeps the program open.
// At the smallest library size (CI's smoke run) 20 readers, and the memory 1 s after they closed.
class StalledGetProperties : public bench::Operation {
public:
    static constexpr std::size_t kProperties = 15'361;
    static constexpr std::size_t kLargeValues = 31;
    static constexpr std::size_t kLargeMin = 512 * 1024;
    static constexpr std::size_t kLargeMax = 1024 * 1024;
    static constexpr std::size_t kReadBytes = 64 * 1024;
    static constexpr std::chrono::seconds kStalled{2};

    explicit StalledGetProperties(std::string (*text)(std::size_t) = long_text) : text_(text) {}

    Status prepare(const bench::Library& library) override {
        const bool smallest = library.size.json_bytes < 10'000'000;
        readers_ = smallest ? 20 : 200;
        after_close_ = smallest ? std::chrono::seconds(1) : std::chrono::seconds(15);
        app_ = std::make_unique<bench::WebApp>();
        AppState& state = app_->state();
        auto loaded = load_properties(state, library.properties_json().string());
        if (!loaded.ok()) return fail(library.properties_json().string() + ": " + loaded.error());
        const auto all = state.properties.get();
        std::vector<Property> list(all->begin(), all->begin() + static_cast<std::ptrdiff_t>(std::min(kProperties, all->size())));
        for (std::size_t k = 0; k < kLargeValues && k < list.size(); ++k) {
            Property& p = list[(2 * k + 1) * list.size() / (2 * kLargeValues)];
            p.value = PropertyValue::text(text_(kLargeMin + (kLargeMax - kLargeMin) * k / (kLargeValues - 1)));
            p.original_value = p.value;
        }
        properties_ = list.size();
        {
            auto m = state.begin_mutation();
            state.properties.set(m, std::move(list));
        }
        bench::release_free_heap();
        return {};
    }

    Status run() override {
        const std::string request = "POST /ipc/get_properties HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
                                    "\r\nAuthorization: Bearer " + app_->token() +
                                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        loaded_ = bench::resident_now();
        bench::ResidentPeak peak;
        std::vector<int> readers(readers_, -1);
        {
            std::vector<std::thread> threads;
            threads.reserve(readers_);
            for (std::size_t i = 0; i < readers_; ++i) {
                threads.emplace_back([&, i] { readers[i] = stalled_reader(app_->port(), request, kReadBytes); });
            }
            for (std::thread& t : threads) t.join();
        }
        std::this_thread::sleep_for(kStalled);
        stalled_ = bench::resident_now();
        refused_ = 0;
        for (int fd : readers) {
            if (fd < 0) ++refused_;
            else ::close(fd);
        }
        std::this_thread::sleep_for(after_close_);
        after_close_bytes_ = bench::resident_now();
        peak_ = peak.stop();
        return {};
    }

    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"readers", static_cast<double>(readers_)},
                {"refused", static_cast<double>(refused_)},
                {"properties", static_cast<double>(properties_)},
                {"rss_loaded_bytes", static_cast<double>(loaded_)},
                {"rss_peak_bytes", static_cast<double>(peak_)},
                {"rss_stalled_bytes", static_cast<double>(stalled_)},
                {"seconds_after_close", static_cast<double>(after_close_.count())},
                {"rss_after_close_bytes", static_cast<double>(after_close_bytes_)}};
    }

private:
    std::string (*text_)(std::size_t);
    std::unique_ptr<bench::WebApp> app_;
    std::size_t readers_ = 0;
    std::chrono::seconds after_close_{0};
    std::size_t properties_ = 0;
    std::size_t refused_ = 0;
    std::uint64_t loaded_ = 0;
    std::uint64_t peak_ = 0;
    std::uint64_t stalled_ = 0;
    std::uint64_t after_close_bytes_ = 0;
};

// The same with the long values written wholly beyond ASCII, where no byte of a value marks
// the end of a character as an ASCII byte does.
class StalledGetPropertiesBeyondAscii final : public StalledGetProperties {
public:
    StalledGetPropertiesBeyondAscii() : StalledGetProperties(long_text_beyond_ascii) {}
};

}  // namespace

DELVA_BENCH_OPERATION(ConcurrentGetProperties, "concurrent_get_properties",
                      "200 concurrent get_properties through the web backend over loopback HTTP");
DELVA_BENCH_OPERATION(StalledGetProperties, "stalled_get_properties",
                      "200 readers of a list with 31 items of 0.5-1 MB that read 64 kB of get_properties and stop, then close");
DELVA_BENCH_OPERATION(StalledGetPropertiesBeyondAscii, "stalled_get_properties_non_ascii",
                      "stalled_get_properties with the 31 long values written wholly beyond ASCII");

}  // namespace delva
