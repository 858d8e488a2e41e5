// The properties reader and the write-back walk on arbitrary bytes: they must never crash,
// every failure is a JSON or a properties error, the write-back walk meets exactly the
// property objects the reader read, and the export's form of it changes no value of a
// document that nobody processed, whether written into or written in parts beside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "models/json_free.hpp"
#include "parsers/properties.hpp"
#include "fuzz/check.hpp"

using delva::fuzz::check;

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

    // The export's form on the document as read, nothing processed: the document still lists
    // the loaded properties, no value counts as edited, and every value reads back as loaded
    // (the untouched ones keep their nodes, the absent ones become "").
    auto fresh = json::parse_free(text);
    check(fresh.ok());
    // The export's text in parts, the document left as it is, is the text of the document
    // written into (the values here are the loaded ones: only absent values change it).
    std::string in_parts;
    check(write_processed_document(
              *fresh, *read, [&](std::size_t i) -> const PropertyValue& { return (*read)[i].value; }, 1 + size % 64,
              [&](std::string_view part) { in_parts += part; }) == 0);
    check(!find_properties_mismatch(fresh->root(), *read));
    counter = 0;
    check(write_processed_values(*fresh, *read, counter, *read) == 0);
    std::vector<Property> exported;
    collect_properties_json(fresh->root(), exported);
    check(exported.size() == read->size());
    for (std::size_t i = 0; i < exported.size(); ++i) check(exported[i].value == (*read)[i].value);
    check(in_parts == fresh->write_pretty());
    return 0;
}
