#!/usr/bin/env python3
"""Prints the times recorded in Windows programs: the TimeDateStamp of the
file header and of the resource directory (0 where there is none).

    pe_times.py PROGRAM...     one line per program: NAME HEADER RESOURCES
"""
import os
import struct
import sys

for path in sys.argv[1:]:
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: no PE signature")
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    header_time = struct.unpack_from("<I", data, pe + 8)[0]
    resource_time = 0
    table = pe + 24 + optional_size
    for entry in range(table, table + 40 * sections, 40):
        if data[entry:entry + 8].rstrip(b"\0") == b".rsrc":
            raw_offset = struct.unpack_from("<I", data, entry + 20)[0]
            resource_time = struct.unpack_from("<I", data, raw_offset + 4)[0]
    print(os.path.basename(path), header_time, resource_time)
