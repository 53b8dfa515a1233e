#!/usr/bin/env python3
"""Prints what a Windows program's resources say of it, for the package checks: its version
information (the fixed file and product versions, then each string, "Name=value") and its
application manifest. Reads the PE file itself, so that no Windows tool is needed.
Usage: scripts/pe-resources.py PROGRAM.exe   Exits with 1 when the file has no resources."""
import struct
import sys

RT_VERSION = 16
RT_MANIFEST = 24


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    found = []
    for i in range(count):
        virtual_size, rva, raw_size, raw = struct.unpack_from("<8xIIII", data, table + 40 * i)
        found.append((rva, max(virtual_size, raw_size), raw))
    return resource_rva, found


def file_offset(found, rva):
    for start, size, raw in found:
        if start <= rva < start + size:
            return raw + rva - start
    raise ValueError("address outside every section")


def resources(data):
    """Yields (type, name, bytes) for every resource, the first language of each."""
    root_rva, found = sections(data)
    if root_rva == 0:
        return
    root = file_offset(found, root_rva)

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", data, offset)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, offset + 16 + 8 * i)
            yield ident, target

    for kind, types in entries(root):
        for name, names in entries(root + (types & 0x7FFFFFFF)):
            for _, leaf in entries(root + (names & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", data, root + leaf)
                start = file_offset(found, rva)
                yield kind, name, data[start:start + size]
                break


def version_strings(block):
    """The Name=value lines of a VS_VERSIONINFO block, and its fixed versions first."""
    lines = []
    signature = block.find(struct.pack("<I", 0xFEEF04BD))
    if signature >= 0:
        ms, ls, pms, pls = struct.unpack_from("<8xIIII", block, signature)
        lines.append("FixedFileVersion=%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
        lines.append("FixedProductVersion=%d.%d.%d.%d" %
                     (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF))

    def walk(offset, end, depth):
        while offset + 6 <= end:
            length, value_length, is_text = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                break
            key_end = offset + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if depth == 3 and is_text == 1:
                text = block[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
                lines.append("%s=%s" % (key, text))
            elif depth < 3 and (key in ("VS_VERSION_INFO", "StringFileInfo") or depth == 2):
                children = value + (value_length if depth == 0 else 0)
                walk((children + 3) & ~3, offset + length, depth + 1)
            offset = (offset + length + 3) & ~3

    walk(0, len(block), 0)
    return lines


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    said = False
    for kind, _, block in resources(data):
        if kind == RT_VERSION:
            print("\n".join(version_strings(block)))
            said = True
        elif kind == RT_MANIFEST:
            print(block.decode("utf-8"))
            said = True
    return 0 if said else 1


if __name__ == "__main__":
    sys.exit(main())
