/*
 * Provides network fixtures for tests. Helpers bind and connect on the loopback interface. A
 * wrapper starts an external serial-to-network server as a child process on a free port. A relay
 * delays bytes between a client and a target port, and a hostile server negotiates and then floods
 * its client. The relay and the hostile server each run one background thread, started last in the
 * constructor. Their destructors write a byte to a stop pipe that every poll in the thread also
 * watches, then join the thread before closing the descriptors it uses.
 */
#include "tests/support/net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

int listen_on(int port, int& bound_port)
{
    // SOCK_CLOEXEC keeps the socket out of child processes such as the started server.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int one = 1;
    // SO_REUSEADDR lets a port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Only the loopback address is bound.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    // With port 0 the kernel picks a free port, and getsockname reads back which one. Any failure
    // closes the socket and returns -1, leaving bound_port unchanged.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(s);
        return -1;
    }
    bound_port = ntohs(a.sin_port);
    return s;
}

int connect_to(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    int one = 1;
    // TCP_NODELAY sends small writes at once instead of batching them, so bytes leave when they
    // are written.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// ser2net as installed: found on PATH (the child is started without a search).
std::string ser2net_binary()
{
    const char* path = std::getenv("PATH");
    // With PATH unset a fixed list is used. The sbin directories are appended so the server is
    // found there even when PATH omits them, and a fixed path is the last resort.
    std::string dirs = path != nullptr ? path : "/usr/sbin:/usr/bin";
    dirs += ":/usr/sbin:/sbin";
    // The loop runs while at <= size so the piece after the last colon is tried too. An empty
    // piece gives "/ser2net", a path from the root.
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/ser2net";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "/usr/sbin/ser2net";
}

}  // namespace

int free_tcp_port()
{
    int port = 0;
    // The port is free only at this moment. Closing the socket releases it, and another process
    // may take it before it is used, which the server start's retries allow for.
    const int s = listen_on(0, port);
    if (s >= 0)
        close(s);
    return port;
}

bool tcp_port_listening(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[16];
    // /proc/net/tcp shows the local address as hex IP:PORT with an upper-case four-digit port; for
    // example port 8080 is ":1F90".
    std::snprintf(want, sizeof want, ":%04X", port);
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A marks a listening socket. Matching the last five characters checks the port
        // whatever the address.
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0)
            return true;
    }
    return false;
}

