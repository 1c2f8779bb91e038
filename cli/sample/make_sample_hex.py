#!/usr/bin/env python3
"""Writes a sample firmware image as an Intel HEX file.

The image is made of pseudo-random bytes from a fixed seed (so every run
writes the same file), with the device name at the offset where the loader
looks for it: 0x420 for bases 0x4000 and 0x10000, 0x411 for base 0x2000.

    make_sample_hex.py OUT.hex [--size BYTES] [--base ADDR] [--name NAME] [--seed N] [--bin OUT.bin]

--bin also writes the image bytes as they will stand in the board's flash
(the loader pads to a multiple of 8 with 0xFF).
"""
import argparse
import random


def name_offset(base):
    return 0x411 if base == 0x2000 else 0x420


def make_image(size, name="CORVANE1", base=0x4000, seed=1):
    rng = random.Random(seed)
    image = bytearray(rng.getrandbits(8) for _ in range(size))
    if name:
        offset = name_offset(base)
        raw = name.encode("ascii")[:8].ljust(8, b"\0")
        if offset + len(raw) <= size:
            image[offset:offset + len(raw)] = raw
    return image


def record(address, rtype, data=b""):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_lines(image, base, width=16):
    """Type 04 records where the upper address word changes, type 00 data, type 01 at the end."""
    lines = []
    upper = None
    for offset in range(0, len(image), width):
        address = base + offset
        if address >> 16 != upper:
            upper = address >> 16
            lines.append(record(0, 0x04, bytes([upper >> 8, upper & 0xFF])))
        chunk = image[offset:offset + width]
        # A record must not run over a 64 KiB boundary.
        room = 0x10000 - (address & 0xFFFF)
        if len(chunk) > room:
            lines.append(record(address & 0xFFFF, 0x00, chunk[:room]))
            upper = (address + room) >> 16
            lines.append(record(0, 0x04, bytes([upper >> 8, upper & 0xFF])))
            lines.append(record(0, 0x00, chunk[room:]))
        else:
            lines.append(record(address & 0xFFFF, 0x00, chunk))
    lines.append(record(0, 0x01))
    return lines


def padded(image):
    return bytes(image) + b"\xff" * (-len(image) % 8)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--size", type=lambda s: int(s, 0), default=48 * 1024)
    parser.add_argument("--base", type=lambda s: int(s, 0), default=0x4000)
    parser.add_argument("--name", default="CORVANE1")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--bin", help="also write the padded image bytes here")
    args = parser.parse_args()
    image = make_image(args.size, args.name, args.base, args.seed)
    with open(args.out, "w", newline="\r\n") as out:
        out.write("\n".join(hex_lines(image, args.base)) + "\n")
    if args.bin:
        with open(args.bin, "wb") as out:
            out.write(padded(image))


if __name__ == "__main__":
    main()
