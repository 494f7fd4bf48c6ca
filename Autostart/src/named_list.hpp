// A list of named items (the options of a section, the sections of a
// document) in the order added, with look-up by name in constant time, for
// reading in time linear in a file's size.
//
// The index is open addressing over the items' own names: a name is stored
// once, in its item, and a slot holds only the item's position and a part of
// its hash, so a look-up or an insertion touches one slot in the common case
// and growing the table never touches the names.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace zandrel::autostart {

template <class Item> // anything with a `name` member convertible to std::string_view
class NamedList {
  public:
    // The item named `name`, or null.
    const Item* find(std::string_view name) const {
        const size_t at = position(name);
        return at == NONE ? nullptr : &items_[at];
    }
    Item* find(std::string_view name) {
        const size_t at = position(name);
        return at == NONE ? nullptr : &items_[at];
    }

    // Appends `item`, whose name the list must not hold yet. The reference
    // stays valid until the next append.
    Item& add(Item&& item) {
        if ((items_.size() + 1) * 2 > slots_.size())
            grow();
        items_.push_back(std::move(item));
        place(items_.size() - 1, hash(items_.back().name));
        return items_.back();
    }

    void clear() {
        items_.clear();
        slots_.clear();
    }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    size_t size() const { return items_.size(); }

  private:
    static constexpr size_t NONE = static_cast<size_t>(-1);
    static constexpr uint32_t EMPTY = UINT32_MAX;

    struct Slot {
        uint32_t position = EMPTY;
        uint32_t hash = 0; // the low half of the name's hash
    };

    static size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

    size_t mask() const { return slots_.size() - 1; }

    size_t position(std::string_view name) const {
        if (slots_.empty())
            return NONE;
        const size_t full = hash(name);
        for (size_t i = full & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.position == EMPTY)
                return NONE;
            if (slot.hash == static_cast<uint32_t>(full) &&
                std::string_view(items_[slot.position].name) == name)
                return slot.position;
        }
    }

    void place(size_t at, size_t hash) {
        size_t i = hash & mask();
        while (slots_[i].position != EMPTY)
            i = (i + 1) & mask();
        slots_[i] = {static_cast<uint32_t>(at), static_cast<uint32_t>(hash)};
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        // Only the low half of each hash is kept, which is all that picks
        // a slot in any table of up to 2^32 slots.
        for (const Slot& slot : old)
            if (slot.position != EMPTY)
                place(slot.position, slot.hash);
    }

    std::vector<Item> items_;
    std::vector<Slot> slots_;
};

} // namespace zandrel::autostart
