// Reading attribute files.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_app.hpp"
#include "host/core/host.hpp"
#include "operation.hpp"
#include "parsers/attribute_xml.hpp"
#include "parsers/xml_reader.hpp"
#include "util/files.hpp"

namespace delva {
namespace {

// The new attribute file from disk through parse_attribute_xml on the workers: the work of
// load_attributes up to the state (the file read included, as a user waits for it).
class ParseAttributeXml final : public bench::Operation {
public:
    explicit ParseAttributeXml(bool original = false) : original_(original) {}

    Status prepare(const bench::Library& library) override {
        path_ = original_ ? library.original_xml() : library.new_xml();
        bytes_ = std::filesystem::file_size(path_);
        return {};
    }
    Status run() override {
        auto text = files::read_file(path_);
        if (!text.ok()) return fail(text.error());
        AttributeXmlOptions options;
        options.workers = host::default_worker_count();
        auto file = parse_attribute_xml(std::make_shared<const std::string>(std::move(*text)), options);
        if (!file.ok()) return fail(bench::error_text(file.error()));
        benchmark::DoNotOptimize(file->attributes.data());
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }

private:
    bool original_;
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
};

// The floor under the readers: the new file read and every event of the XML tokenizer pulled
// (with its UTF-8 check), nothing parsed into attributes. `read_seconds` is the file read.
class TokenizeAttributeXml final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        path_ = library.new_xml();
        bytes_ = std::filesystem::file_size(path_);
        return {};
    }
    Status run() override {
        const auto start = std::chrono::steady_clock::now();
        auto text = files::read_file(path_);
        if (!text.ok()) return fail(text.error());
        read_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        xml::Reader reader(*text);
        events_ = 0;
        for (;;) {
            const xml::Event& ev = reader.next();
            if (ev.kind == xml::EventKind::End) break;
            if (ev.kind == xml::EventKind::Error) return fail(std::string(ev.text));
            ++events_;
        }
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"read_seconds", read_seconds_}, {"events", static_cast<double>(events_)}};
    }

private:
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
    double read_seconds_ = 0;
    std::size_t events_ = 0;
};

class ParseOriginalAttributeXml final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override { return inner_.prepare(library); }
    Status run() override { return inner_.run(); }
    std::uint64_t bytes() const override { return inner_.bytes(); }

private:
    ParseAttributeXml inner_{true};
};

// The command as the front end calls it, on a state without attribute files: each run is a
// first load (reset() clears the attributes, unmeasured).
class LoadAttributes : public bench::Operation {
public:
    explicit LoadAttributes(bool original = false) : original_(original) {}

    Status prepare(const bench::Library& library) override {
        const auto path = original_ ? library.original_xml() : library.new_xml();
        bytes_ = std::filesystem::file_size(path);
        args_ = "{\"path\":" + bench::quoted(path.string()) + ",\"isOriginal\":" + (original_ ? "true" : "false") + "}";
        app_ = std::make_unique<bench::App>();
        return {};
    }
    Status run() override {
        DELVA_TRY_VOID(app_->call("load_attributes", args_));
        return {};
    }
    bool needs_reset() const override { return true; }
    Status reset() override {
        DELVA_TRY_VOID(app_->call("clear_attributes"));
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }

private:
    bool original_;
    std::unique_ptr<bench::App> app_;
    std::string args_;
    std::uint64_t bytes_ = 0;
};

class LoadOriginalAttributes final : public LoadAttributes {
public:
    LoadOriginalAttributes() : LoadAttributes(true) {}
};

}  // namespace

DELVA_BENCH_OPERATION(ParseAttributeXml, "parse_attribute_xml",
                      "reads the new attribute file and parses it (load_attributes without the state)");
DELVA_BENCH_OPERATION(ParseOriginalAttributeXml, "parse_attribute_xml_original",
                      "reads the original attribute file and parses it");
DELVA_BENCH_OPERATION(TokenizeAttributeXml, "tokenize_attribute_xml",
                      "reads the new attribute file and pulls every event of the XML tokenizer, parsing nothing");
DELVA_BENCH_OPERATION(LoadAttributes, "load_attributes", "the command: loads the new attribute file into an empty side");
DELVA_BENCH_OPERATION(LoadOriginalAttributes, "load_attributes_original",
                      "the command: loads the original attribute file into an empty side");

// Hooks for the rows that land with their commands: select_pen_table, get_attribute_fields.

}  // namespace delva
