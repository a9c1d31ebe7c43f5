// The session's hold on its port: which port serves which address, and the one
// way it is given up. Each dialogue lives in its own file beside this one
// (connect, change_rate, serial_test, download, firmware_update).
#include "device/session.h"

void device_session::take_port(const port_address& address)
{
    // The same word resolved elsewhere (TARNWICKET_COMn changed) is
    // another port, even of the same kind.
    const bool same = port_ && address.port == address_.port && address.target == address_.target &&
                      address.written == port_->name();
    address_ = address;
    if (same)
        return;
    if (port_)
        port_->close();
    port_ = make_port_(address);
}

void device_session::close()
{
    if (port_)
        port_->close();
    connected_ = false;
}
