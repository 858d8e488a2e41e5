#pragma once

// The free document: a compact in-memory form of any JSON text, for the properties file
// (hundreds of megabytes). It is read by the same reader as json::parse and follows the
// same rules (white space, escapes, UTF-8, depth limit 128, big numbers, no infinity), but
// holds its values differently:
//
//   - every object keeps its members sorted by key in byte order; a key repeated in one
//     object keeps its LAST value;
//   - values are 16-byte nodes in one array, strings live in one buffer (short strings
//     inside their node), keys are stored once per distinct key; no positions are kept;
//   - every empty array is one shared node, and an array whose one element is a value of its
//     own node is folded into that node (a count of the arrays around it), so that neither
//     a long list of empty lists nor a value nested a hundred lists deep costs a node for
//     each bracket pair: a text of such lists would otherwise take some 14 times its size.
//
// Walking (a FreeNode is a cheap handle, valid while its document lives and unchanged):
//
//   auto doc = json::parse_free(text);                 // Result<FreeDocument, Error>
//   FreeNode root = doc->root();
//   switch (root.type()) { ... }                       // json::Value::Type
//   for (FreeNode item : root.elements()) { ... }      // arrays, in order
//   for (FreeMember m : root.members()) {              // objects, keys in byte order
//       m.key;  m.value;
//   }
//   std::optional<FreeNode> v = root.find("value");    // binary search
//   v->as_int(); v->as_uint(); v->as_float(); v->as_string(); v->as_bool();
//   v->number_source();   // source text of an integer beyond the signed 64-bit range
//   json::write_compact(*v);                           // compact text of any node
//   v->to_value();                                     // deep copy into a json::Value
//
// Changing (the processed export writes values back in place):
//
//   doc->set_member(object_node, "value", json::Value::floating(2.5));   // replaces or adds
//   std::string out = doc->write_pretty();            // or write_compact()
//
// set_member keeps the object's key order; handles taken before a set_member stay valid
// (nodes are never moved or removed), but a member list read before it may be stale.

#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "models/json.hpp"
#include "models/json_budget.hpp"
#include "util/result.hpp"

namespace delva::json {

class FreeDocument;
struct FreeMember;

class FreeNode {
public:
    using Type = Value::Type;

    FreeNode() = default;

    Type type() const;
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_number() const { return type() == Type::Int || type() == Type::UInt || type() == Type::Float; }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    // Accessors assume the matching type, as Value's do.
    bool as_bool() const;
    std::int64_t as_int() const;
    std::uint64_t as_uint() const;
    double as_float() const;  // any number, converted
    std::string_view as_string() const;
    // The source text of an integer literal beyond the signed 64-bit range (UInt, or a Float
    // read from an integer literal beyond 2^64 - 1 or below -2^63). Empty otherwise.
    std::string_view number_source() const;

    // Elements of an array or members of an object; 0 for anything else.
    std::size_t size() const;
    FreeNode element(std::size_t i) const;
    std::string_view key_at(std::size_t i) const;
    FreeNode value_at(std::size_t i) const;
    std::optional<FreeNode> find(std::string_view key) const;

    // The elements of an array or the members of an object, by position; empty for any other
    // node.
    template <bool Members>
    class Range;
    using ElementRange = Range<false>;
    using MemberRange = Range<true>;
    ElementRange elements() const;
    MemberRange members() const;

    Value to_value() const;

    // The node's number: an object's is its own; the arrays folded around a value have the
    // value's number.
    std::uint32_t id() const { return id_; }
    const FreeDocument* document() const { return doc_; }
    friend bool operator==(FreeNode a, FreeNode b) {
        return a.doc_ == b.doc_ && a.id_ == b.id_ && a.level_ == b.level_;
    }

private:
    friend class FreeDocument;
    FreeNode(const FreeDocument* doc, std::uint32_t id, std::uint32_t level = 0) : doc_(doc), id_(id), level_(level) {}
    const FreeDocument* doc_ = nullptr;
    std::uint32_t id_ = 0;
    // How many of the arrays folded into the node are outside this handle: below the node's
    // count of them, the handle is one of those arrays, whose one element is the next level.
    std::uint32_t level_ = 0;
};

struct FreeMember {
    std::string_view key;
    FreeNode value;
};

class FreeDocument {
public:
    FreeDocument();
    FreeDocument(FreeDocument&&) noexcept;
    FreeDocument& operator=(FreeDocument&&) noexcept;
    FreeDocument(const FreeDocument&) = delete;
    FreeDocument& operator=(const FreeDocument&) = delete;
    ~FreeDocument();

