#include "models/json_free.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include "models/json_reader.hpp"

namespace delva::json {

struct FreeDocument::Storage {
    std::vector<Node> nodes;
    std::vector<std::uint32_t> kids;   // array elements, one contiguous run per array
    std::vector<MemberRef> members;    // object members, one sorted run per object
    std::string strings;               // long strings and number sources
    std::uint32_t root = 0;
    // The node every empty array of the text shares (arrays are never changed in place).
    std::uint32_t empty_array = std::numeric_limits<std::uint32_t>::max();
    // Keys are stored once: a property file repeats "meaning", "type" and "value" millions
    // of times. The deque keeps each text at a stable address for the lookup table.
    std::deque<std::string> key_texts;
    std::vector<std::string_view> keys;
    std::unordered_map<std::string_view, std::uint32_t> key_ids;

    // A document repeats a handful of keys: the last key seen in each of a few slots (by
    // length and first byte) answers most of them without hashing.
    static constexpr std::size_t kRecentSlots = 16;
    std::uint32_t recent[kRecentSlots] = {};
    bool recent_set[kRecentSlots] = {};

    std::uint32_t intern(std::string_view k) {
        const std::size_t slot = (k.size() * 7 + (k.empty() ? 0 : static_cast<unsigned char>(k[0]))) % kRecentSlots;
        if (recent_set[slot] && keys[recent[slot]] == k) return recent[slot];
        std::uint32_t id;
        if (auto it = key_ids.find(k); it != key_ids.end()) {
            id = it->second;
        } else {
            key_texts.emplace_back(k);
            id = static_cast<std::uint32_t>(keys.size());
            keys.emplace_back(key_texts.back());
            key_ids.emplace(keys.back(), id);
        }
        recent[slot] = id;
        recent_set[slot] = true;
        return id;
    }

    std::uint32_t add_node(const Node& n) {
        nodes.push_back(n);
        return static_cast<std::uint32_t>(nodes.size() - 1);
    }

    Node string_node(std::string_view s) {
        Node n{static_cast<std::uint8_t>(Value::Type::String), 0, 0, 0, 0};
        if (s.size() <= kInlineMax) {
            n.flags = static_cast<std::uint8_t>(kInline | s.size());
            std::memcpy(reinterpret_cast<char*>(&n) + 4, s.data(), s.size());
        } else {
            n.a = static_cast<std::uint32_t>(s.size());
            n.b = strings.size();
            strings.append(s);
        }
        return n;
    }

    std::string_view string_of(const Node& n) const {
        if (n.flags & kInline) {
            return std::string_view(reinterpret_cast<const char*>(&n) + 4, n.flags & 0x3F);
        }
        return std::string_view(strings.data() + n.b, n.a);
    }

    // Sorts one object's members by key bytes; of a repeated key only the last one stays.
    // `run` holds the members in source order.
    void sort_members(MemberRef* run, std::size_t& count) {
        auto less = [&](const MemberRef& x, const MemberRef& y) { return keys[x.key] < keys[y.key]; };
        // Stable, so a repeated key keeps its source order and the last one can be chosen.
        if (count <= 16) {
            for (std::size_t i = 1; i < count; ++i) {
                MemberRef m = run[i];
                std::size_t j = i;
                while (j > 0 && less(m, run[j - 1])) {
                    run[j] = run[j - 1];
                    --j;
                }
                run[j] = m;
            }
        } else {
            std::stable_sort(run, run + count, less);
        }
        std::size_t out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 1 < count && run[i + 1].key == run[i].key) continue;  // a later one wins
            run[out++] = run[i];
        }
        count = out;
    }

    std::uint32_t add_value(const Value& v);
};

