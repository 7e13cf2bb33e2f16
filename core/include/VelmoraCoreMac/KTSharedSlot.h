#pragma once
// The process-wide slot of a shared object (the hub, the USB and Bluetooth LE managers, the MIDI
// manager, the transmission manager, the throughput meter): empty until filled, or filled on first
// use by getOrMake(); filling it again destroys the object it held. The object in it when the
// process ends is left alone rather than destroyed after the main loop is gone.
//
// Objects that must know the current one of a replaceable shared object (the MIDI manager) are
// given its slot, and read it when they need the object.
//
// reset() on the main thread only; get() from any thread once the slot was filled.

#include <memory>
#include <mutex>

template <class T>
class KTSharedSlot {
public:
    T* get() const { return object_; }
    // Fills an empty slot with make()'s object (a std::unique_ptr<T>), exactly once, also when the
    // first calls come from several threads at once.
    template <class Make>
    T* getOrMake(Make make)
    {
        std::call_once(made_, [&] {
            if (!object_)
                object_ = make().release();
        });
        return object_;
    }
    void reset(std::unique_ptr<T> object)
    {
        T* previous = object_;
        object_ = object.release();
        delete previous;
    }

private:
    T* object_ = nullptr;
    std::once_flag made_;
};
