// Reference packets and records for download cases, written out
// independently of the utility's framing and encoders: a CRC computed bit by
// bit, records spelled byte by byte.
#include "tests/support/download_reference.h"

std::string hex(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

// Low byte first: 300 gives 0x2C 0x01, the rate-limit bytes of configuration_record.
std::string u16le(unsigned v) { return hex({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8)}); }

// --- Framing, written out bit by bit -------------------------------------

uint16_t direct_crc(uint16_t reg, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // The byte enters the high half of the register; each of the eight shifts XORs in 0x1021
        // when the bit shifted out was set.
        reg = static_cast<uint16_t>(reg ^ (p[i] << 8));
        for (int bit = 0; bit < 8; bit++)
            reg = static_cast<uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
    return reg;
}

uint16_t direct_crc(const std::string& data)
{
    // 0x1D0F is where the direct form starts to match the augmented
    // register the utility starts at 0xFFFF.
    return direct_crc(0x1D0F, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

std::string packet(const std::string& payload)
{
    // The length counts the payload plus two length bytes and two CRC bytes: a 60-byte chunk gives
    // 64, sent as 0x00 0x40. The CRC covers length and payload and is appended high byte first,
    // unlike the little-endian record fields.
    const size_t n = payload.size() + 4;
    std::string p = hex({static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)}) + payload;
    const uint16_t crc = direct_crc(p);
    return p + hex({crc >> 8, crc & 0xFF});
}

std::string command_packet(const std::string& name, const std::string& size_text)
{
    // The name is padded with NULs to 12 bytes and the size text to 5, so every command payload is
    // 17 bytes and its packet 21.
    return packet(name + zeros(12 - name.size()) + size_text + zeros(5 - size_text.size()));
}

// Every packet of a complete transfer, in order.
std::vector<std::string> transfer_packets(const std::string& conf, const std::string& rules)
{
    // The conf command always announces "178", whatever conf holds, while rules announce their
    // actual length; 178 bytes split at 60 give data packets of 60, 60 and 58.
    std::vector<std::string> packets{command_packet("conf", "178")};
    for (size_t at = 0; at < conf.size(); at += 60)
        packets.push_back(packet(conf.substr(at, 60)));
    packets.push_back(command_packet("rules", std::to_string(rules.size())));
    for (size_t at = 0; at < rules.size(); at += 60)
        packets.push_back(packet(rules.substr(at, 60)));
    // The finish packet carries an all-NUL size field.
    packets.push_back(command_packet("-cestfini-", ""));
    return packets;
}

// --- Fixtures -------------------------------------------------------------

const std::string station_file =
    "# a station with every keyword set\n"
    "call ab1cde\n"
    "ssid 7\n"
    "position 45.5d, -122.75d\n"
    "altitude 100f\n"
    "log no\n"
    "dropmangld n\n"
    "haltonerr y\n"
    "fixvalid 0\n"
    "host 38400\n"
    "tnc 4800\n"
    "dstar 9600\n"
    "nsr yes\n"
    "dupewin 30\n"
    "ratelimcall 300\n"
    "digipath wide1-1, wide2-2\n"
    "beacon 1800\n"
    "icon \\k\n"
    "bcomment Hello tarnwicket\n";
const std::string station_processed = "Configuration items processed 18\n";

std::string configuration_record(unsigned implicit_action, unsigned rule_count)
{
    std::string r = hex({0x00, 0x96, 0x00, 0x00,   // host 38400
                         0x80, 0x25, 0x00, 0x00,   // dstar 9600
                         0xC0, 0x12, 0x00, 0x00,   // tnc 4800
                         0x1E, 0x00, 0x00, 0x00,   // altitude 30 m
                         0x00, 0x00, 0x36, 0x42,   // 45.5
                         0x00, 0x80, 0xF5, 0xC2}); // -122.75
    // The call from the station file is stored in upper case and padded to 8 bytes.
    r += "AB1CDE" + zeros(2);
    r += hex({0x07, 0x00, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,  // ssid, fixed 1-4
              0x01, 0x00, 0x01, 0x00, 0x1E, 0x00, 0x08, 0x07, 0x6B, 0x5C,  // nsr .. icon
              0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // log .. pass w/o pos
              0x2C, 0x01});                                                 // rate limit 300
    // Implicit action and rule count are 16-bit little-endian, followed by two zero bytes.
    r += u16le(implicit_action) + u16le(rule_count) + zeros(2);
    // Each path entry ends with a NUL; with the padding the field is 64 bytes.
    r += "WIDE1-1" + zeros(1) + "WIDE2-2" + zeros(1) + zeros(48);
    r += "Hello tarnwicket" + zeros(44 - 16);
    // The parts add up to 24 + 8 + 32 + 6 + 64 + 44 = 178 bytes, the size the conf command
    // announces.
    return r;
}

std::string default_record()
{
    // Its parts add up to 16 + 8 + 8 + 38 + 108 = 178 bytes, the same size as
    // configuration_record.
    return hex({0x00, 0x4B, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00}) +
           zeros(8) + hex({0x4E, 0x4F, 0x54, 0x53, 0x45, 0x54, 0x00, 0x00}) +
           hex({0x00, 0x00, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                0x1C, 0x00, 0x58, 0x02, 0x23, 0x2F, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                0x00, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00}) +
           zeros(108);
}

// Rule lines with their records; the record's last two bytes are the line
// number, added per line.
const std::vector<rule_template>& rule_templates()
{
    // Built once on first call; every record_head is 26 bytes, so a record with its line number is
    // 28.
    static const std::vector<rule_template> t = {
        {"pass src AB1CD-7", "AB1CD" + zeros(1) + hex({0x07}) + zeros(17) + hex({0x33, 0x48})},
        {"drop circle 10, 45.5d, -122.75d",
         hex({0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x36, 0x42, 0x00, 0x00, 0x00, 0x80,
              0xF5, 0xC2, 0x00, 0x00}) +
             zeros(6) + hex({0x34, 0x04})},
        {"drop dst AB*", "AB" + zeros(22) + hex({0x32, 0x14})},
        {"pass destin *", zeros(24) + hex({0x32, 0x38})},
        {"drop compass NE, 45.5d, -122.75d",
         hex({0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x42, 0x00, 0x00, 0x00, 0x80,
              0xF5, 0xC2, 0x00, 0x00}) +
             zeros(6) + hex({0x35, 0x04})},
    };
    return t;
}

reference_rules no_rules()
{
    // No records and a count of 0, with implicit action 0x70 as in fifty_rules.
    return {"# nothing but a comment\n", "", "Rules processed 0, implicit 0\n", 0x70, 0};
}

reference_rules one_rule()
{
    // The pass rule is the file's third line, so its record ends in u16le(3); "drop implicit"
    // gives the action 0x64 instead of 0x70.
    return {"# one rule, dropping whatever no rule passes\ndrop implicit\npass src AB1CD-7\n",
            rule_templates()[0].record_head + u16le(3), "Rules processed 1, implicit 1\n", 0x64, 1};
}

reference_rules fifty_rules()
{
    reference_rules f{"", "", "Rules processed 50, implicit 0\n", 0x70, 50};
    for (unsigned line = 1; line <= 50; line++) {
        const rule_template& t = rule_templates()[line % rule_templates().size()];
        f.file += std::string(t.line) + "\n";
        f.records += t.record_head + u16le(line);
    }
    return f;
}


std::string sent_packets(const std::vector<std::string>& packets, std::vector<int> sends)
{
    // A count of 0 leaves a packet out and 2 repeats it back to back; a sends shorter than packets
    // leaves the later packets unsent.
    if (sends.empty())
        sends.assign(packets.size(), 1);
    std::string s;
    for (size_t i = 0; i < sends.size(); i++)
        for (int k = 0; k < sends[i]; k++)
            s += packets[i];
    return s;
}
