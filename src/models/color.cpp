/*
 * Appends a colour to the object the writer has open.
 */
#include "models/color.hpp"

namespace delva {

void write_color_field_pretty(json::Writer& w, const Color& color) {
    w.key("color");
    json::write(w, color);
}

}  // namespace delva
