#!/usr/bin/env python3
"""Writes the example firmware image examples/firmware.hex (Intel HEX).

The image is made up, not a real firmware: data bytes come from a fixed
xorshift sequence, so every run writes the same file. It holds an extended
linear address record, data records of 16 bytes that cross into a second
64 KiB segment, a start linear address record and the end of file record.

    scripts/make_firmware_hex.py                 # rewrites examples/firmware.hex
    scripts/make_firmware_hex.py -n 2500 -o big.hex
"""
import argparse
import os
import sys

BASE = 0x08000000   # where the image is loaded
RECORD_BYTES = 16


def record(rtype, offset, data):
    body = bytes([len(data), (offset >> 8) & 0xFF, offset & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + body.hex().upper() + "%02X" % checksum


def data_bytes(count):
    state = 0x2545F491
    for _ in range(count):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def image(records):
    # Starts 3/4 into a 64 KiB segment so that even the small image needs a
    # second extended linear address record.
    address = BASE + 0xFC00
    data = list(data_bytes(records * RECORD_BYTES))
    lines = []
    segment = None
    for i in range(records):
        if address >> 16 != segment:
            segment = address >> 16
            lines.append(record(0x04, 0, [segment >> 8, segment & 0xFF]))
        lines.append(record(0x00, address & 0xFFFF, data[i * RECORD_BYTES:(i + 1) * RECORD_BYTES]))
        address += RECORD_BYTES
    lines.append(record(0x05, 0, list(BASE.to_bytes(4, "big"))))
    lines.append(record(0x01, 0, []))
    return "".join(line + "\n" for line in lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--records", type=int, default=80, help="data records (default 80)")
    parser.add_argument("-o", "--output", default=os.path.join(root, "examples", "firmware.hex"))
    args = parser.parse_args()
    if args.records < 0:
        sys.exit("records must not be negative")
    with open(args.output, "w", newline="\n") as f:
        f.write(image(args.records))


if __name__ == "__main__":
    main()