namespace {

using Node = FreeDocument::Node;
using MemberRef = FreeDocument::MemberRef;
using Type = Value::Type;

Node scalar(Type t, std::uint64_t payload) { return Node{static_cast<std::uint8_t>(t), 0, 0, 0, payload}; }

std::uint64_t bits_of(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double double_of(std::uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Thrown by the builder when its budget is spent; the read ends with kBudgetSpent.
struct BudgetSpent {};

class FreeBuilder {
public:
    static constexpr bool kPositions = false;

    FreeBuilder(FreeDocument::Storage& s, MemoryBudget* budget) : s_(s), budget_(budget) {}

    void null(Position) { attach(add(scalar(Type::Null, 0))); }
    void boolean(bool b, Position) { attach(add(scalar(Type::Bool, b ? 1 : 0))); }
    void integer(std::int64_t i, Position) { attach(add(scalar(Type::Int, static_cast<std::uint64_t>(i)))); }
    void unsigned_integer(std::uint64_t u, std::string_view, Position) {
        // The decimal text of a UInt is its source text: JSON integers have one spelling.
        attach(add(scalar(Type::UInt, u)));
    }
    void floating(double d, std::string_view source, Position) {
        if (source.empty()) {
            attach(add(scalar(Type::Float, bits_of(d))));
            return;
        }
        before_append(s_.strings, source.size());
        Node n = scalar(Type::Float, s_.strings.size());
        n.flags = FreeDocument::kSource;
        n.a = static_cast<std::uint32_t>(source.size());
        s_.strings.append(source);
        attach(add(n));
    }
    void string(std::string_view str, Position) {
        if (str.size() > FreeDocument::kInlineMax) before_append(s_.strings, str.size());
        attach(add(s_.string_node(str)));
    }
    // An array gets its node when it ends, once it is known whether it needs one.
    void begin_array(Position) { frames_.push_back({kNoNode, kids_.size(), false, key_}); }
    void begin_object(Position) {
        const std::uint32_t id = add(scalar(Type::Object, 0));
        attach(id);
        frames_.push_back({id, members_.size(), true, key_});
    }
    void key(std::string_view k, Position) {
        const std::size_t known = s_.keys.size();
        key_ = s_.intern(k);
        if (s_.keys.size() != known) key_bytes_ += kKeyBytes + (k.size() > 15 ? k.size() + 1 : 0);
    }
    void end_array() {
        const Frame f = frames_.back();
        frames_.pop_back();
        const std::size_t count = kids_.size() - f.first;
        std::uint32_t id;
        if (count == 0) {
            id = empty_array();
        } else if (count == 1 && kids_.back() != s_.empty_array) {
            // The one element's node stands for the array around it too.
            id = kids_.back();
            ++s_.nodes[id].wraps;
        } else {
            before_append(s_.kids, count);
            Node n = scalar(Type::Array, s_.kids.size());
            n.a = static_cast<std::uint32_t>(count);
            id = add(n);
            s_.kids.insert(s_.kids.end(), kids_.begin() + static_cast<std::ptrdiff_t>(f.first), kids_.end());
        }
        kids_.resize(f.first);
        key_ = f.key;  // the key the array is the value of, when it is a member
        attach(id);
    }
    void end_object() {
        const Frame f = frames_.back();
        frames_.pop_back();
        std::size_t count = members_.size() - f.first;
        s_.sort_members(members_.data() + f.first, count);
        before_append(s_.members, count);
        Node& n = s_.nodes[f.node];
        n.a = static_cast<std::uint32_t>(count);
        n.b = s_.members.size();
        s_.members.insert(s_.members.end(), members_.begin() + static_cast<std::ptrdiff_t>(f.first),
                          members_.begin() + static_cast<std::ptrdiff_t>(f.first + count));
        members_.resize(f.first);
    }

    // Whether a buffer may be fitted to its contents: the copy is held beside it a moment. The
    // read is over, so a copy that does not fit is only skipped; it does not spend the budget.
    bool may_copy(std::uint64_t bytes) const { return !budget_ || budget_->charged() + bytes <= budget_->limit(); }

private:
    static constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();
    // A key's text, its view and its entry in the lookup table, beside the text's own bytes.
    static constexpr std::uint64_t kKeyBytes = 128;
    // The document is charged at least this often (in values), between the growths of its
    // buffers, at which it is charged too.
    static constexpr std::uint64_t kChargeEvery = 1 << 16;

    struct Frame {
        std::uint32_t node;
        std::size_t first;
        bool object;
        std::uint32_t key;
    };

    std::uint32_t add(const Node& n) {
        if (budget_ && s_.nodes.size() == s_.nodes.capacity()) account(s_.nodes.size() * sizeof(Node));
        return s_.add_node(n);
    }

    std::uint32_t empty_array() {
        if (s_.empty_array == kNoNode) s_.empty_array = add(scalar(Type::Array, 0));
        return s_.empty_array;
    }

    void attach(std::uint32_t id) {
        if (budget_ && ++values_ >= next_charge_) {
            account(0);
            next_charge_ = values_ + kChargeEvery;
        }
        if (frames_.empty()) {
            s_.root = id;
        } else if (frames_.back().object) {
            if (budget_ && members_.size() == members_.capacity()) account(members_.size() * sizeof(MemberRef));
            members_.push_back({key_, id});
        } else {
            if (budget_ && kids_.size() == kids_.capacity()) account(kids_.size() * sizeof(std::uint32_t));
            kids_.push_back(id);
        }
    }

    // Before `count` more go into a buffer of the document: they, and its old copy when it
    // grows for them, must fit.
    template <class Buffer>
    void before_append(const Buffer& buffer, std::size_t count) {
        if (!budget_) return;
        const std::size_t item = sizeof(typename Buffer::value_type);
        const bool grows = buffer.size() + count > buffer.capacity();
        if (grows || count >= (std::size_t{1} << 16)) account((count + (grows ? buffer.size() : 0)) * item);
    }

    // Charges the budget with what the document and the builder's stacks hold, and stops the
    // read when that, with `extra` bytes held a moment beside it, does not fit. The stacks keep
    // the room of their longest run, so they count at their highest.
    void account(std::uint64_t extra) {
        kids_high_ = std::max(kids_high_, kids_.size());
        members_high_ = std::max(members_high_, members_.size());
        const std::uint64_t held = s_.nodes.size() * sizeof(Node) + s_.kids.size() * sizeof(std::uint32_t) +
                                   s_.members.size() * sizeof(MemberRef) + s_.strings.size() + key_bytes_ +
                                   kids_high_ * sizeof(std::uint32_t) + members_high_ * sizeof(MemberRef);
        if (held > charged_) {
            if (!budget_->charge(held - charged_)) throw BudgetSpent{};
            charged_ = held;
        }
        if (extra > 0 && !budget_->fits(extra)) throw BudgetSpent{};
    }

    FreeDocument::Storage& s_;
    MemoryBudget* budget_;
    std::vector<Frame> frames_;
    std::vector<std::uint32_t> kids_;
    std::vector<MemberRef> members_;
    std::uint32_t key_ = 0;
    std::uint64_t values_ = 0;
    std::uint64_t next_charge_ = kChargeEvery;
    std::uint64_t charged_ = 0;
    std::uint64_t key_bytes_ = 0;
    std::size_t kids_high_ = 0;
    std::size_t members_high_ = 0;
};

}  // namespace

std::uint32_t FreeDocument::Storage::add_value(const Value& v) {
    switch (v.type()) {
        case Type::Null: return add_node(scalar(Type::Null, 0));
        case Type::Bool: return add_node(scalar(Type::Bool, v.as_bool() ? 1 : 0));
        case Type::Int: return add_node(scalar(Type::Int, static_cast<std::uint64_t>(v.as_int())));
        case Type::UInt: return add_node(scalar(Type::UInt, v.as_uint()));
        case Type::Float: {
            const std::string_view source = v.number_source();
            if (source.empty()) return add_node(scalar(Type::Float, bits_of(v.as_float())));
            Node n = scalar(Type::Float, strings.size());
            n.flags = kSource;
            n.a = static_cast<std::uint32_t>(source.size());
            strings.append(source);
            return add_node(n);
        }
        case Type::String: return add_node(string_node(v.as_string()));
        case Type::Array: {
            const std::uint32_t id = add_node(scalar(Type::Array, 0));
            std::vector<std::uint32_t> items;
            items.reserve(v.as_array().size());
            for (const auto& item : v.as_array()) items.push_back(add_value(item));
            nodes[id].a = static_cast<std::uint32_t>(items.size());
            nodes[id].b = kids.size();
            kids.insert(kids.end(), items.begin(), items.end());
            return id;
        }
        case Type::Object: {
            const std::uint32_t id = add_node(scalar(Type::Object, 0));
            std::vector<MemberRef> run;
            run.reserve(v.as_object().size());
            for (const auto& m : v.as_object()) {
                const std::uint32_t key = intern(m.key);
                run.push_back({key, add_value(m.value)});
            }
            std::size_t count = run.size();
            sort_members(run.data(), count);
            nodes[id].a = static_cast<std::uint32_t>(count);
            nodes[id].b = members.size();
            members.insert(members.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(count));
            return id;
        }
    }
    return add_node(scalar(Type::Null, 0));
}

namespace {
// Where a node is written: the text so far, and for a document written in parts, the edits
// and where each part goes once the text holds about `part_bytes`.
struct WriteTarget {
    std::string& out;
    const FreeDocument::MemberEdits* edits = nullptr;
    std::size_t part_bytes = 0;
    const std::function<void(std::string_view)>* drain = nullptr;

    void maybe_drain() {
        if (drain && out.size() >= part_bytes) {
            (*drain)(out);
            out.clear();
        }
    }
};

void write_node(WriteTarget& t, FreeNode n, bool pretty, int level);
}  // namespace

// ---- FreeDocument --------------------------------------------------------------------------

FreeDocument::FreeDocument() : s_(std::make_unique<Storage>()) {}
FreeDocument::FreeDocument(FreeDocument&&) noexcept = default;
FreeDocument& FreeDocument::operator=(FreeDocument&&) noexcept = default;
FreeDocument::~FreeDocument() = default;

FreeNode FreeDocument::root() const { return FreeNode(this, s_->root); }

namespace {

// `text_bytes`: the size of the text, or an estimate of it, for the buffers' first room.
template <class MakeReader>
Result<FreeDocument, Error> parse_free_with(std::uint64_t text_bytes, MemoryBudget* budget, MakeReader make_reader) {
    FreeDocument doc;
    auto& s = doc.storage();
    // Room for a property file up front, a little more than its indented text needs (with
    // two spaces a level, a node per 32 bytes, a member per 41, an element per 148 and two
    // fifths of the bytes in long strings; with four, fewer of each): a buffer that grows,
    // or is fitted afterwards, is briefly held twice, which for the strings of a 100 MB file
    // was some 90 MB at once. Room never written to is never resident either.
    const auto room = static_cast<std::size_t>(text_bytes);
    s.nodes.reserve(room / 30 + 4);
    s.members.reserve(room / 38 + 4);
    s.kids.reserve(room / 140 + 4);
    s.strings.reserve(room / 20 * 9 + 16);
    FreeBuilder builder(s, budget);
    try {
        auto reader = make_reader(builder);
        if (!reader.run()) return fail(std::move(reader.error()));
    } catch (const BudgetSpent&) {
        return fail(Error{std::string(kBudgetSpent), {}});
    }
    // Give back room that a text quite unlike a property file left unused; one buffer at a
    // time, so the copy costs at most the largest buffer once.
    auto fit = [&builder](auto& buffer) {
        using Item = typename std::remove_reference_t<decltype(buffer)>::value_type;
        if (buffer.capacity() > buffer.size() + buffer.size() / 2 + 64 && builder.may_copy(buffer.size() * sizeof(Item))) {
            buffer.shrink_to_fit();
        }
    };
    fit(s.nodes);
    fit(s.members);
    fit(s.kids);
    fit(s.strings);
    return doc;
}

}  // namespace

Result<FreeDocument, Error> parse_free(std::string_view text, MemoryBudget* budget) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return fail(Error{"document too large", {}});
    }
    return parse_free_with(text.size(), budget, [&](FreeBuilder& b) { return detail::Reader<FreeBuilder>(text, b); });
}

