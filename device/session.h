// The device session: the one owner of the serial port the utility talks
// through, its name and rate, and whether a Tarnwicket's command monitor has
// answered on it. It speaks the monitor: the interrupt, version, host,
// serialtest, download and reset are each written in device/ and nowhere
// else (device/monitor_words.h), each dialogue in a file of its own.
//
// Every operation runs a whole dialogue on the session's own port (the
// download's packets of download/ and the loader's dialogue of firmware/
// too), returns one typed result and prints nothing. A step that fails
// closes the port and ends the connection, always the same way; when the
// port itself failed under it (it could not be read, or the operator
// interrupted), the result is `lost` and carries the port's reason. The
// console asks the operator's questions, through the callbacks an operation
// takes, and words each result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/download.h"
#include "firmware/hex_image.h"
#include "firmware/loader.h"
#include "serial/port.h"
#include "serial/port_factory.h"

// The waits of the connection handshakes, in milliseconds. The defaults are
// what real devices need; tests play the device at once and shorten them.
struct connect_timing {
    int drain_read_ms = 100;        // each read of what a device still sends (a pause ends its reply)
    int64_t drain_limit_ms = 2000;  // a device that never stops talking
    int reply_ms = 2000;            // the version reply; the prompt at a new rate
    // Each rate a search tries (find_rate): a device that answers does so
    // at once, so a short wait keeps the whole search short.
    int search_reply_ms = 500;
    int64_t search_drain_limit_ms = 500;
};

struct serialtest_timing {
    int echo_ms = 1000;  // the banner, then each echoed character
};

// The monitor's side of a firmware update, before the loader runs.
struct reset_timing {
    int drain_read_ms = 100;        // each read of what the monitor still sends
    int64_t drain_limit_ms = 2000;  // a monitor that never stops talking
    int monitor_words_ms = 50;      // what the monitor says after the reset command
};

// The rate a firmware update reaches the monitor at, its rate after a
// power-up. A monitor moved with baud keeps its new rate after the
// connection ends, and then hears the update as noise (unanswered).
constexpr int32_t update_monitor_rate = 9600;

// The oldest monitor the utility talks to.
constexpr int monitor_minimum_major = 2;
constexpr int monitor_minimum_minor = 2;

// The echo test sends '@' to '~', 63 characters an iteration.
constexpr int serialtest_chars = 63;

// How far a reset is known to have gone (reset_into_loader). What the
// operator is told of the device after a failed update rests on it.
enum class reset_reach {
    not_sent,     // no whole command left: the monitor still runs
    unconfirmed,  // handed over, but nothing shows that it reached the device's line
    // On the device's line: a local line's write returns once the bytes
    // have left it; a network server answered the rate change sent after
    // the reset, and it serves one stream in order.
    delivered,
};

// Where a dialogue left the device, as far as the utility can tell.
enum class device_place {
    monitor,  // its command monitor runs (at the rate it had, or was told)
    loader,   // the reset reached it and it answered: it waits in its loader
    // It may run either: a rate change it took without answering at the new
    // rate, or a reset handed to a network connection that was then cut.
    unknown,
    // A reset went out, but neither the monitor nor the loader ever
    // answered: noise to a device at another rate, or to no device at all,
    // which most likely is where it was.
    unanswered,
};

// Each dialogue has its own result: the step that failed (`none` when it
// succeeded), the port's failure where one caused it, and what the step
// found. `lost` is the same in each: the port failed under the step (it
// could not be read, or the operator interrupted), and `port` says why.

// ---- connect (device/connect.cpp)

enum class connect_step {
    none,
    lost,
    not_opened,  // the port did not open: see `port`
    version_not_written,
    no_product,   // the version reply does not name the product: see `reply`
    no_version,   // ... nor a version
    old_version,  // a version below the minimum: `major`.`minor`
};

struct connect_result {
    connect_step failed = connect_step::none;
    port_error port;
    std::vector<uint8_t> reply;  // no_product: what the device sent instead
    int major = 0;               // old_version
    int minor = 0;
    int32_t round_trip_ms = 0;  // the reply's round trip on a network, 0 on a local line
    // The line of the version reply that names the product, as the device
    // sent it (it may hold any byte but NUL and line ends).
    std::string version;

    bool ok() const { return failed == connect_step::none; }
};

// A search for the rate a monitor listens at (find_rate).
struct rate_search {
    // The connection at `rate`; or, when no rate answered, the last try's
    // failure; or the failure that ended the search (a port that does not
    // open or failed under it, the operator's interrupt).
    connect_result connection;
    // The rate the device answered at (connected, or refused for its
    // version there); 0 when none did.
    int32_t rate = 0;
    bool ok() const { return connection.ok(); }
};

