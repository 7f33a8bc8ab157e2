// GLib first: its headers use "signals" as a name, which Qt defines as a keyword.
#include <arv.h>

#include "control_channel_probe.h"

ControlChannelProbe::ControlChannelProbe(_ArvDevice* device, std::chrono::milliseconds period)
    : m_device(static_cast<ArvDevice*>(g_object_ref(device))), m_period(period),
      m_lastAnswer(Clock::now().time_since_epoch().count()), m_thread([this] { run(); })
{
}

ControlChannelProbe::~ControlChannelProbe()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // At worst this waits for one read of a gone camera to give up.
    m_thread.join();
}

bool ControlChannelProbe::answeredWithin(std::chrono::milliseconds age) const
{
    const Clock::time_point last{Clock::duration(m_lastAnswer.load())};
    return Clock::now() - last <= age;
}

void ControlChannelProbe::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, m_period, [this] { return m_stop; })) {
        lock.unlock();
        // Address 0 is the first bootstrap register of GigE Vision and USB3 Vision cameras
        // alike (the protocol version), readable in every state. Aravis serialises this with
        // the capture thread's own control traffic.
        guint32 value = 0;
        if (arv_device_read_register(m_device.get(), 0, &value, nullptr))
            m_lastAnswer.store(Clock::now().time_since_epoch().count());
        lock.lock();
    }
}
