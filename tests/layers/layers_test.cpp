// Every include of src/, host/ and shell/src/ against the table in layers.txt: a header of a
// higher layer, a platform header where the platform must stay hidden, or a header named by
// another path than the one from the source roots fails here, not in a later review.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace delva {
namespace {

namespace fs = std::filesystem;

struct LayerTable {
    std::map<std::string, std::vector<std::string>> allowed;  // layer -> prefixes it may include
    std::vector<std::pair<std::string, std::vector<std::string>>> forbidden;  // folder -> system headers
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

LayerTable read_table(const fs::path& path) {
    LayerTable t;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto right = words(line.substr(colon + 1));
        if (line[0] == '!') {
            for (const auto& folder : words(line.substr(1, colon - 1))) t.forbidden.emplace_back(folder, right);
        } else {
            t.allowed[line.substr(0, line.find_first_of(" :"))] = right;
        }
    }
    return t;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The longest entry of the table that starts the path; empty when none does.
std::string layer_of(const LayerTable& t, const std::string& path) {
    std::string best;
    for (const auto& [layer, _] : t.allowed) {
        if (starts_with(path, layer) && layer.size() > best.size()) best = layer;
    }
    return best;
}

struct Include {
    bool system = false;
    std::string name;
    int line = 0;
};

std::vector<Include> includes_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<Include> out;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        auto at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, 8, "#include") != 0) continue;
        auto open = line.find_first_of("\"<", at + 8);
        if (open == std::string::npos) continue;
        auto close = line.find(line[open] == '"' ? '"' : '>', open + 1);
        if (close == std::string::npos) continue;
        out.push_back({line[open] == '<', line.substr(open + 1, close - open - 1), n});
    }
    return out;
}

// Where a quoted include is found from the source roots (src/, the repository, shell/src/),
// as a path from the repository; empty when it is found from none of them.
std::string resolve(const fs::path& root, const std::string& name) {
    for (const char* base : {"src/", "", "shell/src/"}) {
        if (fs::exists(root / (std::string(base) + name))) return std::string(base) + name;
    }
    return {};
}

std::vector<std::string> breaches(const fs::path& root, const LayerTable& table) {
    std::vector<std::string> out;
    for (const char* top : {"src", "host", "shell/src"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp" && ext != ".h")) continue;
            const std::string file = fs::relative(entry.path(), root).generic_string();
            const std::string layer = layer_of(table, file);
            if (layer.empty()) {
                out.push_back(file + ": in no layer of the table");
                continue;
            }
            for (const Include& inc : includes_of(entry.path())) {
                const std::string where = file + ":" + std::to_string(inc.line) + ": ";
                if (inc.system) {
                    for (const auto& [folder, headers] : table.forbidden) {
                        if (!starts_with(file, folder + "/")) continue;
                        for (const auto& h : headers) {
                            if (starts_with(inc.name, h)) out.push_back(where + "<" + inc.name + "> is not for " + folder);
                        }
                    }
                    continue;
                }
                const std::string target = resolve(root, inc.name);
                if (target.empty()) {
                    out.push_back(where + "\"" + inc.name + "\" is not found from the source roots");
                    continue;
                }
                if (starts_with(target, layer)) continue;
                bool ok = false;
                for (const auto& prefix : table.allowed.at(layer)) ok = ok || starts_with(target, prefix);
                if (!ok) out.push_back(where + layer + " may not include " + target);
            }
        }
    }
    return out;
}

TEST(Layers, EveryIncludeFollowsTheLayerTable) {
    const fs::path root = DELVA_SOURCE_DIR;
    const LayerTable table = read_table(root / "tests" / "layers" / "layers.txt");
    ASSERT_FALSE(table.allowed.empty());
    std::string report;
    for (const auto& b : breaches(root, table)) report += b + "\n";
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace delva
