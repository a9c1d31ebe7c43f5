// The state of a device connection: the port the operator chose, whether a
// Tarnwicket's command monitor has answered on it, and the buffer the
// handshakes use.
#pragma once

#include <cstdint>

#include "serial/port.h"

struct device_link {
    char port_name[port_name_capacity] = "";  // "COMn" or a device path, as connect chose it
    int32_t link_state = 0;          // 1 while connected
    uint8_t port_buffer[1024] = {};  // handshake commands and replies
};
