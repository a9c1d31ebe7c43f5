// The Wine lane: the same test executables run the Windows build of the
// utility under Wine instead of the Linux binary when TW_WINE_EXE names
// tarnwicket.exe. TW_WINE_PREFIXES names the folder of prepared Wine
// prefixes, one for each test that runs at the same time (see
// scripts/wine-lane.sh) and TW_WINE the loader (default /usr/lib/wine/wine64,
// else wine64 in /usr/bin).
#pragma once

#include <string>
#include <vector>

// True when the utility under test is the Windows build run by Wine.
bool wine_lane();

// The program and arguments that start the utility under test: the Linux
// binary, or the loader and tarnwicket.exe.
std::vector<std::string> tarnwicket_command();

// The loader and `program` (a Windows executable): how a Windows program of
// the Wine lane is started.
std::vector<std::string> wine_command(const std::string& program);

// Environment entries the utility under test needs on top of the test's own
// (the prefix and a silent debug channel under Wine; none otherwise).
std::vector<std::string> tarnwicket_env();

// The system's text for a COM port with nothing behind its name, as the
// port layer prints it: strerror(ENOENT) on Linux, and under Wine its text
// for ERROR_FILE_NOT_FOUND (Windows itself says "The system cannot find the
// file specified.").
std::string no_such_port_text();

// The port layer's whole line for `com` with nothing behind it at `device`:
// the POSIX port names the device it tried; on Windows the COM name is the
// device.
std::string cannot_open_text(const std::string& com, const std::string& device);

// Points COMn of the Wine prefix at `device` (dosdevices/comN, replaced
// atomically). The prefix's wineserver must be running persistently, or its
// serial driver re-maps the low COM numbers to /dev/ttyS* when it starts.
void wine_link_com(int n, const std::string& device);

// Removes the COM links made to `device`, once it is gone: a stale link
// would lead a later test to whatever pty reuses the number.
void wine_unlink_com_to(const std::string& device);
