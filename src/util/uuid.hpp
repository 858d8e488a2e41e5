#pragma once

// Random identifiers for records (properties, mappings, replacements).

#include <string>

namespace delva {

// A random version-4 UUID in its 36-character lower-case text form
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"). The bytes come from the kernel (getrandom);
// when it cannot give them the program logs the failure and aborts, since an identifier
// that is not random could silently collide with another record's.
std::string new_uuid_text();

}  // namespace delva
