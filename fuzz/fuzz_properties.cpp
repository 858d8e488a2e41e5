// The properties reader and the write-back walk on arbitrary bytes: they must never crash,
// every failure is a JSON or a properties error, and the write-back walk meets exactly the
// property objects the reader read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "models/json_free.hpp"
#include "parsers/properties.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace delva;
    const std::string input(reinterpret_cast<const char*>(data), size);

    auto read = parse_properties_text(input);
    if (!read.ok()) {
        const AppError::Kind kind = read.error().kind();
        check(kind == AppError::Kind::Json || kind == AppError::Kind::Properties);
        return 0;
    }
    check(!read->empty());

    // The write-back walk finds the same property objects in the same order.
    std::string_view text = input;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto doc = json::parse_free(text);
    check(doc.ok());
    std::size_t counter = 0;
    write_processed_values(*doc, *read, counter);
    check(counter == read->size());
    std::vector<Property> again;
    collect_properties_json(doc->root(), again);
    check(again.size() == read->size());
    return 0;
}
