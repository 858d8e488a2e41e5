/*
 * Gives the whole document as one string by handing header, groups and attributes, as they are, to
 * the shared writer.
 */
#include "engine/export_detail.hpp"


namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

std::string write_attribute_document(const XmlHeader& header, const std::vector<XmlGroup>& groups,
                                     const std::vector<ExportedAttribute>& attributes) {
    return document_text(header, groups, attributes);
}

}  // namespace delva
