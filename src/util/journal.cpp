#include "util/journal.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "models/json.hpp"
#include "util/files_internal.hpp"

namespace delva::files {

namespace fs = std::filesystem;
using detail::Fd;
using detail::sync_folder;

namespace {

// A journal: for each rename the lengths and bytes of the temporary file's path and of its
// target's, both absolute, then a last line that says the journal is whole.
constexpr std::string_view kJournalHead = "delva-renames 1\n";
constexpr std::string_view kJournalEnd = "end\n";
constexpr std::uint64_t kMaxJournalBytes = std::uint64_t{64} << 20;
constexpr std::string_view kSetAsidePrefix = "delva-export-journal-set-aside-";

// A commit's record in the user's folder of records (CommitRecord): the head, the tag of its
// temporary files on a line, then, as the commit goes, "f " and a folder it makes them in,
// and at most once "j " and the journal's path followed by the journal's text. The record is
// only ever added to, so a kill leaves at worst its last entry cut short, which is ignored:
// nothing was made in that folder, nor was the journal written, before the entry was whole.
constexpr std::string_view kRecordHead = "delva-pending 2\n";
constexpr std::string_view kFolderEntry = "f ";
constexpr std::string_view kJournalEntry = "j ";
// An earlier version's record: the journal's path and text, which list the temporary files.
constexpr std::string_view kRecordHeadOfJournal = "delva-pending 1\n";
constexpr std::string_view kRecordSuffix = ".pending";
// Said of an export that found an earlier one it could not complete or set aside.
constexpr std::string_view kNothingWritten = " Nada desta exportação foi escrito.";

std::atomic<std::int64_t> g_lock_wait_ms{-1};

// Absolute: whoever rolls forward may run from another folder.
std::string absolute_text(const fs::path& given) {
    std::error_code ec;
    fs::path absolute = fs::absolute(given, ec);
    return ec ? given.native() : absolute.native();
}

void add_journal_path(std::string& out, std::string_view path) {
    out.append(std::to_string(path.size()));
    out.push_back(' ');
    out.append(path);
    out.push_back('\n');
}

// The path at the start of `text`, as add_journal_path wrote it, taken off it.
std::optional<std::string_view> take_journal_path(std::string_view& text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 9) return std::nullopt;
    std::size_t length = 0;
    for (char c : text.substr(0, space)) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (text.size() < space + 1 + length + 1 || text[space + 1 + length] != '\n') return std::nullopt;
    const std::string_view path = text.substr(space + 1, length);
    text.remove_prefix(space + 1 + length + 1);
    return path;
}

struct Rename {
    std::string_view temp;
    std::string_view target;
};

// The renames of a whole journal, as views of its text; none for one that is not (cut short
// by a kill, or not ours).
std::optional<std::vector<Rename>> read_journal(std::string_view text) {
    if (!text.starts_with(kJournalHead) || !text.ends_with(kJournalEnd)) return std::nullopt;
    text.remove_prefix(kJournalHead.size());
    text.remove_suffix(kJournalEnd.size());
    std::vector<Rename> renames;
    while (!text.empty()) {
        auto temp = take_journal_path(text);
        if (!temp) return std::nullopt;
        auto target = take_journal_path(text);
        if (!target) return std::nullopt;
        renames.push_back({*temp, *target});
    }
    return renames;
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether `temp` is one of this program's temporary files of `target`, beside it: the only
// rename (or removal) a journal or a record can ask for.
bool temporary_of(std::string_view temp, std::string_view target) {
    const std::string_view target_name = name_of(target);
    const std::optional<std::string_view> digest = detail::temp_digest(name_of(temp));
    return digest && !target_name.empty() && target_name != "." && target_name != ".." &&
           temp.find('/') != std::string_view::npos && parent_of(temp) == parent_of(target) &&
           *digest == detail::name_digest(target_name);
}

// What of `path` lies below `base` by plain components (no empty, "." or ".." one); none
// when it does not lie there so.
std::optional<std::string_view> below(std::string_view path, std::string_view base) {
    if (base.empty() || !path.starts_with(base)) return std::nullopt;
    std::string_view rest = path.substr(base.size());
    if (base.back() != '/') {
        if (!rest.starts_with('/')) return std::nullopt;
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    for (std::size_t begin = 0;;) {
        std::size_t slash = rest.find('/', begin);
        if (slash == std::string_view::npos) slash = rest.size();
        const std::string_view part = rest.substr(begin, slash - begin);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (slash == rest.size()) return rest;
        begin = slash + 1;
    }
}

// Where a rename's two files are: a folder below the journal's (`folder` relative to it, empty
// for that folder itself), or, vouched for by the user's record, a folder elsewhere (`folder`
// its path).
struct Place {
    bool inside = true;
    std::string_view folder;
};

// The folders of a journal's renames, opened as they come: below the journal's folder through
// it, one component at a time and never through a link; elsewhere by path. Only the last one
// is kept open, so a journal of many folders holds two descriptors, and each folder that had
// a rename in it is flushed once it is left.
class Walk {
public:
    explicit Walk(std::shared_ptr<const Folder> base) : base_(std::move(base)) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() { leave(); }

    // Failure: the errno.
    Result<const Folder*, int> at(const Place& place) {
        if (place.inside && place.folder.empty()) return base_.get();
        if (!opened_ || place.inside != inside_ || place.folder != folder_) {
            leave();
            opened_ = true;
            inside_ = place.inside;
            folder_.assign(place.folder);
            auto open = inside_ ? base_->descend(folder_) : Folder::open(fs::path(folder_));
            error_ = open.ok() ? 0 : open.error();
            if (open.ok()) current_ = std::move(open).value();
        }
        if (error_ != 0) return fail(error_);
        return current_.get();
    }
    // A rename was made in `folder`.
    void touched(const Folder* folder) {
        if (folder == base_.get()) {
            base_touched_ = true;
        } else {
            current_touched_ = true;
        }
    }
    // Flushes whatever had a rename in it.
    void leave() {
        if (current_touched_ && current_) sync_folder(*current_);
        current_touched_ = false;
        current_.reset();
        opened_ = false;
    }
    void finish() {
        leave();
        if (base_touched_) sync_folder(*base_);
        base_touched_ = false;
    }

private:
    std::shared_ptr<const Folder> base_;
    bool opened_ = false;  // the last place asked for, and what opening it gave
    bool inside_ = true;
    std::string folder_;
    std::shared_ptr<const Folder> current_;
    int error_ = 0;
    bool current_touched_ = false;
    bool base_touched_ = false;
};

// Where the temporary file `temp` of a journal lies: below `base` by plain components, or
// elsewhere by an absolute path; none for a path relative to whatever folder reads it.
std::optional<Place> place_of(std::string_view temp, std::string_view base) {
    if (const std::optional<std::string_view> relative = below(temp, base)) return Place{true, parent_of(*relative)};
    if (temp.starts_with('/')) return Place{false, parent_of(temp)};
    return std::nullopt;
}

// The folder a path of a journal names, by its text.
std::string folder_text(const Place& place, const std::string& base) {
    if (!place.inside) return std::string(place.folder);
    if (place.folder.empty()) return base;
    return (fs::path(base) / fs::path(std::string(place.folder))).native();
}

// The names of the records in a folder of records (those still being written have a
// temporary name).
std::vector<std::string> record_names(const Folder& records) {
    std::vector<std::string> names;
    detail::for_each_name(records, [&names](std::string_view name) {
        if (name.ends_with(kRecordSuffix) && !name.starts_with('.')) names.emplace_back(name);
    });
    return names;
}

// The record `name` in a folder of records, opened as it is now (not through a link, no wait
// for a pipe's writer), when it is a regular file; `opened` says what was opened.
Fd open_record(const Folder& records, const std::string& name, struct stat& opened) {
    Fd fd(::openat(records.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() >= 0 && (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))) fd.reset();
    return fd;
}

// What is left to read of a record; none when it cannot be read whole.
std::optional<std::string> read_record(const Fd& fd) {
    std::string text;
    if (detail::read_to_end(fd.get(), text, 2 * kMaxJournalBytes) != 0) return std::nullopt;
    return text;
}

// A record's text, as views of it: the tag and the folders of its temporary files (none for an
// earlier version's record, whose journal lists them) and its journal, when it got so far;
// none for a text that is not a record.
struct RecordText {
    std::optional<std::string_view> tag;
    std::vector<std::string_view> folders;
    std::optional<std::string_view> journal;
    std::string_view journal_text;
};

std::optional<RecordText> parse_record(std::string_view text) {
    RecordText out;
    if (text.starts_with(kRecordHeadOfJournal)) {
        text.remove_prefix(kRecordHeadOfJournal.size());
        out.journal = take_journal_path(text);
        if (!out.journal) return std::nullopt;
        out.journal_text = text;
        return out;
    }
    if (!text.starts_with(kRecordHead)) return std::nullopt;
    text.remove_prefix(kRecordHead.size());
    constexpr std::size_t kTagDigits = 2 * detail::kTagBytes;
    if (text.size() <= kTagDigits || text[kTagDigits] != '\n') return std::nullopt;
    out.tag = text.substr(0, kTagDigits);
    text.remove_prefix(kTagDigits + 1);
    // Entries as far as they are whole.
    while (text.starts_with(kFolderEntry)) {
        std::string_view rest = text.substr(kFolderEntry.size());
        const std::optional<std::string_view> folder = take_journal_path(rest);
        if (!folder) return out;
        out.folders.push_back(*folder);
        text = rest;
    }
    if (text.starts_with(kJournalEntry)) {
        text.remove_prefix(kJournalEntry.size());
        out.journal = take_journal_path(text);
        if (out.journal) out.journal_text = text;
    }
    return out;
}

// Whether the user's folder of records holds a record of this very journal: the word that
// vouches for its renames outside the folder. Locked records belong to commits that run.
bool recorded_in(const fs::path& records, std::string_view journal_path, std::string_view text) {
    auto folder = Folder::open(records);
    if (!folder.ok()) return false;
    for (const std::string& name : record_names(**folder)) {
        struct stat st {};
        const Fd fd = open_record(**folder, name, st);
        if (fd.get() < 0) continue;
        const std::optional<std::string> record = read_record(fd);
        if (!record) continue;
        const std::optional<RecordText> parsed = parse_record(*record);
        if (parsed && parsed->journal == journal_path && parsed->journal_text == text) return true;
    }
    return false;
}

// Whose word makes a journal's renames outside its folder, or of files that are not the
// user's, this program's own.
using Vouch = std::function<bool(std::string_view journal_text)>;

// Who an account is: its name, or its number where the system has none.
std::string account_name(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : std::size_t{16384});
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return json::repair_utf8(found->pw_name);
    }
    return std::to_string(uid);
}

// Whose a journal is: the account that wrote it, named when it is not the user's own.
struct JournalOwner {
    uid_t uid = 0;
    std::optional<std::string> other;  // its name, for another account's

