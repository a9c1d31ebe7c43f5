// What the operator's port word names, read once: a COM number (and the
// device it stands for), a device path, a network serial server, or a
// scripted port a test registered. Every later step (the factory's choice,
// the port's open, the console's questions about the line) asks this value
// rather than reading the word again, so a word means the same thing
// everywhere, and the environment that maps COMn is read at one moment.
#pragma once

#include <cstdint>
#include <string>

#include "serial/net_url.h"

// How the word was written.
enum class address_kind {
    com,          // "COMn", "comn" or the bare number n
    device_path,  // a path, on POSIX systems a word starting with "/"
    network,      // rfc2217://HOST:PORT or tcp://HOST:PORT
    loop,         // loop://NAME, a scripted port registered by a test
};

// Which implementation serves the address: decided by what the address
// resolves to, so that COMn mapped to a network address is the network port.
enum class port_kind { system, network, loop };

// The highest COM number any port word may carry (Windows numbers its
// ports up to 255); each command may take fewer.
constexpr int32_t max_com_number = 255;

struct port_address {
    address_kind kind = address_kind::device_path;
    // How messages name the port: "COMn" for every COM word, else the word
    // whole.
    std::string written;
    int32_t com_number = 0;  // kind com
    // What it resolves to: for COMn what TARNWICKET_COM<n> holds (POSIX
    // systems), else /dev/ttyS<n-1> on POSIX systems and \\.\COMn on
    // Windows; the word itself otherwise.
    std::string target;
    bool mapped = false;  // COMn whose target came from the environment
    port_kind port = port_kind::system;
    // A network target, read from `target`; `net_refused` says why it was
    // not taken ("" when it was): a COMn may map to an address that is no
    // good, which the port's open reports.
    net_address net;
    std::string net_refused;
    std::string loop_name;  // port loop: the name the test registered
    // The line's rate is set by the server's own configuration (tcp://),
    // and nothing on this side can change it.
    bool fixed_rate = false;
};

// Why a word is no port address.
enum class address_fault {
    none,
    com_number,         // not a COM number within 1..max_com
    network,            // a network address refused: port_address::net_refused
    control_character,  // a device path holding a control character
    path_too_long,      // a device path of port_name_capacity characters or more
};

// Reads `word` into `address`. A COM word takes a number within 1..max_com.
// On a refusal `address` is still filled as far as the word went (the kind,
// the word, a network address's reason).
address_fault parse_port_address(const char* word, int32_t max_com, port_address& address);

// The address of a word the caller knows to be well formed (tests, tools):
// parse_port_address with every COM number, the refusal left in the value.
port_address port_address_of(const char* word);

// The network address, device path or scripted port that COMn stands for by
// the environment: TARNWICKET_COM<n> when set and not empty; "" otherwise,
// and always on Windows, where COMn is the system's own port.
std::string com_mapping(int32_t number);
