// Opening a project: any bytes as a ".delva" archive. Reading must fail cleanly (never crash,
// never read past its limits) and whatever it accepts must install into a state.

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/app_state.hpp"
#include "state/project_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static delva::AppState* state = new delva::AppState();
    auto contents = delva::read_project_bytes(std::string(reinterpret_cast<const char*>(data), size), state->services);
    if (contents.ok()) {
        auto m = state->begin_mutation();
        delva::install_project(*state, m, std::move(contents).value(), "fuzz.delva");
    }
    return 0;
}