Result<FreeDocument, Error> parse_free(const detail::ReadSome& read, std::uint64_t size_hint, MemoryBudget* budget) {
    // The buffers' 32-bit offsets hold while the text is below 4 GiB; the source bounds it.
    std::uint64_t total = 0;
    bool too_large = false;
    detail::ReadSome counted = [&](char* into, std::size_t capacity) -> std::size_t {
        if (too_large) return 0;
        const std::size_t n = read(into, capacity);
        total += n;
        if (total >= std::numeric_limits<std::uint32_t>::max()) {
            too_large = true;
            return 0;
        }
        return n;
    };
    auto doc = parse_free_with(size_hint, budget, [&](FreeBuilder& b) {
        return detail::Reader<FreeBuilder, true>(counted, b);
    });
    if (too_large) return fail(Error{"document too large", {}});
    return doc;
}

void FreeDocument::set_member(FreeNode object, std::string_view key, const Value& value) {
    assert(object.document() == this && object.is_object());
    auto& s = *s_;
    const std::uint32_t value_id = s.add_value(value);
    const std::uint32_t key_id = s.intern(key);
    Node& n = s.nodes[object.id()];
    MemberRef* first = s.members.data() + n.b;
    MemberRef* last = first + n.a;
    MemberRef* at = std::lower_bound(first, last, key,
                                     [&](const MemberRef& m, std::string_view k) { return s.keys[m.key] < k; });
    if (at != last && at->key == key_id) {
        at->node = value_id;
        return;
    }
    // A new member: the object's run moves to the end of the member array with it inserted.
    const std::size_t before = static_cast<std::size_t>(at - first);
    const std::size_t old_start = n.b;
    const std::size_t count = n.a;
    std::vector<MemberRef> run;
    run.reserve(count + 1);
    run.insert(run.end(), s.members.begin() + static_cast<std::ptrdiff_t>(old_start),
               s.members.begin() + static_cast<std::ptrdiff_t>(old_start + before));
    run.push_back({key_id, value_id});
    run.insert(run.end(), s.members.begin() + static_cast<std::ptrdiff_t>(old_start + before),
               s.members.begin() + static_cast<std::ptrdiff_t>(old_start + count));
    Node& m = s.nodes[object.id()];
    m.b = s.members.size();
    m.a = static_cast<std::uint32_t>(run.size());
    s.members.insert(s.members.end(), run.begin(), run.end());
}

