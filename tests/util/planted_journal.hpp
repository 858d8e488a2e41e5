#pragma once

// Journals of an export's renames written by hand, in the text the commit writes, for the tests
// that plant them in a folder or leave them as a killed commit would.
//
//   spit(dir / ".delva-export.journal", test::journal_of({{test::temporary_of(dir / "a.xml"), dir / "a.xml"}}));

#include <pwd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/files.hpp"

namespace delva::test {

// One path of a journal: its length in bytes, a blank, the path and a line end.
inline std::string journal_entry(const std::filesystem::path& p) {
    return std::to_string(p.native().size()) + " " + p.native() + "\n";
}

// A whole journal of `renames`, each a temporary file and the target it goes over.
inline std::string journal_of(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames) {
    std::string text = "delva-renames 1\n";
    for (const auto& [temp, target] : renames) text += journal_entry(temp) + journal_entry(target);
    return text + "end\n";
}

// The name a write of `target` gives its temporary file (always the same one here).
inline std::string temporary(std::string_view target) { return files::testing::temporary_name(target, "0123456789ab"); }

// That temporary file, beside `target`.
inline std::filesystem::path temporary_of(const std::filesystem::path& target) {
    return target.parent_path() / temporary(target.filename().string());
}

// An account's name as the system has it, or its number.
inline std::string account(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

// What an export into `folder` answers when it finds there the `journal` of another account,
// `who`, which the sticky bit leaves for that account to complete.
inline std::string left_for_its_owner(const std::filesystem::path& folder, const std::filesystem::path& journal,
                                      const std::string& who) {
    return "Não foi possível exportar para " + folder.string() + ": o diário " + journal.string() +
           " é de uma exportação de " + who +
           " que ficou por concluir, e numa pasta com o bit sticky só essa conta pode mudar os seus ficheiros. Fica "
           "concluída no próximo arranque do Delva de " +
           who + " ou na próxima exportação de " + who +
           " para esta pasta. Se ninguém aí conhece este diário, quem tiver permissão para isso pode apagá-lo com os "
           "ficheiros temporários que nomeia. Nada desta exportação foi escrito.";
}

}  // namespace delva::test
