// AbortFlag: a cross-thread "give up now" flag that a task hands to its channel and file
// readers (they take it as an int*, see Channel::SetFlag).
// Owned by the task it belongs to; it must outlive every channel or reader it was handed to.
// Thread-safe: any thread sets it, the task's own thread (and its channel) read it; every access
// is atomic.
#pragma once

#include "wire/channel.h"

class AbortFlag {
public:
    AbortFlag() = default;
    AbortFlag(const AbortFlag&) = delete;
    AbortFlag& operator=(const AbortFlag&) = delete;

    void set(bool on) { setAbortFlag(&m_value, on ? 1 : 0); }
    bool isSet() const { return abortFlagIsSet(&m_value); }
    // The address a channel or file reader watches.
    int* channelFlag() { return &m_value; }

private:
    int m_value = 0; // only touched through the atomic helpers of channel.h
};
