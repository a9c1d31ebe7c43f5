// What the utility prints and the loader receives in a firmware update, for
// the loopback and the emulator tests alike: one copy of every text, so a
// change of wording is made once.
#pragma once

#include <string>
#include <vector>

#include "tests/support/console_texts.h"

namespace firmware_dialogue {

inline const std::string confirm =
    "\a\aWARNING! This will alter the Tarnwicket firmware!\nDo you want to continue (n or y)? [n]: ";
inline const std::string warning =
    "\n\a\aWARNING! The Tarnwicket Firmware is about to be updated!\n"
    "This will take less than 5 minutes.\n"
    "Do NOT interrupt the process once started!\n"
    "If power is interrupted during this process you may not be able\n"
    "to communicate with the Tarnwicket due to firmware corruption.\n"
    "If this happens correct the power problem and restart this entire process.\n\n"
    "Type the Enter key when you are ready to continue...";
inline const std::string not_updated = "Tarnwicket Firmware will NOT be updated!\n";
inline const std::string loader_connected = "\a\nConnected at 19200\n";
inline const std::string succeeded =
    "\a\aFirmware update succeeded!\n\nDon't forget to Configure Operating Parameters, Process Rules\n"
    "and Download these to the Tarnwicket!\n";
inline const std::string failed = "Error: Firmware update failed!\n\tTry again!\n";
// A failure once the reset has reached the device, which now runs its loader.
inline const std::string stays_in_loader =
    "\a\aWarning: the Tarnwicket stays in its firmware loader: run firmware again!\n";
// A failure after a reset that may not have reached the device.
inline const std::string state_unknown =
    "\a\aWarning: the device's state is unknown: connect to see where it is!\n";
// A failure after a reset that neither the monitor nor the loader answered.
inline const std::string never_answered =
    "\a\aWarning: the Tarnwicket did not answer at 9600 baud: a baud change in this session may have left it "
    "at another rate!\nConnect at that rate, set baud 9600, disconnect and run firmware again.\n";

// What the device receives before the loader is reached (the interrupt at
// the monitor's rate, then the reset command), and the greeting.
inline const std::string monitor_bytes = std::string("\x03\n", 2) + "reset\n";
inline const std::string greeting_bytes = "\x16TaRnWk1.0";

// Everything printed from the command to the start of the upload.
std::string until_upload();

// The end of an update that never reset the device, or that succeeded.
std::string ending(bool success);

// The end of an update that failed once the reset reached the device.
std::string ending_in_loader();

// The end of an update whose reset went to a device that never answered.
std::string ending_never_answered();

// The output with the progress line's time fields made "#s".
std::string normalise_times(const std::string& out);

// The progress line once `acknowledged` of `total` records were accepted.
std::string progress(unsigned acknowledged, unsigned total);

// The lines of a HEX text, line ends of either kind removed.
std::vector<std::string> split_lines(const std::string& text);

// Seven records; line 2 is not a record, so record n (n > 1) is on line n + 1.
std::string resend_image();

// The line a record's resend prints: `what` went wrong with line `line`.
std::string resend_message(const std::string& what, unsigned line);

// The upload of resend_image() whose records 2 to 6 fail before their ACK:
// "timed out" once, "didn't get start character" twice, "bad record
// checksum" once, "validation" twice and the unknown code 0x9c three times.
// What is printed from the command on, and every byte the device receives.
std::string nine_resends_output();
std::string nine_resends_received();

// A record line as the loader receives it, `times` times: CR-terminated.
std::string sent(const std::string& line, int times = 1);

}  // namespace firmware_dialogue