// The output is reserved from the document's own size, so a text of hundreds of megabytes
// is not built by repeated doubling and copying.
std::string FreeDocument::write_compact() const {
    std::string out;
    out.reserve(s_->strings.size() + s_->nodes.size() * 12 + 16);
    WriteTarget t{out};
    write_node(t, root(), false, 0);
    return out;
}

std::string FreeDocument::write_pretty() const {
    std::string out;
    out.reserve(s_->strings.size() + s_->nodes.size() * 24 + 16);
    WriteTarget t{out};
    write_node(t, root(), true, 0);
    return out;
}

void FreeDocument::write_pretty_in_parts(const MemberEdits* edits, std::size_t part_bytes,
                                         const std::function<void(std::string_view)>& drain) const {
    std::string out;
    out.reserve(part_bytes + part_bytes / 4);
    WriteTarget t{out, edits, part_bytes, &drain};
    write_node(t, root(), true, 0);
    if (!out.empty()) drain(out);
}

std::size_t FreeDocument::memory_bytes() const {
    const auto& s = *s_;
    std::size_t total = s.nodes.capacity() * sizeof(Node) + s.kids.capacity() * sizeof(std::uint32_t) +
                        s.members.capacity() * sizeof(MemberRef) + s.strings.capacity() +
                        s.keys.capacity() * sizeof(std::string_view);
    for (const auto& k : s.key_texts) total += sizeof(std::string) + (k.size() > 15 ? k.capacity() : 0);
    total += s.key_ids.size() * (sizeof(std::string_view) + sizeof(std::uint32_t) + 2 * sizeof(void*)) +
             s.key_ids.bucket_count() * sizeof(void*);
    return total;
}