// ---- rate change, the monitor's "host" command (device/change_rate.cpp)

enum class rate_step {
    none,
    lost,
    host_not_written,     // the monitor was not told: it stays at its rate
    not_opened,           // the port did not reopen at the new rate: see `port`
    newline_not_written,  // at the new rate
    no_prompt,            // no prompt at the new rate
};

struct rate_result {
    rate_step failed = rate_step::none;
    port_error port;
    // unknown once the monitor was told and did not answer at the new rate.
    device_place left = device_place::monitor;
    bool ok() const { return failed == rate_step::none; }
};

// ---- the echo test, the monitor's "serialtest" (device/serial_test.cpp)

enum class echo_step {
    none,
    lost,
    command_not_written,
    no_banner,         // see `reply`
    echo_not_written,  // `iteration`, `sent`
    no_echo,           // `iteration`, `sent`
    echo_mismatch,     // `sent`, `echo`
    end_not_written,   // the interrupt that ends the test (`passed` holds)
};

struct echo_result {
    echo_step failed = echo_step::none;
    port_error port;
    std::vector<uint8_t> reply;  // no_banner: what the device sent instead
    int32_t iteration = 0;
    uint8_t sent = 0;
    uint8_t echo = 0;
    bool passed = false;  // every echo came back (the end may still have failed)
    bool ok() const { return failed == echo_step::none; }
};

// ---- the download (device/download.cpp)

// The monitor's part: its "download" command, which starts its receiver.
enum class download_start {
    none,
    lost,
    command_not_written,
};

// The download: the monitor's command, then the transfer, which runs only
// once the command went out.
struct download_run {
    download_start started = download_start::none;
    port_error port;  // the port's failure under the command
    download_result transfer;
    bool ok() const { return started == download_start::none && transfer.ok; }
};

// ---- the firmware update (device/firmware_update.cpp)

// The monitor's part of an update, before the loader runs.
enum class update_step {
    none,
    lost,
    not_opened,  // at the monitor's rate, or at the loader's after the reset: see `port`
    interrupt_not_written,
    reset_not_written,
};

// A firmware update: the monitor's part (open at its rate, interrupt, reset,
// reopen at the loader's rate), then the loader's dialogue, which runs only
// once the monitor's part succeeded.
struct update_result {
    update_step failed = update_step::none;
    port_error port;  // the port's failure in the monitor's part
    loader_result loader;
    // After a failure; a complete upload brings the device back to its monitor.
    device_place left = device_place::monitor;
    bool ok() const { return failed == update_step::none && loader.ok(); }
};

// ---- what the station's ledger keeps of a dialogue's end

// Where a download or an update stopped and why, as stable lower-case
// identifiers of the steps above (and of download/'s and firmware/'s); both
// "" for one that succeeded.
struct result_key {
    const char* stage = "";
    const char* fault = "";
};
result_key key_of(const download_run& run);
result_key key_of(const update_result& u);

// The monitor's rates in the order a search tries them, most likely first:
// `configured` (when the monitor takes it), 9600 (its rate after a
// firmware update), then the others of the baud table.
std::vector<int32_t> search_order(int32_t configured);

// Told of the moments of an update the operator sees or has a say in.
class update_observer : public upload_observer {
public:
    // The monitor has been interrupted; the reset comes as soon as this
    // returns: the last moment to wait for the operator.
    virtual void before_reset() = 0;
    // The loader greeted and took the sync character.
    virtual void loader_answered() = 0;
    // The loader took the identifier; the records follow.
    virtual void identified() = 0;
};

class device_session {
public:
    // `make_port` gives the port for each address the session opens
    // (system_port).
    explicit device_session(port_factory make_port) : make_port_(std::move(make_port)) {}
    device_session(const device_session&) = delete;
    device_session& operator=(const device_session&) = delete;


    bool connected() const { return connected_; }
    // The port as the operator named it ("COMn", a device path or a
    // network address, whole), and the device file behind it where the port
    // has one ("" before any port).
    const char* name() const { return address_.written.c_str(); }
    // The address the port was last opened by (what the name resolves to,
    // whether its line rate is fixed).
    const port_address& address() const { return address_; }
    const char* device() const { return port_ ? port_->device() : ""; }
    // The device's line naming its product and version, as the last connect
    // read it ("" until one succeeded); kept after the connection ends, for
    // the ledger entry of what follows.
    const std::string& version() const { return version_; }

