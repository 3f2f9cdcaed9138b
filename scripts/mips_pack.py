#!/usr/bin/env python3
"""Wraps a little-endian MIPS ELF32 (from our own test sources) as a PS-X EXE
or as a raw 512 KiB ROM image.

  mips_pack.py exe IN.elf OUT.exe
  mips_pack.py rom IN.elf OUT.rom
"""
import struct
import sys

ROM_SIZE = 512 * 1024
ROM_PHYS = 0x1FC00000
EXE_HEADER = 2048
DEFAULT_STACK = 0x801FFF00


def fail(msg):
    sys.stderr.write(f"mips_pack: {msg}\n")
    sys.exit(1)


def read_elf(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        fail(f"{path}: not a little-endian ELF32 file")
    (e_entry, e_phoff, e_shoff) = struct.unpack_from("<III", data, 24)
    (e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx) = struct.unpack_from("<HHHHH", data, 42)
    segments = []
    for i in range(e_phnum):
        p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, _flags, _align = struct.unpack_from(
            "<IIIIIIII", data, e_phoff + i * e_phentsize)
        if p_type == 1 and p_memsz:
            segments.append((p_vaddr, p_paddr, data[p_offset:p_offset + p_filesz], p_memsz))
    symbols = {}
    sections = [struct.unpack_from("<IIIIIIIIII", data, e_shoff + i * e_shentsize) for i in range(e_shnum)]
    for sh in sections:
        if sh[1] == 2:  # SHT_SYMTAB
            strtab = sections[sh[6]]
            for off in range(sh[4], sh[4] + sh[5], 16):
                st_name, st_value = struct.unpack_from("<II", data, off)
                name_off = strtab[4] + st_name
                name = data[name_off:data.index(b"\0", name_off)].decode()
                if name:
                    symbols[name] = st_value
    return e_entry, segments, symbols


def pack_exe(elf, out):
    entry, segments, symbols = elf
    loaded = [s for s in segments if s[2]]
    if not loaded:
        fail("no loadable bytes")
    base = min(s[0] for s in loaded)
    end = max(s[0] + len(s[2]) for s in loaded)
    image = bytearray(end - base)
    for vaddr, _paddr, body, _memsz in loaded:
        image[vaddr - base:vaddr - base + len(body)] = body
    image += bytes((-len(image)) % EXE_HEADER)
    bss_start = symbols.get("__bss_start", 0)
    bss_end = symbols.get("_end", bss_start)
    stack = symbols.get("__stack_top", DEFAULT_STACK)
    header = bytearray(EXE_HEADER)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, symbols.get("_gp", 0), base, len(image))
    struct.pack_into("<II", header, 0x28, bss_start, bss_end - bss_start)
    # Stack base where the console's loader reads it (0x30, with offset 0 at
    # 0x34) and where the game configuration reader looks for it (0x38).
    struct.pack_into("<III", header, 0x30, stack, 0, stack)
    open(out, "wb").write(bytes(header) + bytes(image))


def pack_rom(elf, out):
    _entry, segments, _symbols = elf
    rom = bytearray(ROM_SIZE)
    for _vaddr, paddr, body, _memsz in segments:
        if not body:
            continue
        offset = (paddr & 0x1FFFFFFF) - ROM_PHYS
        if offset < 0 or offset + len(body) > ROM_SIZE:
            fail(f"segment at 0x{paddr:08X} does not fit the ROM")
        rom[offset:offset + len(body)] = body
    open(out, "wb").write(bytes(rom))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("exe", "rom"):
        fail(__doc__.strip())
    elf = read_elf(sys.argv[2])
    (pack_exe if sys.argv[1] == "exe" else pack_rom)(elf, sys.argv[3])


if __name__ == "__main__":
    main()
