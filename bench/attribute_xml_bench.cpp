// Reading attribute files.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "operation.hpp"
#include "parsers/attribute_xml.hpp"
#include "util/files.hpp"

namespace delva {
namespace {

// The new attribute file from disk through parse_attribute_xml: the work of load_attributes
// up to the state (the file read included, as a user waits for it).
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
        auto file = parse_attribute_xml(std::make_shared<const std::string>(std::move(*text)));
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

class ParseOriginalAttributeXml final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override { return inner_.prepare(library); }
    Status run() override { return inner_.run(); }
    std::uint64_t bytes() const override { return inner_.bytes(); }

private:
    ParseAttributeXml inner_{true};
};

}  // namespace

DELVA_BENCH_OPERATION(ParseAttributeXml, "parse_attribute_xml",
                      "reads the new attribute file and parses it (load_attributes without the state)");
DELVA_BENCH_OPERATION(ParseOriginalAttributeXml, "parse_attribute_xml_original",
                      "reads the original attribute file and parses it");

// Hooks for the rows that land with their commands (through the in-process test host):
//   load_attributes (both sides), select_pen_table, get_attribute_fields.

}  // namespace delva
