#pragma once

#include "gobject_ptr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct _ArvDevice;

// Reads a register of an open camera over its control channel at a steady pace, on a thread
// of its own, so a camera that went away (unplugged, powered off) shows within a second or so,
// while idle and while a frame is awaited alike. Aravis's own heartbeat takes over five seconds
// to give up, and one read of a gone GigE camera blocks for its retries (about 2.5 s): so the
// age of the last answer decides, not the read that is still waiting.
class ControlChannelProbe {
public:
    // Takes a reference to device for its lifetime; reads every period.
    ControlChannelProbe(_ArvDevice* device, std::chrono::milliseconds period);
    ~ControlChannelProbe();
    ControlChannelProbe(const ControlChannelProbe&) = delete;
    ControlChannelProbe& operator=(const ControlChannelProbe&) = delete;

    // Whether the camera answered a read within the last `age`.
    bool answeredWithin(std::chrono::milliseconds age) const;

private:
    using Clock = std::chrono::steady_clock;

    void run();

    GObjectPtr<_ArvDevice> m_device;
    std::chrono::milliseconds m_period;
    std::atomic<Clock::rep> m_lastAnswer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread; // last: started once everything it uses is there
};
