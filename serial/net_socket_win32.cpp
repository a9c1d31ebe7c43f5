// The network port's socket calls on Windows (Winsock). The console's
// interrupt cannot wake WSAPoll, so a wait polls in short slices and looks
// at the interrupt between them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <utility>

#include "common/deadline.h"
#include "common/interrupt.h"
#include "common/win32_text.h"
#include "serial/net_socket.h"

namespace {

// The handle holds the SOCKET value unchanged, so the cast back is exact.
SOCKET as_socket(socket_handle s) { return static_cast<SOCKET>(s); }

// The function and argument of run_detached, handed to the thread.
using detached_job = std::pair<void (*)(void*), void*>;

// Copies the function and argument out and frees the heap pair first, so the allocation from
// run_detached is released however long run takes.
DWORD WINAPI detached_thread(LPVOID job)
{
    auto* j = static_cast<detached_job*>(job);
    const auto run = j->first;
    void* const arg = j->second;
    delete j;
    run(arg);
    return 0;
}

}  // namespace

bool sockets_started()
{
    // A function-local static is initialised once, so WSAStartup runs on the first call only and
    // every later call returns that first result.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string socket_error_text(int code)
{
    std::string s = win32_error_text(static_cast<unsigned long>(code));
    // A socket's text ends a sentence of the caller's own.
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

int last_socket_error() { return WSAGetLastError(); }
// Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, not as an in-progress code;
// both are taken as waiting.
bool would_block(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool is_refused(int code) { return code == WSAECONNREFUSED; }
// An aborted connection counts as a reset, like one the server reset.
bool is_reset(int code) { return code == WSAECONNRESET || code == WSAECONNABORTED; }

socket_handle open_socket(const net_endpoint& endpoint, std::string& why)
{
    const SOCKET s = socket(endpoint.family, endpoint.socktype, endpoint.protocol);
    if (s == INVALID_SOCKET) {
        why = socket_error_text(last_socket_error());
        return no_socket;
    }
    u_long on = 1;
    // FIONBIO with a nonzero value makes the socket non-blocking; if that fails the socket is
    // closed, with the reason read before closesocket.
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        why = socket_error_text(last_socket_error());
        closesocket(s);
        return no_socket;
    }
    return static_cast<socket_handle>(s);
}

void close_socket(socket_handle s) { closesocket(as_socket(s)); }

int connect_socket(socket_handle s, const net_endpoint& endpoint)
{
    if (connect(as_socket(s), reinterpret_cast<const sockaddr*>(endpoint.address.data()),
                static_cast<int>(endpoint.address.size())) == 0)
        return 0;
    return last_socket_error();
}

int connect_error(socket_handle s)
{
    int error = 0;
    int len = sizeof error;
    getsockopt(as_socket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
    return error;
}

void send_at_once(socket_handle s)
{
    int one = 1;
    setsockopt(as_socket(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

long send_bytes(socket_handle s, const uint8_t* bytes, size_t len)
{
    // No flag is needed here: Windows raises no signal when the connection is closed.
    return send(as_socket(s), reinterpret_cast<const char*>(bytes), static_cast<int>(len), 0);
}

long receive_bytes(socket_handle s, uint8_t* bytes, size_t len)
{
    return recv(as_socket(s), reinterpret_cast<char*>(bytes), static_cast<int>(len), 0);
}

int wait_socket(socket_handle s, socket_event event, int64_t wait_ns)
{
    // For hang_up no events are asked; WSAPoll still reports errors and hang-ups, so only those
    // end the wait.
    const SHORT events = event == socket_event::readable   ? POLLIN
                         : event == socket_event::writable ? POLLOUT
                                                           : 0;
    const deadline until = deadline::in_ns(wait_ns);
    for (;;) {
        // Checked before every slice, so an interrupt is noticed within one slice, at most 50 ms.
        if (interrupt_requested())
            return -1;
        // A slice at a time: the console's interrupt cannot wake WSAPoll.
        const int64_t slice_ms = std::min<int64_t>((until.left_ns() + 999999) / 1000000, 50);
        WSAPOLLFD p{as_socket(s), events, 0};
        const int ready = WSAPoll(&p, 1, static_cast<INT>(slice_ms));
        if (ready > 0)
            return 1;
        if (ready < 0 && last_socket_error() != WSAEINTR)
            return 1;  // the poll itself failed: the next call on the socket says why
        // A timed-out slice loops until the overall deadline has passed.
        if (until.passed())
            return 0;
    }
}

void pause_ns(int64_t ns)
{
    // Sleep takes whole milliseconds, so ns is rounded up (1.5 ms sleeps 2) and a negative value
    // is clamped to 0; the operator's interrupt does not cut it short.
    Sleep(static_cast<DWORD>((std::max<int64_t>(ns, 0) + 999999) / 1000000));
}

bool run_detached(void (*run)(void*), void* arg)
{
    // The pair lives on the heap because the thread may start after this returns; detached_thread
    // frees it, or this does if CreateThread fails.
    auto* job = new detached_job(run, arg);
    const HANDLE t = CreateThread(nullptr, 0, detached_thread, job, 0, nullptr);
    if (t == nullptr) {
        delete job;
        return false;
    }
    // Closing the handle releases it without stopping the thread, so nobody needs to join it.
    CloseHandle(t);
    return true;
}

std::string system_resolve(const std::string& host, const std::string& service, std::vector<net_endpoint>& found)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (resolved != 0)
        return socket_error_text(resolved);
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(a->ai_addr);
        found.push_back(net_endpoint{a->ai_family, a->ai_socktype, a->ai_protocol,
                                     std::vector<uint8_t>(bytes, bytes + a->ai_addrlen)});
    }
    freeaddrinfo(list);
    return found.empty() ? "no address to connect to" : "";
}
