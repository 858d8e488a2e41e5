/*
 * Turns a list of meanings into a hash table that finds the first position having a given meaning
 * or prefix. The build copies all the text, sizes the table, then inserts in list order, so an
 * earlier position wins over a later one. Slots hold no key text, only a position and a length
 * into that copy, so the text must be complete before the first insert and stay unchanged
 * afterwards.
 */
#include "state/meaning_index.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace delva {

namespace {

std::uint64_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// Needs a position below the number of meanings. For Door/width and Door/height starts_ is 0, 10,
// 21, so position 1 gives 11 bytes from offset 10.
std::string_view MeaningIndex::meaning(std::uint32_t position) const {
    return std::string_view(text_).substr(starts_[position], starts_[position + 1] - starts_[position]);
}

std::optional<std::size_t> MeaningIndex::find(std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t hash = key_hash(key);
    const std::size_t mask = slots_.size() - 1;
    // Keys are not removed and some slots stay empty, so the probe ends, and the first empty slot
    // proves the key absent.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.position == kEmpty) return std::nullopt;
        if (slot.hash == hash && slot.length == key.size() && meaning(slot.position).starts_with(key)) {
            return slot.position;
        }
    }
}

void MeaningIndex::insert(std::string_view key, std::uint64_t hash, std::uint32_t position) {
    // With 16 slots the eleventh key fits (110 against 112) and the twelfth doubles the table (120
    // against 112).
    if ((size_ + 1) * 10 > slots_.size() * 7) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.position == kEmpty) {
            slot = Slot{hash, position, static_cast<std::uint32_t>(key.size())};
            ++size_;
            return;
        }
        if (slot.hash == hash && slot.length == key.size() && meaning(slot.position).starts_with(key)) return;
    }
}

void MeaningIndex::grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == kEmpty) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].position != kEmpty) i = (i + 1) & mask;
        // Keys in the old table differ from one another, so the stored hash is enough and no text
        // is compared.
        slots_[i] = slot;
    }
}

MeaningIndex build_meaning_index(const std::vector<Property>& properties, std::uint64_t generation) {
    // Positions and key lengths are kept in 32 bits: no list in memory comes near either bound.
    if (properties.size() >= MeaningIndex::kEmpty) throw std::length_error("too many properties for the meaning index");
    MeaningIndex index;
    index.generation = generation;
    std::size_t bytes = 0;
    for (const Property& p : properties) {
        if (p.meaning.size() >= MeaningIndex::kEmpty) throw std::length_error("meaning too long for the meaning index");
        bytes += p.meaning.size();
    }
    index.text_.reserve(bytes);
    index.starts_.reserve(properties.size() + 1);
    for (const Property& p : properties) {
        index.starts_.push_back(index.text_.size());
        index.text_ += p.meaning;
    }
    index.starts_.push_back(index.text_.size());
    // Room for every meaning and one prefix in four without growing.
    std::size_t slots = 16;
    while (slots * 7 < (properties.size() + properties.size() / 4) * 10) slots *= 2;
    // 100 properties ask for room for 125 keys: 128 slots give 896 against 1250, so 256 are made.
    // A list with more prefixes still works, since insert grows the table.
    index.slots_.resize(slots);

    // The slots are far apart in a large table: the one of a meaning a few places ahead is
    // fetched while this one goes in.
    constexpr std::uint32_t kAhead = 16;
    const auto n = static_cast<std::uint32_t>(properties.size());
    std::uint64_t ahead[kAhead];
    const auto fetch = [&](std::uint32_t pos) {
        ahead[pos % kAhead] = key_hash(index.meaning(pos));
        __builtin_prefetch(&index.slots_[ahead[pos % kAhead] & (index.slots_.size() - 1)], 1);
    };
    for (std::uint32_t pos = 0; pos < std::min(kAhead, n); ++pos) fetch(pos);
    std::string_view previous;
    for (std::uint32_t pos = 0; pos < n; ++pos) {
        const std::string_view meaning = index.meaning(pos);
        index.insert(meaning, ahead[pos % kAhead], pos);
        // The entry of pos in the ring is reused for pos + kAhead, so the insert above must read
        // its hash first.
        if (pos + kAhead < n) fetch(pos + kAhead);
        for (std::size_t k = meaning.find('/'); k != std::string_view::npos; k = meaning.find('/', k + 1)) {
            // The meaning before has this very prefix before a "/": it is in already.
            if (previous.size() > k && previous[k] == '/' && previous.starts_with(meaning.substr(0, k))) continue;
            // A meaning that begins with "/" adds the empty key here.
            index.insert(meaning.substr(0, k), key_hash(meaning.substr(0, k)), pos);
        }
        previous = meaning;
    }
    return index;
}

}  // namespace delva
