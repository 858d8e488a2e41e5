// Rolling forward a journal planted in an export folder: any bytes as the folder's journal.
// Whatever it says, nothing outside the folder changes (not through a link in it either), the
// only change inside is a file replaced by a temporary file of ours that was made for it, and
// the folder is left unblocked: the roll-forward succeeds and no journal stays there.
//
// The folders sit at a fixed place so that the seeds can name them:
//   /tmp/delva-fuzz-journal/out        the export folder: a.xml, sub/b.xml, their temporary
//                                      files, and "link", a link to the folder outside
//   /tmp/delva-fuzz-journal/outside    victim.xml and a temporary file made for it

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "check.hpp"
#include "util/files.hpp"
#include "util/journal.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/tmp/delva-fuzz-journal";
const fs::path kOut = kRoot / "out";
const fs::path kOutside = kRoot / "outside";

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path temporary_of(const fs::path& target) {
    return target.parent_path() / delva::files::testing::temporary_name(target.filename().string(), "0123456789ab");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using delva::fuzz::check;
    std::error_code ec;
    fs::remove_all(kRoot, ec);
    fs::create_directories(kOut / "sub");
    fs::create_directories(kOutside);
    spit(kOut / "a.xml", "old");
    spit(temporary_of(kOut / "a.xml"), "new");
    spit(kOut / "sub" / "b.xml", "old");
    spit(temporary_of(kOut / "sub" / "b.xml"), "new");
    spit(kOutside / "victim.xml", "victim");
    spit(temporary_of(kOutside / "victim.xml"), "planted");
    fs::create_directory_symlink(kOutside, kOut / "link");
    spit(kOut / ".delva-export.journal", std::string(reinterpret_cast<const char*>(data), size));

    auto folder = delva::files::Folder::open(kOut);
    check(folder.ok());
    auto rolled = delva::files::roll_forward(*folder, ".delva-export.journal");
    check(rolled.ok());
    check(!fs::exists(fs::symlink_status(kOut / ".delva-export.journal")));
    check(slurp(kOutside / "victim.xml") == "victim");
    check(slurp(temporary_of(kOutside / "victim.xml")) == "planted");
    check(std::distance(fs::directory_iterator(kOutside), fs::directory_iterator()) == 2);
    for (const fs::path& file : {kOut / "a.xml", kOut / "sub" / "b.xml"}) {
        const std::string now = slurp(file);
        check(now == "old" || (now == "new" && !fs::exists(temporary_of(file))));
    }
    return 0;
}
