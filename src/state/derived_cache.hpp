#pragma once

// A value worked out from some of the state's values, kept with those values so that the next
// reader of the very same values takes it instead of working it out again (the favourites
// page previews one file after another while the lists it reads stay as they are). The key is
// the values themselves, as shared pointers: a kept key holds its values, so a later value can
// never take the address of one it names. Each AppState owns its caches; the type of the
// value may be declared by the layer that fills the cache.
//
// Thread-safe. Its lock is held only to copy or swap one pointer and never while taking
// another lock, so it stays out of the lock order. Whatever a replaced entry held is released
// by the caller, outside that lock.

#include <memory>
#include <mutex>
#include <tuple>

namespace delva {

template <class Value, class... Sources>
class DerivedCache {
public:
    using Key = std::tuple<std::shared_ptr<const Sources>...>;

    DerivedCache() = default;
    DerivedCache(const DerivedCache&) = delete;
    DerivedCache& operator=(const DerivedCache&) = delete;

    // The value kept for exactly these values, or null.
    std::shared_ptr<const Value> find(const Key& key) const {
        const std::shared_ptr<const Entry> entry = current();
        return entry && entry->key == key ? entry->value : nullptr;
    }

    // Whatever value is kept, or null.
    std::shared_ptr<const Value> kept() const {
        const std::shared_ptr<const Entry> entry = current();
        return entry ? entry->value : nullptr;
    }

    // Keeps `value` for `key` in place of the entry before, which is returned for the caller
    // to drop (with the values its key held).
    std::shared_ptr<const void> keep(Key key, std::shared_ptr<const Value> value) {
        return exchange(std::make_shared<const Entry>(Entry{std::move(key), std::move(value)}));
    }

    // Keeps nothing; returns what was kept, as keep() does.
    std::shared_ptr<const void> clear() { return exchange(nullptr); }

private:
    struct Entry {
        Key key;
        std::shared_ptr<const Value> value;
    };

    std::shared_ptr<const Entry> current() const {
        std::lock_guard lock(mutex_);
        return entry_;
    }
    std::shared_ptr<const void> exchange(std::shared_ptr<const Entry> entry) {
        std::lock_guard lock(mutex_);
        entry_.swap(entry);
        return entry;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Entry> entry_;
};

}  // namespace delva