ser2net_process::ser2net_process(const std::string& device, mode m, bool kick_old_user) : mode_(m)
{
    // The free port may be taken by another test between the asking and
    // ser2net's bind: then ser2net does not listen, and another port is tried.
    std::string last_output;
    // There are five attempts, each with a fresh port and config. The last child's output goes
    // into the exception.
    for (int attempt = 0; attempt < 5; attempt++) {
        port_ = free_tcp_port();
        // In rfc2217 mode the accepter puts a telnet layer in front of TCP; in plain tcp mode it
        // is TCP alone.
        const std::string accepter = std::string(m == mode::rfc2217 ? "telnet(rfc2217),tcp" : "tcp") +
                                     ",127.0.0.1," + std::to_string(port_);
        const std::string config = dir_.write("ser2net.yaml", "connection: &station\n"
                                                              "  accepter: " + accepter + "\n"
                                                              "  connector: serialdev," + device + ",9600n81,local\n"
                                                              "  options:\n"
                                                              "    kickolduser: " +
                                                              std::string(kick_old_user ? "true" : "false") + "\n"
                                                              "    chardelay: false\n");
        child_ = std::make_unique<child_process>(
            std::vector<std::string>{ser2net_binary(), "-n", "-u", "-c", config, "-P", dir_.file("ser2net.pid")},
            process_options{}, false);
        // Each attempt waits up to 10 seconds, checking every 20 ms.
        const auto until = steady::now() + std::chrono::seconds(10);
        while (steady::now() < until) {
            if (tcp_port_listening(port_))
                return;
            child_->drain_output();
            // Ended already (its port was taken)? Looked at, not reaped.
            siginfo_t info{};
            // WNOWAIT leaves the child unreaped, so child_process can still finish it. An early
            // exit ends this attempt at once instead of after the full 10 s.
            if (waitid(P_PID, static_cast<id_t>(child_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == child_->pid())
                break;
            usleep(20000);
        }
        last_output = child_->output();
        child_.reset();
    }
    throw std::runtime_error("ser2net did not start listening: " + last_output);
}

ser2net_process::~ser2net_process()
{
    // After kill() child_ is null, so the server is not signalled twice.
    if (child_ != nullptr) {
        // SIGTERM asks the server to exit, and finish(5000) then waits for it.
        child_->signal(SIGTERM);
        child_->finish(5000);
    }
}

std::string ser2net_process::url() const
{
    return std::string(mode_ == mode::rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

void ser2net_process::kill()
{
    if (child_ != nullptr) {
        // SIGKILL ends the server abruptly, without giving it a chance to close its connections.
        child_->signal(SIGKILL);
        child_->finish(5000);
        child_.reset();
    }
}

delaying_relay::delaying_relay(int target_port, int delay_ms) : delaying_relay(target_port, delay_ms, "") {}

delaying_relay::delaying_relay(int target_port, int delay_ms, std::string trigger)
    : target_port_(target_port), delay_ms_(delay_ms), trigger_(std::move(trigger))
{
    listener_ = listen_on(0, port_);
    // The stop pipe's read end is watched by every poll in run().
    if (listener_ < 0 || pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("the relay cannot listen");
    // The thread starts only after the listener and the pipe exist, because run() polls both.
    thread_ = std::thread([this] { run(); });
}

delaying_relay::~delaying_relay()
{
    const char stop = 's';
    (void)!write(stop_pipe_[1], &stop, 1);
    thread_.join();
    close(listener_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

// One connection at a time, both directions in one loop: bytes read are
// stamped with the time they may go on, and written once it has come. When
// either side closes, what is still held is delivered, then the other side
// is closed.
void delaying_relay::run()
{
    struct held {
        steady::time_point due;
        std::vector<char> bytes;
    };
    for (;;) {
        // This poll has no timeout: it wakes only for a new connection or the stop byte.
        pollfd wait[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(wait, 2, -1) < 0 || wait[1].revents != 0)
            return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int server = connect_to(target_port_);
        if (server < 0) {
            close(client);
            continue;
        }
        const int fd[2] = {client, server};
        std::deque<held> queue[2];  // [0]: client to server, [1]: server to client
        bool open[2] = {true, true};
        // What the client sent so far, while the trigger is awaited.
        std::string from_client;
        // With no trigger, every byte is delayed. With a trigger, nothing is delayed until the
        // client has sent it, and after that only server-to-client bytes are.
        bool triggered = trigger_.empty();
        for (;;) {
            auto now = steady::now();
            int timeout = -1;
            for (int d = 0; d < 2; d++) {
                // Everything due is sent before the wait is computed, so the poll timeout is the
                // time to the earliest item still held.
                while (!queue[d].empty() && queue[d].front().due <= now) {
                    const std::vector<char>& b = queue[d].front().bytes;
                    (void)!send(fd[1 - d], b.data(), b.size(), MSG_NOSIGNAL);
                    queue[d].pop_front();
                }
                if (!queue[d].empty()) {
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue[d].front().due - now)
                                        .count() + 1;
                    timeout = timeout < 0 ? static_cast<int>(ms) : std::min(timeout, static_cast<int>(ms));
                }
            }
            // The connection ends once one side has closed and every byte read from it has been
            // passed on.
            if ((!open[0] && queue[0].empty()) || (!open[1] && queue[1].empty()))
                break;
            pollfd p[3] = {{fd[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                           {fd[1], static_cast<short>(open[1] ? POLLIN : 0), 0},
                           {stop_pipe_[0], POLLIN, 0}};
            // A failed poll, for example one interrupted by a signal, just goes round the loop
            // again.
            if (poll(p, 3, timeout) < 0)
                continue;
            // A stop during a connection closes both sockets and ends the thread without sending
            // held bytes.
            if (p[2].revents != 0) {
                close(client);
                close(server);
                return;
            }
            now = steady::now();
            for (int d = 0; d < 2; d++) {
                if (!open[d] || p[d].revents == 0)
                    continue;
                char buf[4096];
                const ssize_t n = recv(fd[d], buf, sizeof buf, 0);
                // 0 is an orderly close and a negative value an error; either one stops reading
                // that side.
                if (n <= 0) {
                    open[d] = false;
                    continue;
                }
                if (!triggered && d == 0) {
                    from_client.append(buf, static_cast<size_t>(n));
                    // The trigger is searched for in all the client text so far, so it is found
                    // even when it arrives split across reads.
                    triggered = from_client.find(trigger_) != std::string::npos;
                }
                // Example with trigger "AT": client bytes are never delayed. Server replies read
                // after the client has sent "AT" are held delay_ms_, and those read before it pass
                // at once.
                const bool held_back = trigger_.empty() || (d == 1 && triggered);
                queue[d].push_back(held{now + std::chrono::milliseconds(held_back ? delay_ms_ : 0),
                                        std::vector<char>(buf, buf + n)});
            }
        }
        close(client);
        close(server);
    }
}

hostile_server::hostile_server(fault f) : fault_(f)
{
    listener_ = listen_on(0, port_);
    if (listener_ < 0 || pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("the hostile server cannot listen");
    // A small receive buffer: a server that stops reading is seen to stop
    // after kilobytes, not after the megabytes loopback would hold.
    const int small = 4096;
    // Set on the listener before accept, the buffer size carries over to each accepted socket.
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    thread_ = std::thread([this] { run(); });
}

hostile_server::~hostile_server()
{
    const char stop = 's';
    (void)!write(stop_pipe_[1], &stop, 1);
    thread_.join();
    close(listener_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

void hostile_server::run()
{
    for (;;) {
        pollfd wait[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(wait, 2, -1) < 0 || wait[1].revents != 0)
            return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only a client that completes the negotiation gets the fault behaviour, and either way
        // the connection is then closed.
        if (negotiate(client))
            misbehave(client);
        close(client);
        char stop = 0;
        if (recv(stop_pipe_[0], &stop, 1, MSG_DONTWAIT) == 1)
            return;
    }
}

// The options a serial server offers, and the answer to SET-BAUDRATE with
// the rate asked. false: the client went, or the server is stopping.
bool hostile_server::negotiate(int client)
{
    // The fixed offer is sent first, whatever the client has sent.
    const unsigned char offer[] = {255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0, 255, 253, 44};
    if (send(client, offer, sizeof offer, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof offer))
        return false;
    std::string got;
    const std::string set_rate{'\xff', '\xfa', 44, 1};
    for (;;) {
        const size_t at = got.find(set_rate);
        // This waits until the request prefix and the bytes after it are in. The four bytes
        // following the prefix are copied into the answer, between a changed fourth header byte
        // and a closing two-byte suffix.
        if (at != std::string::npos && got.size() >= at + 10) {
            std::string answer{'\xff', '\xfa', 44, 101};
            answer += got.substr(at + 4, 4);
            answer += std::string{'\xff', '\xf0'};
            return send(client, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size());
        }
        pollfd p[2] = {{client, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // The negotiation gives up after 10 s of silence, on a poll error, or when the stop byte
        // arrives.
        if (poll(p, 2, 10000) <= 0 || p[1].revents != 0)
            return false;
        char buf[512];
        const ssize_t n = recv(client, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<size_t>(n));
    }
}

void hostile_server::misbehave(int client)
{
    // One 64 KiB pattern is sent over and over.
    std::vector<unsigned char> chunk(64 * 1024);
    switch (fault_) {
    case fault::endless_subnegotiation:
        std::fill(chunk.begin(), chunk.end(), 'S');
        break;
    case fault::data_flood:
        std::fill(chunk.begin(), chunk.end(), 'U');
        break;
    case fault::option_flood:
        // The chunk holds three-byte commands whose middle byte alternates. The resize drops the
        // tail too short for a whole command: 65536 bytes become 65535, that is 21845 commands.
        for (size_t i = 0; i + 3 <= chunk.size(); i += 3) {
            chunk[i] = 255;
            chunk[i + 1] = (i / 3) % 2 == 0 ? 251 : 253;  // WILL, DO
            chunk[i + 2] = 99;
        }
        chunk.resize(chunk.size() / 3 * 3);
        break;
    }
    // The three opening bytes go out once, so all the filler after them reads as the content of
    // one sub-negotiation that never closes.
    if (fault_ == fault::endless_subnegotiation) {
        const unsigned char start[] = {255, 250, 44};
        if (send(client, start, sizeof start, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof start))
            return;
    }
    // In the option flood nothing is read from the client, so whatever it sends back fills the
    // small receive buffer.
    const bool reads = fault_ != fault::option_flood;
    size_t at = 0;
    for (;;) {
        pollfd p[2] = {{client, static_cast<short>(POLLOUT | (reads ? POLLIN : 0)), 0}, {stop_pipe_[0], POLLIN, 0}};
        // A 1 s timeout just goes round the loop again, while a poll error or the stop byte
        // returns.
        if (poll(p, 2, 1000) < 0 || p[1].revents != 0)
            return;
        if ((p[0].revents & (POLLERR | POLLHUP)) != 0)
            return;
        if ((p[0].revents & POLLIN) != 0) {
            char buf[4096];
            // Data read from the client is discarded.
            if (recv(client, buf, sizeof buf, 0) <= 0)
                return;
        }
        if ((p[0].revents & POLLOUT) != 0) {
            // From where the last send stopped, so no command is cut.
            const ssize_t n = send(client, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            // EAGAIN means the send buffer is full, and the loop waits for POLLOUT again.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return;
            if (n > 0) {
                // flooded_ counts every byte the client accepted. Nothing here resets it, so it
                // adds up over connections.
                flooded_ += static_cast<uint64_t>(n);
                // The modulo wraps at back to the chunk start after a whole chunk has gone. For
                // example, at 65000 with 1000 bytes sent from a 65536-byte chunk gives 464.
                at = (at + static_cast<size_t>(n)) % chunk.size();
            }
        }
    }
}
