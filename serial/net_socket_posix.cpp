// The network port's socket calls on POSIX systems. Every wait is the
// shared interruptible poll (common/interrupt.h), which also watches the
// wake-up descriptor, so an interrupt ends it at once.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/deadline.h"
#include "common/interrupt.h"
#include "serial/net_socket.h"

namespace {

// Narrowing back is exact because open_socket only ever stores a non-negative descriptor in the
// handle.
int as_fd(socket_handle s) { return static_cast<int>(s); }

}  // namespace

bool sockets_started() { return true; }
std::string socket_error_text(int code) { return std::strerror(code); }
int last_socket_error() { return errno; }
// EINPROGRESS is what a non-blocking connect returns while under way, and EINTR is counted too, so
// callers simply wait and retry.
bool would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS || code == EINTR; }
bool is_refused(int code) { return code == ECONNREFUSED; }
// EPIPE is how a send after the server closed shows up, since send_bytes suppresses the signal.
bool is_reset(int code) { return code == ECONNRESET || code == EPIPE; }

socket_handle open_socket(const net_endpoint& endpoint, std::string& why)
{
    const int s = socket(endpoint.family, endpoint.socktype, endpoint.protocol);
    if (s < 0) {
        why = socket_error_text(last_socket_error());
        return no_socket;
    }
    // The close-on-exec result is not checked; only a failure to make the socket non-blocking
    // refuses it.
    fcntl(s, F_SETFD, FD_CLOEXEC);
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
        // The reason is taken before close, which could otherwise overwrite errno.
        why = socket_error_text(last_socket_error());
        ::close(s);
        return no_socket;
    }
    return static_cast<socket_handle>(s);
}

void close_socket(socket_handle s) { ::close(as_fd(s)); }

int connect_socket(socket_handle s, const net_endpoint& endpoint)
{
    if (connect(as_fd(s), reinterpret_cast<const sockaddr*>(endpoint.address.data()),
                static_cast<socklen_t>(endpoint.address.size())) == 0)
        return 0;
    // On a non-blocking socket this is normally EINPROGRESS; the caller then waits for writable
    // and reads the outcome with connect_error.
    return last_socket_error();
}

int connect_error(socket_handle s)
{
    int error = 0;
    socklen_t len = sizeof error;
    // SO_ERROR gives the pending error of the finished asynchronous connect, 0 when it succeeded.
    getsockopt(as_fd(s), SOL_SOCKET, SO_ERROR, &error, &len);
    return error;
}

void send_at_once(socket_handle s)
{
    int one = 1;
    setsockopt(as_fd(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

long send_bytes(socket_handle s, const uint8_t* bytes, size_t len)
{
    // With MSG_NOSIGNAL a closed connection yields -1 and EPIPE instead of raising SIGPIPE.
    return static_cast<long>(send(as_fd(s), bytes, len, MSG_NOSIGNAL));
}

long receive_bytes(socket_handle s, uint8_t* bytes, size_t len)
{
    return static_cast<long>(recv(as_fd(s), bytes, len, 0));
}

int wait_socket(socket_handle s, socket_event event, int64_t wait_ns)
{
    // hang_up asks for no events; poll still reports POLLERR and POLLHUP, so the wait ends only on
    // those.
    const short events = event == socket_event::readable   ? POLLIN
                         : event == socket_event::writable ? POLLOUT
                                                           : 0;
    // The deadline is fixed once, so each retry after EINTR waits only for the time left.
    const deadline until = deadline::in_ns(wait_ns);
    for (;;) {
        short revents = 0;
        const int ready = poll_interruptible(as_fd(s), events, until.left_ns(), revents);
        if (ready > 0)
            return 1;
        if (ready < 0) {
            if (interrupt_requested())
                return -1;
            // A signal without an operator interrupt just loops back with the remaining time.
            if (errno != EINTR)
                return 1;  // the poll itself failed: the next call on the socket says why
        }
        // A zero return lands here as well; an early wake-up before the deadline loops again.
        if (until.passed())
            return 0;
    }
}

void pause_ns(int64_t ns)
{
    // A descriptor of -1 with no events leaves only the timeout and the interrupt to end the
    // sleep.
    short revents = 0;
    (void)poll_interruptible(-1, 0, ns, revents);
}

bool run_detached(void (*run)(void*), void* arg)
{
    try {
        // std::thread throws system_error when no thread can be created; detaching means nobody
        // joins it.
        std::thread(run, arg).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Appends each address getaddrinfo finds, with its sockaddr bytes copied, and returns an empty
// string on success or the reason text.
std::string system_resolve(const std::string& host, const std::string& service, std::vector<net_endpoint>& found)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (resolved != 0)
        return resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved);
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(a->ai_addr);
        found.push_back(net_endpoint{a->ai_family, a->ai_socktype, a->ai_protocol,
                                     std::vector<uint8_t>(bytes, bytes + a->ai_addrlen)});
    }
    freeaddrinfo(list);
    // A successful lookup that yields no address still gets a reason of its own.
    return found.empty() ? "no address to connect to" : "";
}
