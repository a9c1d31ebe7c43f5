// Devices for the loopback port: a command monitor with its download
// receiver, and a firmware loader, each answering what a Tarnwicket answers
// and failing where a case asks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "tests/support/loopback_port.h"

struct monitor_options {
    std::string version_reply = "\r\nTarnwicket digipeater firmware Version 2.2b\r\nTarnwi> ";
    std::string prompt = "\r\nTarnwi> ";  // the answer to a lone "\n"
    std::string banner = "\r\nBegin serial test: end with <ctrl>-c\r\n";
    bool echo = true;
    std::map<uint8_t, uint8_t> echo_change;  // byte received -> byte echoed
    // The reply to each packet written after "download", in order; "" is no
    // reply at all. None left: ACK.
    std::deque<std::string> packet_replies;
};

// Plays the command monitor on `port`.
void play_monitor(loopback_port& port, monitor_options opt = {});

struct loader_options {
    bool monitor_prompt = true;  // the monitor answers the interrupt with its prompt
    bool prompt = true;    // ENQ once the port is reopened at the loader's rate
    bool sync_ack = true;
    bool id_ack = true;
    // The reply to each record line written, in order; "" is no reply.
    // None left: ACK.
    std::deque<std::string> record_replies;
    // What the loader sends late for the n-th record line written (from 1,
    // resends counted): only after the utility's wait for the reply has run
    // out (loopback_port::late). Such a line takes no entry of record_replies.
    std::map<int, std::string> late_replies;
};

// Plays the monitor that is reset, then the firmware loader, on `port`.
void play_loader(loopback_port& port, loader_options opt = {});
