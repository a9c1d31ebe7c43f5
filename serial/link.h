// The state of a device connection: whether a Tarnwicket's command monitor
// has answered on the open port, and the buffer the handshakes use.
#pragma once

#include <cstdint>

struct device_link {
    int32_t link_state = 0;          // 1 while connected
    uint8_t port_buffer[1024] = {};  // handshake commands and replies
};
