// The session's hold on its port: which port serves which name, and the one
// way it is given up. Each dialogue lives in its own file beside this one
// (connect, change_rate, serial_test, download, firmware_update).
#include "device/session.h"

#include <cstring>

void device_session::take_port(const char* name)
{
    name_ = name;
    if (port_ && std::strcmp(port_->name(), name) == 0)
        return;
    if (port_)
        port_->close();
    port_ = make_port_(name);
}

void device_session::close()
{
    if (port_)
        port_->close();
    connected_ = false;
}