    static JournalOwner of(uid_t uid) {
        JournalOwner out{uid, std::nullopt};
        if (uid != ::geteuid()) out.other = account_name(uid);
        return out;
    }
};

bool sticky(const Folder& folder) {
    struct stat st {};
    return ::fstat(folder.fd(), &st) == 0 && (st.st_mode & S_ISVTX) != 0;
}

// An earlier export into `folder` that cannot be completed now: why, and who completes it.
std::string unfinished_text(const Folder& folder, const JournalOwner& owner, std::string_view why) {
    if (owner.other) {
        const std::string& who = *owner.other;
        return "Não foi possível concluir a exportação anterior para " + folder.path().string() + ", de " + who + ": " +
               std::string(why) + ". Fica concluída no próximo arranque do Delva de " + who +
               " ou na próxima exportação de " + who + " para esta pasta.";
    }
    return "Não foi possível concluir a exportação anterior para " + folder.path().string() + ": " + std::string(why) +
           ". Fica concluída no próximo arranque do Delva ou na próxima exportação para esta pasta.";
}

// Another account's journal in a folder with the sticky bit: there only that account may
// rename its files, and this program does not do for it what the system would refuse it.
std::string left_text(const Folder& folder, const fs::path& journal, const std::string& who) {
    return "Não foi possível exportar para " + folder.path().string() + ": o diário " + journal.string() +
           " é de uma exportação de " + who +
           " que ficou por concluir, e numa pasta com o bit sticky só essa conta pode mudar os seus ficheiros. Fica "
           "concluída no próximo arranque do Delva de " +
           who + " ou na próxima exportação de " + who +
           " para esta pasta. Se ninguém aí conhece este diário, quem tiver permissão para isso pode apagá-lo com os "
           "ficheiros temporários que nomeia.";
}

// Moves a journal that is not to be followed aside, to a visible name in its folder that says
// what it is, never over another file; the export goes on.
Result<RollForward, std::string> set_aside(const Folder& folder, const std::string& name, const JournalOwner& owner,
                                           RollForward out, std::string why) {
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    // 0 once renamed, else the errno; EEXIST moves on to the next name.
    auto rename_to = [&folder, &name](const std::string& aside) {
        if (int err = detail::rename_fault(folder.path() / aside); err != 0) return err;
        if (::renameat2(folder.fd(), name.c_str(), folder.fd(), aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
        // A file system without the flag: the name is looked at first instead.
        struct stat st {};
        if (::fstatat(folder.fd(), aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
        return ::renameat(folder.fd(), name.c_str(), folder.fd(), aside.c_str()) == 0 ? 0 : errno;
    };
    int err = EEXIST;
    for (int n = 1; n < 1000 && err == EEXIST; ++n) {
        std::string aside = std::string(kSetAsidePrefix) + date;
        if (n > 1) aside.append("-").append(std::to_string(n));
        aside.append(".txt");
        err = rename_to(aside);
        if (err == 0) {
            sync_folder(folder);
            out.set_aside = folder.path() / aside;
            out.why = std::move(why);
            return out;
        }
    }
    // Whoever may remove it is told, never this user in particular: the folder may not let it.
    std::string text = "Não foi possível concluir a exportação anterior para " + folder.path().string() + ": o diário " +
                       out.journal.string();
    if (owner.other) text += ", de " + *owner.other + ",";
    text += " não é para seguir (" + why + ") e não pôde ser posto de parte: " + system_error_text(err) + ". ";
    text += owner.other ? "Pode apagá-lo " + *owner.other + " ou quem mais tiver permissão para apagar ficheiros nesta pasta."
                        : std::string("Pode apagá-lo quem tiver permissão para apagar ficheiros nesta pasta.");
    return fail(std::move(text));
}

// Where each rename of a journal is, from its text alone; why the journal is not one this
// program could have written into `base`, when it is not.
Result<std::vector<Place>, std::string> places_of(const std::vector<Rename>& renames, const std::string& base,
                                                  const std::function<bool()>& vouched) {
    std::vector<Place> places(renames.size());
    bool outside = false;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        const Rename& r = renames[i];
        if (r.temp.size() >= PATH_MAX || r.target.size() >= PATH_MAX) {
            return fail("nomeia um caminho mais longo do que o sistema admite");
        }
        if (!temporary_of(r.temp, r.target)) {
            return fail("nomeia a mudança de " + std::string(r.temp) + " para " + std::string(r.target) +
                        ", que não é a de um ficheiro temporário do Delva sobre o seu destino");
        }
        const std::optional<Place> place = place_of(r.temp, base);
        if (!place) return fail("nomeia um caminho relativo: " + std::string(r.temp));
        places[i] = *place;
        outside = outside || !place->inside;
    }
    if (outside && !vouched()) {
        return fail(std::string("nomeia ficheiros fora da sua pasta, e nenhum registo de exportação deste utilizador o confirma"));
    }
    return places;
}

enum class RenameState : std::uint8_t { Pending, Done };

std::string through_a_link(const std::string& folder) {
    return "passa por uma ligação simbólica ou por um ficheiro em " + folder;
}

// Why a journal is not followed: one that can never be completed is set aside; another
// account's that only that account may complete (the sticky bit) is left as it is.
struct NotFollowed {
    bool left = false;
    std::string why;
};

// What of each rename is on disk: made already (its temporary file or its folder gone) or to be
// made; `failure` says why the first that cannot be made now cannot; why the journal is not to be
// followed, when it is not: a link or a file on the way, a temporary file or a target that is
// no regular file, a temporary file with another link (the target would become that file), or
// a rename that is not this user's to make. The user makes a rename of a file of their own;
// another account's only in a folder without the sticky bit, where that account could make it
// too, when the journal is that account's (a colleague's export in a folder shared through a
// group); and any rename of a journal their own record holds.
Result<std::vector<RenameState>, NotFollowed> states_on_disk(const std::shared_ptr<const Folder>& folder,
                                                             const std::vector<Rename>& renames,
                                                             const std::vector<Place>& places, const std::string& base,
                                                             const JournalOwner& owner,
                                                             const std::function<bool()>& vouched,
                                                             std::optional<std::string>& failure) {
    auto set_aside_for = [](std::string why) { return fail(NotFollowed{false, std::move(why)}); };
    std::vector<RenameState> states(renames.size(), RenameState::Pending);
    const uid_t user = ::geteuid();
    Walk walk(folder);
    const Folder* seen = nullptr;  // the folder of the last rename, and what it allows
    bool seen_sticky = false;
    int seen_unwritable = 0;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        const Rename& r = renames[i];
        auto at = walk.at(places[i]);
        if (!at.ok()) {
            // A folder that is gone holds no temporary file to rename.
            if (at.error() == ENOENT) {
                states[i] = RenameState::Done;
            } else if (at.error() == ENOTDIR || at.error() == EINVAL) {
                return set_aside_for(through_a_link(folder_text(places[i], base)));
            } else if (at.error() == ENAMETOOLONG) {
                return set_aside_for("nomeia uma pasta de nome mais longo do que o sistema admite: " +
                                     folder_text(places[i], base));
            } else if (!failure) {
                failure = folder_text(places[i], base) + ": " + system_error_text(at.error());
            }
            continue;
        }
        if (*at != seen) {
            seen = *at;
            seen_sticky = sticky(**at);
            seen_unwritable = ::faccessat((*at)->fd(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
        }
        const std::string temp(name_of(r.temp));
        const std::string target(name_of(r.target));
        if (target.size() > NAME_MAX) {
            return set_aside_for("nomeia um ficheiro de nome mais longo do que o sistema admite: " + target);
        }
        struct stat st {};
        if (::fstatat((*at)->fd(), temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                states[i] = RenameState::Done;
            } else if (!failure) {
                failure = std::string(r.temp) + ": " + system_error_text(errno);
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) return set_aside_for(std::string(r.temp) + " " + std::string(kNotRegularFile));
        if (st.st_nlink != 1) {
            return set_aside_for("nomeia o ficheiro temporário " + std::string(r.temp) +
                                 ", que tem outro nome noutro sítio: o destino passaria a ser esse ficheiro");
        }
        if (st.st_uid != user && !vouched()) {
            if (!owner.other || st.st_uid != owner.uid) {
                return set_aside_for("nomeia o ficheiro temporário " + std::string(r.temp) + ", de " +
                                     account_name(st.st_uid) + ", que não é de quem escreveu o diário");
            }
            if (seen_sticky) return fail(NotFollowed{true, {}});
        }
        if (::fstatat((*at)->fd(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            return set_aside_for(std::string(r.target) + " " + std::string(kNotRegularFile));
        }
        // A folder this user may not write: none of the renames is made.
        if (seen_unwritable != 0 && !failure) failure = folder_text(places[i], base) + ": " + system_error_text(seen_unwritable);
    }
    return states;
}

// Makes every pending rename that can be made now, whatever cannot be yet. `failure` says why
// the first that could not be made was not; `swapped`, the folder that became a link or a file
// since it was looked at, when one did.
void rename_pending(const std::shared_ptr<const Folder>& folder, const std::vector<Rename>& renames,
                    const std::vector<Place>& places, const std::vector<RenameState>& states, const std::string& base,
                    std::optional<std::string>& failure, std::optional<std::string>& swapped) {
    Walk walk(folder);
    for (std::size_t i = 0; i < renames.size(); ++i) {
        if (states[i] == RenameState::Done) continue;
        const Rename& r = renames[i];
        auto at = walk.at(places[i]);
        if (!at.ok()) {
            if (at.error() == ENOTDIR || at.error() == EINVAL || at.error() == ELOOP) {
                if (!swapped) swapped = folder_text(places[i], base);
            } else if (!failure) {
                failure = folder_text(places[i], base) + ": " + system_error_text(at.error());
            }
            continue;
        }
        const std::string temp(name_of(r.temp));
        const std::string target(name_of(r.target));
        int err = detail::rename_fault(fs::path(std::string(r.target)));
        if (err == 0 && ::renameat((*at)->fd(), temp.c_str(), (*at)->fd(), target.c_str()) != 0) err = errno;
        if (err != 0 && err != ENOENT) {  // ENOENT: renamed meanwhile
            if (!failure) failure = "não foi possível substituir " + std::string(r.target) + ": " + system_error_text(err);
            continue;
        }
        if (err == 0) walk.touched(*at);
    }
    walk.finish();
}

// Follows a journal whose text is read: every rename it lists checked first, from its text and
// then on disk, and only then made; the journal goes once all of them are. A journal of another
// account in a folder with the sticky bit is left as it is, for that account to complete.
// Failure: why it cannot be completed or set aside now, and who completes it.
Result<RollForward, std::string> follow(const std::shared_ptr<const Folder>& folder, const std::string& name,
                                        std::string_view text, const JournalOwner& owner, const Vouch& vouch) {
    RollForward out{folder->path() / name, std::nullopt, {}};
    std::optional<bool> vouched_once;
    const std::function<bool()> vouched = [&] {
        if (!vouched_once) vouched_once = vouch && vouch(text);
        return *vouched_once;
    };
    const std::optional<std::vector<Rename>> renames = read_journal(text);
    // A journal is written whole before it takes its name, so one cut short is no journal of
    // this program's.
    if (!renames) return set_aside(*folder, name, owner, std::move(out), "não é um diário de mudanças de nome completo");
    const std::string base = absolute_text(folder->path());
    auto places = places_of(*renames, base, vouched);
    if (!places.ok()) return set_aside(*folder, name, owner, std::move(out), std::move(places).error());
    if (owner.other && sticky(*folder) && !vouched()) return fail(left_text(*folder, out.journal, *owner.other));
    std::optional<std::string> failure;
    auto states = states_on_disk(folder, *renames, *places, base, owner, vouched, failure);
    if (!states.ok()) {
        if (states.error().left) return fail(left_text(*folder, out.journal, *owner.other));
        return set_aside(*folder, name, owner, std::move(out), std::move(states).error().why);
    }
    // What cannot be completed now is left whole for later: nothing of it is renamed.
    if (failure) return fail(unfinished_text(*folder, owner, *failure));
    std::optional<std::string> swapped;
    rename_pending(folder, *renames, *places, *states, base, failure, swapped);
    if (swapped) {
        return set_aside(*folder, name, owner, std::move(out), through_a_link(*swapped));
    }
    if (failure) return fail(unfinished_text(*folder, owner, *failure));
    if (::unlinkat(folder->fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return fail(unfinished_text(*folder, owner, out.journal.string() + ": " + system_error_text(errno)));
    }
    sync_folder(*folder);
    return out;
}

// The journal `name` in `folder`, read as a file this program could have written there.
struct JournalFile {
    bool present = false;
    int error = 0;                    // the errno of one that is there but cannot be read now
    std::optional<uid_t> owner;       // whose it is, when that could be seen
    std::optional<std::string> text;  // none when present but not to be followed, and why
    std::string why;
};

JournalFile read_journal_file(const Folder& folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return JournalFile{};
        return JournalFile{true, errno, std::nullopt, std::nullopt, {}};
    }
    const uid_t owner = st.st_uid;
    auto refused = [owner](std::string why) { return JournalFile{true, 0, owner, std::nullopt, std::move(why)}; };
    auto failed = [owner](int err) { return JournalFile{true, err, owner, std::nullopt, {}}; };
    if (S_ISLNK(st.st_mode)) return refused("é uma ligação simbólica");
    if (!S_ISREG(st.st_mode)) return refused(std::string(kNotRegularFile));
    const std::string too_large = "tem mais de " + std::to_string(kMaxJournalBytes >> 20) + " MiB";
    if (static_cast<std::uint64_t>(st.st_size) > kMaxJournalBytes) return refused(too_large);
    // As it is now: not through a link put in its place meanwhile, no wait for a pipe's writer.
    Fd fd(::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return JournalFile{};
        if (errno == ELOOP) return refused("é uma ligação simbólica");
        return failed(errno);
    }
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return refused(std::string(kNotRegularFile));
    std::string text;
    if (int err = detail::read_to_end(fd.get(), text, kMaxJournalBytes); err != 0) {
        if (err == EFBIG) return refused(too_large);
        return failed(err);
    }
    return JournalFile{true, 0, st.st_uid, std::move(text), {}};
}

// Removes what is left of the temporary files an earlier version's record lists: its journal
// was rolled forward, set aside, replaced by another commit's, or never written.
void remove_recorded_temporaries(const std::shared_ptr<const Folder>& folder, const std::vector<Rename>& renames) {
    const std::string base = absolute_text(folder->path());
    Walk walk(folder);
    for (const Rename& r : renames) {
        if (!temporary_of(r.temp, r.target) || r.temp.size() >= PATH_MAX) continue;
        const std::optional<Place> place = place_of(r.temp, base);
        if (!place) continue;
        auto at = walk.at(*place);
        if (!at.ok()) continue;
        const std::string temp(name_of(r.temp));
        struct stat st {};
        if (::fstatat((*at)->fd(), temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat((*at)->fd(), temp.c_str(), 0);
        }
    }
}

// Removes what is left of a commit's temporary files: in the folders its record names, the
// regular files whose names carry its tag, which no other write gives. Failure: the first
// folder that would not let one go, and why; the record then stays for the next time.
Status remove_tagged_temporaries(const std::vector<std::string_view>& folders, std::string_view tag) {
    std::optional<std::string> failure;
    for (std::string_view path : folders) {
        auto folder = Folder::open(fs::path(std::string(path)));
        if (!folder.ok()) {
            // A folder that is gone took the files with it.
            if (folder.error() != ENOENT && folder.error() != ENOTDIR && !failure) {
                failure = std::string(path) + ": " + system_error_text(folder.error());
            }
            continue;
        }
        std::vector<std::string> ours;
        detail::for_each_name(**folder, [&](std::string_view name) {
            const std::optional<std::string_view> random = detail::temp_random(name);
            if (random && random->starts_with(tag)) ours.emplace_back(name);
        });
        bool removed = false;
        for (const std::string& name : ours) {
            struct stat st {};
            if (::fstatat((*folder)->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            if (::unlinkat((*folder)->fd(), name.c_str(), 0) == 0) {
                removed = true;
            } else if (errno != ENOENT && !failure) {
                failure = std::string(path) + ": " + system_error_text(errno);
            }
        }
        if (removed) sync_folder(**folder);
    }
    if (failure) return fail(std::move(*failure));
    return {};
}

// How a journal names a folder its batch writes into: by its path below the journal's folder
// when a walk from there without links reaches that very folder, as a roll-forward will walk;
// else (a document the user chose through a link) by its path with every link resolved, which
// only the user's own record vouches for.
std::string journal_folder_text(const Folder& journal_folder, const Folder& folder) {
    const std::string own = absolute_text(folder.path());
    if (&folder == &journal_folder) return own;
    if (const std::optional<std::string_view> relative = below(own, absolute_text(journal_folder.path()))) {
        auto walked = journal_folder.descend(*relative);
        struct stat reached {}, staged {};
        if (walked.ok() && ::fstat((*walked)->fd(), &reached) == 0 && ::fstat(folder.fd(), &staged) == 0 &&
            reached.st_dev == staged.st_dev && reached.st_ino == staged.st_ino) {
            return own;
        }
    }
    std::error_code ec;
    const fs::path real = fs::canonical(folder.path(), ec);
    return ec ? own : absolute_text(real);
}

// What became of a record left by a commit that did not finish.
enum class RecordOutcome : std::uint8_t {
    Finished,  // nothing is left for it to do: it goes
    Busy,      // an export into its folder runs, which rolls the journal forward first: it stays
};

// The journal a record names, rolled forward when it is still there and still the record's own.
Result<RecordOutcome, std::string> complete_journal(const RecordText& parsed, const std::vector<Rename>& renames,
                                                    const std::function<void(const RollForward&)>& set_aside_heard) {
    const fs::path journal{std::string(*parsed.journal)};
    auto folder = Folder::open(journal.parent_path());
    if (!folder.ok()) {
        // A folder that cannot be reached now (but is there) may be reached next time; one that
        // is gone took the export's files with it.
        if (folder.error() == ENOENT || folder.error() == ENOTDIR) return RecordOutcome::Finished;
        return fail(journal.parent_path().string() + ": " + system_error_text(folder.error()));
    }
    auto lock = FolderLock::take(**folder, std::chrono::milliseconds(0));
    if (!lock.ok()) return RecordOutcome::Busy;
    const std::string name = journal.filename().string();
    const JournalFile there = read_journal_file(**folder, name);
    // A journal there that cannot be read now may still have renames to complete: the record
    // stays for the next time, and its temporary files with it.
    if (there.error != 0) return fail(journal.string() + ": " + system_error_text(there.error));
    // Another commit's journal in its place, or one that is not to be followed, is that
    // commit's business: this one's was rolled forward by whoever wrote there next, or never
    // written.
    if (there.text && *there.text == parsed.journal_text) {
        auto rolled = follow(*folder, name, *there.text, JournalOwner::of(*there.owner),
                             [&parsed](std::string_view t) { return t == parsed.journal_text; });
        if (!rolled.ok()) return fail(std::move(rolled).error());
        if (rolled->set_aside && set_aside_heard) set_aside_heard(*rolled);
    }
    if (!parsed.tag) remove_recorded_temporaries(*folder, renames);
    return RecordOutcome::Finished;
}

Result<RecordOutcome, std::string> complete_record(std::string_view record,
                                                   const std::function<void(const RollForward&)>& set_aside_heard) {
    const std::optional<RecordText> parsed = parse_record(record);
    if (!parsed) return RecordOutcome::Finished;  // not a record: dropped
    if (parsed->journal) {
        // A journal cut short in the record was never written.
        if (const std::optional<std::vector<Rename>> renames = read_journal(parsed->journal_text)) {
            DELVA_TRY(const RecordOutcome outcome, complete_journal(*parsed, *renames, set_aside_heard));
            if (outcome == RecordOutcome::Busy) return outcome;
        }
    }
    if (parsed->tag) DELVA_TRY_VOID(remove_tagged_temporaries(parsed->folders, *parsed->tag));
    return RecordOutcome::Finished;
}

}  // namespace

Result<std::shared_ptr<CommitRecord>, std::string> CommitRecord::create(const fs::path& records) {
    auto failed = [&records](int err) { return fail(records.string() + ": " + system_error_text(err)); };
    std::error_code ec;
    fs::create_directories(records, ec);
    if (ec) return failed(ec.value());
    auto folder = Folder::open(records);
    if (!folder.ok()) return failed(folder.error());
    std::string tag = detail::random_hex<detail::kTagBytes>();
    std::string text(kRecordHead);
    text.append(tag).push_back('\n');

    // Locked under a temporary name before it is renamed into place: a record is seen whole
    // and locked, or not at all.
    const std::string name = detail::random_hex<8>() + std::string(kRecordSuffix);
    const std::string temp = detail::temp_name(name, detail::random_hex<detail::kRandomBytes>());
    const int dir = (*folder)->fd();
    Fd fd(::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return failed(errno);
    int err = ::flock(fd.get(), LOCK_EX) != 0 ? errno : detail::write_all(fd.get(), text);
    if (err == 0 && ::fdatasync(fd.get()) != 0) err = errno;
    if (err == 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir, temp.c_str(), 0);
        return failed(err);
    }
    sync_folder(**folder);
    return std::make_shared<CommitRecord>(Token{}, std::move(folder).value(), name, fd.release(), std::move(tag));
}

CommitRecord::CommitRecord(Token, std::shared_ptr<const Folder> records, std::string name, int fd, std::string tag)
    : records_(std::move(records)), name_(std::move(name)), fd_(fd), tag_(std::move(tag)) {}

CommitRecord::~CommitRecord() {
    // Removed while still locked, so that no one who waits for the lock finds it whole.
    if (!stays_) ::unlinkat(records_->fd(), name_.c_str(), 0);
    ::close(fd_);
}

int CommitRecord::append(std::string_view text) {
    if (int err = detail::write_all(fd_, text); err != 0) return err;
    return ::fdatasync(fd_) == 0 ? 0 : errno;
}

int CommitRecord::note_folder(const Folder& folder) { return note_folders({&folder}); }

int CommitRecord::note_folders(const std::vector<const Folder*>& folders) {
    std::string entries;
    std::vector<const Folder*> looked_at;  // the same folder is often given for many files
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ids;
    const std::lock_guard lock(mutex_);
    for (const Folder* folder : folders) {
        if (std::find(looked_at.begin(), looked_at.end(), folder) != looked_at.end()) continue;
        looked_at.push_back(folder);
        struct stat st {};
        if (::fstat(folder->fd(), &st) != 0) return errno;
        const std::pair<std::uint64_t, std::uint64_t> id{st.st_dev, st.st_ino};
        if (std::find(noted_.begin(), noted_.end(), id) != noted_.end() || std::find(ids.begin(), ids.end(), id) != ids.end()) {
            continue;
        }
        entries.append(kFolderEntry);
        add_journal_path(entries, absolute_text(folder->path()));
        ids.push_back(id);
    }
    if (entries.empty()) return 0;
    if (int err = append(entries); err != 0) return err;
    noted_.insert(noted_.end(), ids.begin(), ids.end());
    return 0;
}

int CommitRecord::note_journal(std::string_view journal, std::string_view text) {
    std::string entry(kJournalEntry);
    add_journal_path(entry, journal);
    entry.append(text);
    const std::lock_guard lock(mutex_);
    return append(entry);
}

void CommitRecord::left_behind() {
    const std::lock_guard lock(mutex_);
    stays_ = true;
}

void CommitRecord::keep() { left_behind(); }

Result<RollForward, std::string> roll_forward(const std::shared_ptr<const Folder>& folder, const std::string& name,
                                              const std::optional<fs::path>& records) {
    RollForward out{folder->path() / name, std::nullopt, {}};
    const JournalFile there = read_journal_file(*folder, name);
    if (!there.present) return out;
    const JournalOwner owner = JournalOwner::of(there.owner.value_or(::geteuid()));
    auto written = [](Result<RollForward, std::string> r) -> Result<RollForward, std::string> {
        if (r.ok()) return r;
        return fail(std::move(r).error() + std::string(kNothingWritten));
    };
    if (there.error != 0) {
        return written(fail(unfinished_text(*folder, owner, out.journal.string() + ": " + system_error_text(there.error))));
    }
    if (!there.text) return written(set_aside(*folder, name, owner, std::move(out), there.why));
    const std::string journal_path = absolute_text(out.journal);
    Vouch vouch;
    if (records) {
        vouch = [&records, &journal_path](std::string_view text) { return recorded_in(*records, journal_path, text); };
    }
    return written(follow(folder, name, *there.text, owner, vouch));
}

Result<RollForward, std::string> roll_forward(const fs::path& journal) {
    auto folder = Folder::open(journal.parent_path());
    if (!folder.ok()) {
        if (folder.error() == ENOENT) return RollForward{journal, std::nullopt, {}};
        return fail(journal.parent_path().string() + ": " + system_error_text(folder.error()));
    }
    return roll_forward(*folder, journal.filename().string());
}

Status complete_recorded(const fs::path& records, const std::function<void(const RollForward&)>& set_aside_heard) {
    struct stat st {};
    if (::lstat(records.c_str(), &st) != 0) return {};
    auto folder = Folder::open(records);
    if (!folder.ok()) return fail(system_error_text(folder.error()));
    const int dir = (*folder)->fd();
    std::optional<std::string> failure;
    bool removed = false;  // the folder is flushed only when it changed
    for (const std::string& name : record_names(**folder)) {
        struct stat opened {};
        const Fd fd = open_record(**folder, name, opened);
        if (fd.get() < 0) continue;
        // Locked: its commit runs. Unlocked but no longer there: its commit ended meanwhile.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat now {};
        if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != opened.st_ino ||
            now.st_dev != opened.st_dev) {
            continue;
        }
        const std::optional<std::string> text = read_record(fd);
        if (!text) continue;
        auto done = complete_record(*text, set_aside_heard);
        if (!done.ok()) {
            if (!failure) failure = std::move(done).error();
            continue;
        }
        if (*done == RecordOutcome::Finished && ::unlinkat(dir, name.c_str(), 0) == 0) removed = true;
    }
    // A record killed while it was written never got its name.
    if (detail::remove_stale_temporaries(**folder, [](std::string_view) { return true; })) removed = true;
    if (removed) sync_folder(**folder);
    if (failure) return fail(std::move(*failure));
    return {};
}

Result<void, BatchWriteFailure> AtomicFileBatch::commit_with_journal(const Journal& journal) {
    using Stage = WriteFailure::Stage;
    const std::vector<const Folder*> folders = touched_folders();
    DELVA_TRY_VOID(flush_staged(folders));
    const fs::path journal_path = journal.folder->path() / journal.name;
    auto journal_failed = [&](WriteFailure failure) -> Result<void, BatchWriteFailure> {
        BatchWriteFailure out{0, journal_path, std::move(failure)};
        discard();
        return fail(std::move(out));
    };
    std::vector<std::pair<const Folder*, std::string>> named;  // each folder's text, once
    std::string text(kJournalHead);
    for (const Staged& s : staged_) {
        auto known = std::find_if(named.begin(), named.end(), [&s](const auto& n) { return n.first == s.folder.get(); });
        if (known == named.end()) known = named.insert(named.end(), {s.folder.get(), journal_folder_text(*journal.folder, *s.folder)});
        add_journal_path(text, (fs::path(known->second) / s.temp).native());
        add_journal_path(text, (fs::path(known->second) / s.name).native());
    }
    text.append(kJournalEnd);
    if (journal.record) {
        // The journal's own temporary file is made in its folder: noted first, since nothing
        // may follow the journal in the record.
        int err = journal.record->note_folder(*journal.folder);
        if (err == 0) err = journal.record->note_journal(absolute_text(journal_path), text);
        if (err != 0) return journal_failed(WriteFailure{Stage::Create, system_error_text(err)});
    }
    detail::commit_step(0);
    {
        auto file = AtomicFile::open_in(journal.folder, journal.name, /*clean_stale=*/true, AtLink::Refuse, journal.record);
        if (!file.ok()) return journal_failed(std::move(file).error());
        if (auto w = file->write(text); !w.ok()) return journal_failed(std::move(w).error());
        if (auto c = file->commit(); !c.ok()) return journal_failed(std::move(c).error());
    }
    detail::commit_step(1);

    // From here on the batch is decided.
    if (const auto failed = rename_staged(/*journaled=*/true)) {
        const auto [at, err] = *failed;
        BatchWriteFailure failure{at, staged_[at].target, WriteFailure{Stage::Commit, system_error_text(err)}, true,
                                  staged_.size()};
        // The journal, the record (let go, for the next start) and the temporary files still
        // to rename stay for whoever completes them.
        if (journal.record) journal.record->keep();
        staged_.clear();
        for (const Folder* folder : folders) sync_folder(*folder);
        return fail(std::move(failure));
    }
    for (const Folder* folder : folders) sync_folder(*folder);
    detail::commit_step(1 + staged_.size());
    ::unlinkat(journal.folder->fd(), journal.name.c_str(), 0);
    sync_folder(*journal.folder);
    detail::commit_step(2 + staged_.size());
    remove_stale(folders);
    return {};
}

std::string interrupted_commit_text(const fs::path& folder, std::size_t done, std::size_t total, const fs::path& file,
                                    std::string_view why) {
    return "A exportação para " + folder.string() + " ficou interrompida depois de " + std::to_string(done) + " de " +
           std::to_string(total) + " ficheiros: não foi possível substituir " + file.string() + ": " + std::string(why) +
           ". Fica concluída no próximo arranque do Delva ou na próxima exportação para esta pasta.";
}

Result<FolderLock, std::string> FolderLock::take(const Folder& folder, std::chrono::milliseconds wait) {
    // A descriptor of its own: a lock belongs to the open file, so another holder in this
    // process is another holder too.
    Fd fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return fail(folder.path().string() + ": " + system_error_text(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(fd.release());
        if (errno == EINTR) continue;
        // A file system without such locks: unlocked, as an export always was there.
        if (errno != EWOULDBLOCK) return FolderLock(-1);
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail("Erro ao exportar para " + folder.path().string() +
                        ": outra exportação para esta pasta ainda está em curso. Tente de novo quando terminar.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::chrono::milliseconds folder_lock_wait() {
    const std::int64_t set = g_lock_wait_ms.load();
    return set < 0 ? kFolderLockWait : std::chrono::milliseconds(set);
}


namespace testing {

void set_folder_lock_wait(std::optional<std::chrono::milliseconds> wait) {
    g_lock_wait_ms.store(wait ? wait->count() : -1);
}

}  // namespace testing

}  // namespace delva::files
