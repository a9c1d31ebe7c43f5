// The device itself: its mode, its line rate and the state of the monitor,
// the download receiver and the firmware loader. It does no I/O: bytes are
// handed in, and what it sends, logs and finishes collects in its outbox for
// the event loop to carry out. That keeps it copyable, so the line can try a
// run of bytes on a copy before committing to it.
#pragma once

#include "emulator/loader.h"
#include "emulator/monitor.h"
#include "emulator/options.h"
#include "emulator/receiver.h"
#include "emulator/time.h"

#include <cstdint>
#include <string>
#include <vector>

// One byte on its way to the host, with the rate it is sent at.
struct tx_byte {
    uint8_t value;
    int32_t rate;
    bool paced;           // leaves at the line rate even without --pace
    emu_time not_before;  // held back until then (a loader busy programming)
};

enum class device_mode { monitor, echo, receiver, loader };

struct device_outbox {
    std::vector<tx_byte> bytes;
    std::vector<std::string> log;
    std::vector<download_files> downloads;             // finished downloads
    std::vector<std::vector<programmed_record>> images;  // finished uploads
};

struct device {
    const emu_options* opt = nullptr;
    int32_t rate = 9600;
    device_mode mode = device_mode::monitor;
    monitor_state monitor;
    receiver_state receiver;
    loader_state loader;
    device_outbox box;
    bool trial = false;  // a copy being tried: it keeps no log

    explicit device(const emu_options& options) : opt(&options), rate(static_cast<int32_t>(options.rate)) {}
};

// A byte arrived at the device's rate and was received at time `at`.
void device_receive(device& dev, uint8_t byte, emu_time at);
// Time-driven work (loader prompt, damaged-packet NAK) due by `now`.
void device_tick(device& dev, emu_time now);
// When device_tick next has work, if ever.
bool device_next_timer(const device& dev, emu_time& when);

// Queues bytes to the host at the current rate (nothing with --silent).
void device_send(device& dev, const void* bytes, size_t len, bool paced = false);
void device_send_byte(device& dev, uint8_t byte);
// Queues one byte that may not leave before `not_before`; bytes queued after
// it wait behind it.
void device_send_byte_late(device& dev, uint8_t byte, emu_time not_before);
void device_log(device& dev, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void device_enter(device& dev, device_mode mode, emu_time now);