    FreeNode root() const;

    // Sets member `key` of `object` (a node of this document) to `value`: the member's value
    // is replaced when the key is there, else the member is added at its place in key order.
    void set_member(FreeNode object, std::string_view key, const Value& value);

    std::string write_compact() const;
    std::string write_pretty() const;

    // Values to write in place of one member of some objects (or beside their other members,
    // at its place in key order, where an object has none), leaving the document as it is:
    // the text is the one set_member(object, key, value) for each and write_pretty would give.
    struct MemberEdits {
        std::string key;
        std::unordered_map<std::uint32_t, Value> values;  // by the object's node id
    };
    // The indented text with `edits` (none: nullptr) applied, handed to `drain` in parts of
    // about `part_bytes` as it is written, so that a large document is never written whole.
    void write_pretty_in_parts(const MemberEdits* edits, std::size_t part_bytes,
                               const std::function<void(std::string_view)>& drain) const;

    // Bytes the document holds (the capacity of every buffer), for measurements.
    std::size_t memory_bytes() const;

    // Internals (public for the builder and the handles; not an interface).
    struct Node {
        std::uint8_t type;    // Value::Type
        std::uint8_t flags;   // kInline | length, or kSource
        std::uint16_t wraps;  // the single-element arrays folded around this value
        std::uint32_t a;      // string length, element/member count, source length
        std::uint64_t b;      // payload: int, uint, double bits, buffer offset, first child
    };
    struct MemberRef {
        std::uint32_t key;
        std::uint32_t node;
    };
    static constexpr std::uint8_t kInline = 0x80;  // string bytes inside the node (a and b)
    static constexpr std::uint8_t kSource = 0x40;  // Float with source text in the buffer
    static constexpr std::size_t kInlineMax = 12;

    struct Storage;
    const Storage& storage() const { return *s_; }
    Storage& storage() { return *s_; }

private:
    std::unique_ptr<Storage> s_;
};

// Reads one whole JSON text into a free document. Errors as json::parse's. With a budget, the
// document and the reader's work space are charged to it as they grow (a buffer's old copy
// while it grows must fit too), and the read stops with kBudgetSpent once it is spent.
Result<FreeDocument, Error> parse_free(std::string_view text, MemoryBudget* budget = nullptr);
// The same from a text read in parts as it is parsed (a large file is then never held whole):
// `read` fills a buffer with up to the bytes asked for, 0 at the end. `size_hint`: the text's
// expected size, for the document's first room. A source that fails ends the text early; its
// caller tells that failure apart from what the reader then says.
Result<FreeDocument, Error> parse_free(const std::function<std::size_t(char*, std::size_t)>& read,
                                       std::uint64_t size_hint, MemoryBudget* budget = nullptr);

// The text of one node (and everything inside it), object members in key order.
std::string write_compact(FreeNode n);
std::string write_pretty(FreeNode n);
void append_compact(std::string& out, FreeNode n);

template <bool Members>
class FreeNode::Range {
public:
    using Item = std::conditional_t<Members, FreeMember, FreeNode>;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;
        iterator(FreeNode n, std::size_t i) : n_(n), i_(i) {}
        Item operator*() const {
            if constexpr (Members) {
                return {n_.key_at(i_), n_.value_at(i_)};
            } else {
                return n_.element(i_);
            }
        }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator t = *this;
            ++i_;
            return t;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        FreeNode n_;
        std::size_t i_;
    };
    explicit Range(FreeNode n) : n_(n) {}
    iterator begin() const { return {n_, 0}; }
    iterator end() const { return {n_, (Members ? n_.is_object() : n_.is_array()) ? n_.size() : 0}; }

private:
    FreeNode n_;
};

inline FreeNode::ElementRange FreeNode::elements() const { return ElementRange(*this); }
inline FreeNode::MemberRange FreeNode::members() const { return MemberRange(*this); }

}  // namespace delva::json
