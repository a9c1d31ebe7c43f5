/*
 * Routes each received byte and each timer tick to the handler for the device's current mode. What
 * the device sends or logs is queued in its outbox rather than performed. device_enter resets the
 * monitor state on every mode change and starts the receiver or the loader when entering those
 * modes. With the silent option nothing is queued for sending, and a trial copy keeps no log.
 */
#include "emulator/device.h"

#include <cstdarg>
#include <cstdio>

void device_send(device& dev, const void* bytes, size_t len, bool paced)
{
    if (dev.opt->silent)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < len; i++)
        dev.box.bytes.push_back(tx_byte{p[i], dev.rate, paced, emu_time{}});
}

void device_send_byte(device& dev, uint8_t byte)
{
    device_send(dev, &byte, 1);
}

void device_send_byte_late(device& dev, uint8_t byte, emu_time not_before)
{
    if (dev.opt->silent)
        return;
    dev.box.bytes.push_back(tx_byte{byte, dev.rate, false, not_before});
}

void device_log(device& dev, const char* fmt, ...)
{
    if (dev.trial)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts a message longer than 511 characters short.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    dev.box.log.emplace_back(buf);
}

void device_enter(device& dev, device_mode mode, emu_time now)
{
    static const char* const names[] = {"monitor", "echo mode", "download receiver", "firmware loader"};
    dev.mode = mode;
    dev.monitor = monitor_state{};
    if (mode == device_mode::receiver)
        receiver_start(dev);
    if (mode == device_mode::loader)
        loader_start(dev, now);
    // names is indexed by the enum's value, so its order must match device_mode.
    device_log(dev, "enter %s at %ld baud", names[static_cast<int>(mode)], static_cast<long>(dev.rate));
}

void device_receive(device& dev, uint8_t byte, emu_time at)
{
    switch (dev.mode) {
    case device_mode::monitor:
        monitor_byte(dev, byte, at);
        break;
    case device_mode::echo:
        echo_byte(dev, byte);
        break;
    case device_mode::receiver:
        receiver_byte(dev, byte, at);
        break;
    case device_mode::loader:
        loader_byte(dev, byte, at);
        break;
    }
}

void device_tick(device& dev, emu_time now)
{
    if (dev.mode == device_mode::receiver)
        receiver_tick(dev, now);
    else if (dev.mode == device_mode::loader)
        loader_tick(dev, now);
}

bool device_next_timer(const device& dev, emu_time& when)
{
    if (dev.mode == device_mode::receiver)
        return receiver_next_timer(dev, when);
    if (dev.mode == device_mode::loader)
        return loader_next_timer(dev, when);
    return false;
}