// ---- FreeNode ------------------------------------------------------------------------------

namespace {
const Node& node_of(const FreeDocument* doc, std::uint32_t id) { return doc->storage().nodes[id]; }
}  // namespace

// A handle below its node's count of folded arrays is one of those arrays: one element, the
// next level in.
FreeNode::Type FreeNode::type() const {
    const Node& n = node_of(doc_, id_);
    return level_ < n.wraps ? Type::Array : static_cast<Type>(n.type);
}

bool FreeNode::as_bool() const {
    assert(is_bool());
    return node_of(doc_, id_).b != 0;
}

std::int64_t FreeNode::as_int() const {
    assert(type() == Type::Int);
    return static_cast<std::int64_t>(node_of(doc_, id_).b);
}

std::uint64_t FreeNode::as_uint() const {
    assert(type() == Type::UInt);
    return node_of(doc_, id_).b;
}

double FreeNode::as_float() const {
    const Node& n = node_of(doc_, id_);
    assert(level_ == n.wraps);
    switch (static_cast<Type>(n.type)) {
        case Type::Int: return static_cast<double>(static_cast<std::int64_t>(n.b));
        case Type::UInt: return static_cast<double>(n.b);
        default: break;
    }
    assert(n.type == static_cast<std::uint8_t>(Type::Float));
    if (n.flags & FreeDocument::kSource) {
        // Checked at reading: the text is a finite number.
        const std::string_view source = number_source();
        double d = 0.0;
        std::from_chars(source.data(), source.data() + source.size(), d);
        return d;
    }
    return double_of(n.b);
}

