#pragma once
// The process-wide slot of a shared object (the hub, the USB manager, the MIDI manager): empty
// until filled, and filling it destroys the object it held. The object in it when the process ends
// is left alone rather than destroyed after the main loop is gone.
//
// Main thread only.

#include <memory>

template <class T>
class KTSharedSlot {
public:
    T* get() const { return object_; }
    void reset(std::unique_ptr<T> object)
    {
        T* previous = object_;
        object_ = object.release();
        delete previous;
    }

private:
    T* object_ = nullptr;
};
