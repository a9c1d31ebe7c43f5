// The system's half of the network port (port_net.cpp): the socket calls,
// their error codes and texts, the waits that watch the operator's
// interrupt, and the thread that resolves a name. One implementation per
// system, net_socket_posix.cpp or net_socket_win32.cpp, chosen by the
// build as the serial ports are; the network port itself holds no system
// code. Internal to serial/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/port_net.h"

// A socket as the network port keeps it: a descriptor on POSIX systems, a
// SOCKET on Windows.
using socket_handle = uintptr_t;
constexpr socket_handle no_socket = ~uintptr_t{0};

// Whether the system's sockets can be used (Windows starts them once).
bool sockets_started();

// The system's text for a socket error `code`, without a trailing line
// break or full stop.
std::string socket_error_text(int code);
// The error of the socket call that failed last on this thread.
int last_socket_error();
// What an error code means to the port: the call would have to wait (or,
// on POSIX systems, a signal cut it short), the server refused the
// connection, the server reset or closed it.
bool would_block(int code);
bool is_refused(int code);
bool is_reset(int code);

// A stream socket for `endpoint`, not inherited by child processes, that
// never blocks; no_socket with the system's reason in `why`.
socket_handle open_socket(const net_endpoint& endpoint, std::string& why);
void close_socket(socket_handle s);
// Starts connecting to `endpoint`: 0 connected, or the error code (one
// that would_block names while the connection is under way).
int connect_socket(socket_handle s, const net_endpoint& endpoint);
// How a connection under way ended once the socket is writable: 0
// connected, or the error code.
int connect_error(socket_handle s);
// Small writes go at once, not held back to be joined with the next.
void send_at_once(socket_handle s);

// Bytes sent or received, up to `len`; 0 received: the server closed the
// connection; -1: see last_socket_error(). Never blocks, and a closed
// connection never raises a signal.
long send_bytes(socket_handle s, const uint8_t* bytes, size_t len);
long receive_bytes(socket_handle s, uint8_t* bytes, size_t len);

// What wait_socket waits for; `hang_up` only for the socket reporting an
// error or a closed connection (which every wait also ends on).
enum class socket_event { readable, writable, hang_up };

// Waits until the socket is ready for `event`, or reports an error or a
// hang-up, at most `wait_ns`: 1 it is (the next call on it says how), 0 the
// time passed, -1 the operator interrupted.
int wait_socket(socket_handle s, socket_event event, int64_t wait_ns);

// Sleeps `ns`, cut short by the operator's interrupt where the system can
// wake it; the caller checks the interrupt.
void pause_ns(int64_t ns);

// Runs `run(arg)` on a thread of its own that nobody joins. false: no
// thread could be had, and nothing runs.
bool run_detached(void (*run)(void*), void* arg);