std::string_view FreeNode::as_string() const {
    assert(is_string());
    return doc_->storage().string_of(node_of(doc_, id_));
}

std::string_view FreeNode::number_source() const {
    const Node& n = node_of(doc_, id_);
    if (level_ == n.wraps && n.type == static_cast<std::uint8_t>(Type::Float) && (n.flags & FreeDocument::kSource)) {
        return std::string_view(doc_->storage().strings.data() + n.b, n.a);
    }
    return {};
}

std::size_t FreeNode::size() const {
    const Node& n = node_of(doc_, id_);
    if (level_ < n.wraps) return 1;
    if (n.type == static_cast<std::uint8_t>(Type::Array) || n.type == static_cast<std::uint8_t>(Type::Object)) {
        return n.a;
    }
    return 0;
}

FreeNode FreeNode::element(std::size_t i) const {
    const Node& n = node_of(doc_, id_);
    assert(is_array() && i < size());
    if (level_ < n.wraps) return FreeNode(doc_, id_, level_ + 1);
    return FreeNode(doc_, doc_->storage().kids[n.b + i]);
}

std::string_view FreeNode::key_at(std::size_t i) const {
    const Node& n = node_of(doc_, id_);
    assert(is_object() && i < n.a);
    const auto& s = doc_->storage();
    return s.keys[s.members[n.b + i].key];
}

FreeNode FreeNode::value_at(std::size_t i) const {
    const Node& n = node_of(doc_, id_);
    assert(is_object() && i < n.a);
    return FreeNode(doc_, doc_->storage().members[n.b + i].node);
}

std::optional<FreeNode> FreeNode::find(std::string_view key) const {
    if (!is_object()) return std::nullopt;
    const Node& n = node_of(doc_, id_);
    const auto& s = doc_->storage();
    const MemberRef* first = s.members.data() + n.b;
    const MemberRef* last = first + n.a;
    const MemberRef* at =
        std::lower_bound(first, last, key, [&](const MemberRef& m, std::string_view k) { return s.keys[m.key] < k; });
    if (at != last && s.keys[at->key] == key) return FreeNode(doc_, at->node);
    return std::nullopt;
}

Value FreeNode::to_value() const {
    switch (type()) {
        case Type::Null: return Value();
        case Type::Bool: return Value::boolean(as_bool());
        case Type::Int: return Value::integer(as_int());
        case Type::UInt: {
            Value v = Value::unsigned_integer(as_uint());
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, as_uint());
            ValueSourceAccess::set(v, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
            return v;
        }
        case Type::Float: {
            Value v = Value::floating(as_float());
            ValueSourceAccess::set(v, number_source());
            return v;
        }
        case Type::String: return Value::string(std::string(as_string()));
        case Type::Array: {
            Value::ArrayStorage items;
            items.reserve(size());
            for (FreeNode item : elements()) items.push_back(item.to_value());
            return Value::array(std::move(items));
        }
        case Type::Object: {
            Value::ObjectStorage members;
            members.reserve(size());
            for (FreeMember m : this->members()) members.push_back({std::string(m.key), m.value.to_value(), {}});
            return Value::object(std::move(members));
        }
    }
    return Value();
}

// ---- writing -------------------------------------------------------------------------------

namespace {

void append_edit(std::string& out, const Value& v, bool pretty, int level);

// A scalar of a document node or of a value, as the document writes it (a number as its
// source when it has one); false for an array or an object, which is not written.
template <class Scalar>
bool append_scalar(std::string& out, const Scalar& v) {
    char buf[32];
    switch (v.type()) {
        case Type::Null: out += "null"; return true;
        case Type::Bool: out += v.as_bool() ? "true" : "false"; return true;
        case Type::Int: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
            out.append(buf, r.ptr);
            return true;
        }
        case Type::UInt: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.as_uint());
            out.append(buf, r.ptr);
            return true;
        }
        case Type::Float: {
            const std::string_view source = v.number_source();
            if (!source.empty()) out += source;
            else append_float(out, v.as_float());
            return true;
        }
        case Type::String: append_quoted(out, v.as_string()); return true;
        case Type::Array:
        case Type::Object: return false;
    }
    return false;
}

