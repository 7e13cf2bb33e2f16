#pragma once
// The observer lists of the clock, tempo and real-time listeners: observers are held weakly (a
// listener never keeps its observers alive; one that is gone is skipped and dropped), told in the
// order they were added, and may add or remove observers while being told. Telling them allocates
// nothing: the clock listener tells its observers on every clock message.

#include <cstddef>
#include <memory>
#include <vector>

template <typename Observer>
class MIDIObserverList {
public:
    using Entries = std::vector<std::weak_ptr<Observer>>;

    void add(const std::shared_ptr<Observer>& observer)
    {
        if (observer)
            entries_.push_back(observer);
    }

    // Removes every observer that isEqualTo the given one, and those that are gone.
    void remove(const Observer& observer)
    {
        for (auto& entry : entries_) {
            const auto held = entry.lock();
            if (!held || held->isEqualTo(observer))
                entry.reset();
        }
        compactUnlessTelling();
    }

    void removeAll()
    {
        for (auto& entry : entries_)
            entry.reset();
        compactUnlessTelling();
    }

    // Calls tell(observer&) for each observer present when the call began, in order; one removed
    // meanwhile is not told, one added meanwhile waits for the next time.
    template <typename Tell>
    void forEach(Tell&& tell)
    {
        ++telling_;
        const std::size_t count = entries_.size();
        for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
            if (const auto observer = entries_[i].lock())
                tell(*observer);
        }
        --telling_;
        compactUnlessTelling();
    }

    Entries entries() const
    {
        Entries live;
        for (const auto& entry : entries_) {
            if (!entry.expired())
                live.push_back(entry);
        }
        return live;
    }

    void setEntries(Entries entries)
    {
        entries_ = std::move(entries);
    }

    std::size_t size() const
    {
        std::size_t live = 0;
        for (const auto& entry : entries_)
            live += entry.expired() ? 0 : 1;
        return live;
    }

private:
    void compactUnlessTelling()
    {
        // Positions must stay put while forEach walks them; the gaps go once it is done.
        if (telling_ > 0)
            return;
        std::erase_if(entries_, [](const std::weak_ptr<Observer>& entry) { return entry.expired(); });
    }

    Entries entries_;
    int telling_ = 0;
};
