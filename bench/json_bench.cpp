// The JSON layer on the properties document: the free-document form the properties file is
// held in, read from disk and written back indented.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "models/json_free.hpp"
#include "operation.hpp"
#include "parsers/properties.hpp"
#include "util/files.hpp"

namespace delva {
namespace {

// properties.json from disk into the free-document form, as loading the properties and the
// processed export start (read_properties_document: the file parsed as it is read).
class ParseFree final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        path_ = library.properties_json();
        bytes_ = std::filesystem::file_size(path_);
        return {};
    }
    Status run() override {
        auto doc = read_properties_document(path_.string());
        if (!doc.ok()) return fail(doc.error().message());
        held_ = doc->memory_bytes();
        benchmark::DoNotOptimize(held_);
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"document_bytes", static_cast<double>(held_)}};
    }

private:
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
    std::size_t held_ = 0;
};

// The read document written back indented (FreeDocument::write_pretty) into a file, as the
// processed export writes it, without the flush to disk that Python's json.dump does not do
// either.
class WritePretty final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        auto text = files::read_file(library.properties_json());
        if (!text.ok()) return fail(text.error());
        auto doc = json::parse_free(*text);
        if (!doc.ok()) return fail(doc.error().to_string());
        doc_.emplace(std::move(*doc));
        bytes_ = text->size();
        out_ = library.scratch() / "write_pretty.json";
        return {};
    }
    Status run() override {
        const std::string text = doc_->write_pretty();
        std::FILE* f = std::fopen(out_.c_str(), "wb");
        if (!f) return fail("cannot create " + out_.string());
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0 || !written) return fail("cannot write " + out_.string());
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }

private:
    std::optional<json::FreeDocument> doc_;
    std::filesystem::path out_;
    std::uint64_t bytes_ = 0;
};

}  // namespace

DELVA_BENCH_OPERATION(ParseFree, "json_parse_free", "reads properties.json into the free-document form");
DELVA_BENCH_OPERATION(WritePretty, "json_write_pretty", "writes the read properties document back indented into a file");

// Hooks for the rows that land with their commands (through the in-process test host):
//   get_properties, save_processed_properties.

}  // namespace delva