    // Opens `address` at `rate`, empties the line, interrupts the monitor and
    // checks its version; not while connected. On a network the version's
    // reply also times the round trip through the device's line, which the
    // port adds to every later reply wait.
    connect_result connect(const port_address& address, int32_t rate, const connect_timing& timing);
    // Connects at the first of `rates` the monitor answers at, each tried
    // as connect does with the search's shorter waits; not while connected.
    // A port that does not open, fails or is interrupted ends the search, as
    // does a device that answered but was refused (its version).
    rate_search find_rate(const port_address& address, const std::vector<int32_t>& rates, const connect_timing& timing);
    // Tells the connected monitor to move to `rate`, then (after
    // `reconnecting`) reopens the port there and waits for its prompt. A
    // failure after the monitor was told leaves the device's rate unknown.
    rate_result change_rate(int32_t rate, const connect_timing& timing,
                            const std::function<void()>& reconnecting);
    // Closes the port and ends the connection.
    void close();

    // The rate change_rate moved the device to, away from the rate connect
    // found it at: the device keeps it after the connection ends, so the
    // operator must be told. 0 while it listens where it was found, or once
    // acknowledge_move() said the operator knows; a new connect or a
    // firmware update starts afresh.
    int32_t moved_to() const { return listening_rate_ != found_rate_ ? listening_rate_ : 0; }
    int32_t found_at() const { return found_rate_; }
    void acknowledge_move() { found_rate_ = listening_rate_; }

    // The echo test on the connected monitor: its banner, then `count`
    // iterations of the test characters, each echoed, `on_iteration` after
    // every one; then the interrupt that ends the test on the device.
    echo_result serial_test(int32_t count, const serialtest_timing& timing,
                            const std::function<void()>& on_iteration);

    // Puts the connected monitor into its download receiver and sends the
    // payload's configuration and rules (`stage_done` as each file is in).
    // The device has left its monitor: the connection ends whatever happened.
    download_run download(const download_payload& payload, const download_timing& timing,
                          const std::function<void(download_stage)>& stage_done);

    // Updates the firmware of the device at `address` (not while connected):
    // opens it at the monitor's rate, interrupts whatever the monitor is
    // doing, resets it into its loader, reopens the port at the loader's
    // rate and uploads every record of `image`. The port is closed at the
    // end, whatever happened.
    update_result update_firmware(const port_address& address, const hex_image& image, const reset_timing& reset,
                                  const firmware_timing& loader, update_observer& observer);

private:
    rate_result send_host_rate(int32_t rate);
    rate_result reconnect(int32_t rate, const connect_timing& timing);
    echo_result end_serial_test();
    download_start start_download(int discard_ms, port_error& port);
    // The monitor's part of an update: interrupting the monitor (reading
    // what it says until the line is quiet, watching for its prompt:
    // `answered`), then, after the observer's word, the reset (how far it
    // went: `reach`) and the reopening at the loader's rate by the whole name.
    update_result open_for_update(const port_address& address, int32_t rate);
    update_result interrupt_monitor(int drain_read_ms, int64_t drain_limit_ms, bool& answered);
    update_result reset_into_loader(int last_words_ms, int32_t loader_rate, reset_reach& reach);
    loader_result run_loader(const hex_image& image, const firmware_timing& timing, update_observer& observer);
    connect_result check_version(const uint8_t* reply, int n);

    // Closes the port after `step` failed, the one way every dialogue
    // gives up, and gives the dialogue's result for it, with the port's
    // failure where one caused the step's.
    template <class Result>
    Result failed(decltype(Result::failed) step, bool with_port_error)
    {
        Result r;
        r.failed = step;
        if (with_port_error)
            r.port = port_->last_error();
        close();
        return r;
    }
    template <class Result>
    Result lost()
    {
        return failed<Result>(decltype(Result::failed)::lost, true);
    }
    // The result of a write that failed: lost for an interruption, `step`
    // otherwise.
    template <class Result>
    Result write_failed(int code, decltype(Result::failed) step)
    {
        return code == port_interrupted ? lost<Result>() : failed<Result>(step, true);
    }
    // Makes `address` the session's port: the one in hand while it serves
    // that address, resolved to the same target (a network port keeps its
    // connection), a new one otherwise.
    void take_port(const port_address& address);

    port_factory make_port_;
    std::shared_ptr<serial_port> port_;
    port_address address_;
    bool connected_ = false;
    std::string version_;
    int32_t found_rate_ = 0;      // the rate of the last connect that succeeded
    int32_t listening_rate_ = 0;  // the rate the monitor was last seen to take
};
