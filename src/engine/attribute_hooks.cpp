/*
 * Hands out one shared, immutable hook set under a reader-writer lock; a caller's pointer keeps
 * its set alive after a replacement.
 */
#include "engine/attribute_hooks.hpp"

#include <mutex>
#include <shared_mutex>

namespace delva {

namespace {

std::shared_mutex g_hooks_mutex;

std::shared_ptr<const AttributeHooks>& hooks_slot() {
    static std::shared_ptr<const AttributeHooks> slot = std::make_shared<const AttributeHooks>();
    return slot;
}

}  // namespace

std::shared_ptr<const AttributeHooks> attribute_hooks() {
    std::shared_lock lock(g_hooks_mutex);
    return hooks_slot();
}

void set_attribute_hooks(AttributeHooks hooks) {
    auto next = std::make_shared<const AttributeHooks>(std::move(hooks));
    std::unique_lock lock(g_hooks_mutex);
    // `next` was declared before the lock, so the old set is released after the unlock.
    hooks_slot().swap(next);
}

}  // namespace delva
