// Positions of named items (options of a section, sections of a document)
// by name, for reading in time linear in a file's size.
//
// Open addressing over the items' own names: a name is stored once, in its
// item, and a slot holds only the item's position and a part of its hash,
// so a look-up or an insertion touches one slot in the common case and
// growing the table never touches the names.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

template <class Item> // anything with a `name` member convertible to std::string_view
class NameIndex {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // The position in `items` of the item named `name`, or npos.
    size_t find(std::string_view name, const std::vector<Item>& items) const {
        if (slots_.empty())
            return npos;
        const size_t hash = std::hash<std::string_view>{}(name);
        for (size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.position == EMPTY)
                return npos;
            if (slot.hash == static_cast<uint32_t>(hash) &&
                std::string_view(items[slot.position].name) == name)
                return slot.position;
        }
    }

    // Records items[at] under its name, which the index must not hold yet.
    void insert(size_t at, const std::vector<Item>& items) {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        place(at, std::hash<std::string_view>{}(items[at].name));
        ++count_;
    }

    void clear() {
        slots_.clear();
        count_ = 0;
    }

  private:
    static constexpr uint32_t EMPTY = UINT32_MAX;

    struct Slot {
        uint32_t position = EMPTY;
        uint32_t hash = 0; // the low half of the name's hash
    };

    size_t mask() const { return slots_.size() - 1; }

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

    std::vector<Slot> slots_;
    size_t count_ = 0;
};