void write_node(WriteTarget& t, FreeNode n, bool pretty, int level) {
    std::string& out = t.out;
    if (append_scalar(out, n)) return;
    switch (n.type()) {
        case Type::Null:
        case Type::Bool:
        case Type::Int:
        case Type::UInt:
        case Type::Float:
        case Type::String: return;  // written above
        case Type::Array: {
            const std::size_t count = n.size();
            if (count == 0) {
                out += "[]";
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < count; ++i) {
                if (i > 0) out.push_back(',');
                t.maybe_drain();
                if (pretty) {
                    out.push_back('\n');
                    out.append(static_cast<std::size_t>(level + 1) * 2, ' ');
                }
                write_node(t, n.element(i), pretty, level + 1);
            }
            if (pretty) {
                out.push_back('\n');
                out.append(static_cast<std::size_t>(level) * 2, ' ');
            }
            out.push_back(']');
            return;
        }
        case Type::Object: {
            // An edited object has the edit's member in place of its own of that key, or
            // beside the others at its place in key order.
            const Value* edit = nullptr;
            if (t.edits) {
                if (auto e = t.edits->values.find(n.id()); e != t.edits->values.end()) edit = &e->second;
            }
            const std::size_t count = n.size();
            if (count == 0 && !edit) {
                out += "{}";
                return;
            }
            out.push_back('{');
            bool first = true;
            auto member = [&](std::string_view key, const FreeNode* node, const Value* value) {
                if (!first) out.push_back(',');
                first = false;
                t.maybe_drain();
                if (pretty) {
                    out.push_back('\n');
                    out.append(static_cast<std::size_t>(level + 1) * 2, ' ');
                }
                append_quoted(out, key);
                out += pretty ? ": " : ":";
                if (node) write_node(t, *node, pretty, level + 1);
                else append_edit(out, *value, pretty, level + 1);
            };
            for (std::size_t i = 0; i < count; ++i) {
                const std::string_view key = n.key_at(i);
                if (edit && key >= t.edits->key) {
                    const bool replaces = key == t.edits->key;
                    member(t.edits->key, nullptr, edit);
                    edit = nullptr;
                    if (replaces) continue;
                }
                const FreeNode value = n.value_at(i);
                member(key, &value, nullptr);
            }
            if (edit) member(t.edits->key, nullptr, edit);
            if (pretty) {
                out.push_back('\n');
                out.append(static_cast<std::size_t>(level) * 2, ' ');
            }
            out.push_back('}');
            return;
        }
    }
}

// An edit's value as the document would write it had it been set into it (objects with their
// members in key order). A processed export writes one for each changed property: a scalar,
// the usual case, is written as write_node writes it, without a document of its own.
void append_edit(std::string& out, const Value& v, bool pretty, int level) {
    if (append_scalar(out, v)) return;
    FreeDocument one;
    one.storage().add_value(v);
    WriteTarget t{out};
    write_node(t, one.root(), pretty, level);
}

}  // namespace

void append_compact(std::string& out, FreeNode n) {
    WriteTarget t{out};
    write_node(t, n, false, 0);
}

std::string write_compact(FreeNode n) {
    std::string part;
    if (!n.is_array() && !n.is_object()) {
        append_compact(part, n);
        return part;
    }
    // A list or an object is written first in parts of 64 KiB that are let go: a value within
    // one part is then its whole text. A longer one is written again into room made once, since
    // a text grown by doubling leaves its earlier copies in the heap, which for a value of
    // megabytes was as much again.
    std::size_t drained = 0;
    const std::function<void(std::string_view)> count = [&drained](std::string_view piece) { drained += piece.size(); };
    WriteTarget measure{part, nullptr, std::size_t{1} << 16, &count};
    write_node(measure, n, false, 0);
    if (drained == 0) return part;
    std::string out;
    out.reserve(drained + part.size());
    append_compact(out, n);
    return out;
}

std::string write_pretty(FreeNode n) {
    std::string out;
    WriteTarget t{out};
    write_node(t, n, true, 0);
    return out;
}

}  // namespace delva::json
