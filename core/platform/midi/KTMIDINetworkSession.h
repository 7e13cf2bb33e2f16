#pragma once
// The system's network MIDI session (MIDI over the local network, offered to other computers).
// Linux has none: the session only records what it is told, and says once, in the log, that
// nothing is published. Main thread only.

class KTMIDINetworkSession {
public:
    // The process's session.
    static KTMIDINetworkSession& defaultSession();

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int connectionPolicy() const { return connectionPolicy_; }
    void setConnectionPolicy(int policy);

    // Back to the state of a process that never used it (tests).
    void resetForTesting();

    // The policy that accepts a connection from anyone.
    static constexpr int kConnectionPolicyAnyone = 2;

private:
    void noteUnavailable();

    bool enabled_ = false;
    int connectionPolicy_ = 0;
    bool told_ = false;
};
