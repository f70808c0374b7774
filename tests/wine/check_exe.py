#!/usr/bin/env python3
"""Checks the make-up of the Windows player, read straight from its PE headers.

  check_exe.py PLAYER.exe
      a 32-bit console program whose only imports are exactly the Windows calls the
      player makes (so no C runtime, nothing unused), with no TLS, no constructor
      tables and no relocations, entered inside its code.
  check_exe.py --sizes PLAYER.exe PLAYER_WITH_MINIMAL_SONG.exe MINIMAL_SONG.xm [TARGET_BYTES]
      prints the sizes for the README: the program, the program without its song, and
      the latter packed with xz -9e; with TARGET_BYTES also that size target for the
      program without its song and whether it is met (a figure, not a check: the size
      depends on the toolchain's version).
"""
import lzma
import os
import struct
import sys

EXPECTED_IMPORTS = {
    "KERNEL32.DLL": {"GetStdHandle", "GetConsoleWindow", "SetConsoleTitleA", "WriteConsoleA",
                     "PeekConsoleInputA", "ReadConsoleInputA", "ExitProcess", "Sleep", "CreateThread", "SetThreadPriority", "LocalAlloc",
                     "LocalFree"},
    "USER32.DLL": {"GetAsyncKeyState", "GetForegroundWindow"},
    "WINMM.DLL": {"waveOutOpen", "waveOutPrepareHeader", "waveOutWrite", "waveOutGetPosition",
                  "waveOutReset", "waveOutUnprepareHeader", "waveOutClose"},
}
FORBIDDEN_SECTIONS = {".CRT", ".tls", ".ctors", ".dtors", ".reloc", ".eh_fram", ".pdata", ".xdata"}

failures = []


def check(condition, message):
    print("%s %s" % ("ok  " if condition else "FAIL", message))
    if not condition:
        failures.append(message)


class Pe:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, count, _, _, _, optional_size, self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        self.entry = struct.unpack_from("<I", d, opt + 16)[0]
        self.image_base = struct.unpack_from("<I", d, opt + 28)[0]
        self.section_alignment, self.file_alignment = struct.unpack_from("<II", d, opt + 32)
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
        directories = struct.unpack_from("<I", d, opt + 92)[0]
        self.directories = [struct.unpack_from("<II", d, opt + 96 + 8 * i) for i in range(directories)]
        self.sections = []
        at = opt + optional_size
        for i in range(count):
            name, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", d, at + 40 * i)
            flags = struct.unpack_from("<I", d, at + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), rva, vsize, rawptr, rawsize, flags))

    def offset(self, rva):
        for _, start, vsize, rawptr, rawsize, _ in self.sections:
            if start <= rva < start + max(vsize, rawsize):
                return rawptr + rva - start
        raise ValueError("address 0x%x is in no section" % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imports(self):
        """{DLL name: set of function names}, and how many descriptors name each DLL."""
        result = {}
        descriptors = {}
        rva, size = self.directory(1)
        at = self.offset(rva) if size else None
        while at is not None:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if name == 0:
                break
            functions = set()
            entry = self.offset(lookup or thunks)
            while True:
                value = struct.unpack_from("<I", self.data, entry)[0]
                if value == 0:
                    break
                functions.add("#%d" % (value & 0xFFFF) if value & 0x80000000 else self.cstring(value + 2))
                entry += 4
            dll = self.cstring(name).upper()
            result.setdefault(dll, set()).update(functions)
            descriptors[dll] = descriptors.get(dll, 0) + 1
            at += 20
        return result, descriptors


def check_player(path):
    pe = Pe(path)
    check(pe.machine == 0x14C and pe.magic == 0x10B, "a 32-bit x86 program (PE32)")
    check(pe.subsystem == 3, "console subsystem")
    imports, descriptors = pe.imports()
    for dll, functions in sorted(imports.items()):
        print("     imports from %s: %s" % (dll, ", ".join(sorted(functions))))
    check(set(imports) == set(EXPECTED_IMPORTS), "imports only kernel32, user32 and winmm (no C runtime): %s"
          % ", ".join(sorted(imports)))
    check(all(count == 1 for count in descriptors.values()), "one import descriptor per DLL")
    for dll, expected in EXPECTED_IMPORTS.items():
        got = imports.get(dll, set())
        check(got == expected, "%s: exactly the calls the player makes (missing %s, extra %s)"
              % (dll, sorted(expected - got) or "none", sorted(got - expected) or "none"))
    names = [s[0] for s in pe.sections]
    print("     sections: " + ", ".join("%s %d" % (s[0], s[2]) for s in pe.sections))
    check(not FORBIDDEN_SECTIONS & set(names), "no runtime, constructor, TLS, unwind or relocation sections")
    check(pe.directory(9)[1] == 0, "no thread-local storage directory")
    check(pe.directory(5)[1] == 0 and pe.characteristics & 1, "no relocations: loaded at its fixed base")
    text = [s for s in pe.sections if s[0] == ".text"]
    check(bool(text) and text[0][1] <= pe.entry < text[0][1] + text[0][2], "the entry point lies in the code")
    # The code section also holds the import table and the data: the loader and the
    # program write to it.
    check(bool(text) and text[0][5] & 0xE0000020 == 0xE0000020,
          "the code section is executable, readable and writable")
    rva, size = pe.directory(1)
    check(bool(text) and size >= 20 and text[0][1] <= rva and rva + size <= text[0][1] + text[0][2],
          "the import directory lies within the code section")


def print_sizes(player, minimal_player, minimal_song, target=None):
    full = os.path.getsize(player)
    bare = os.path.getsize(minimal_player) - os.path.getsize(minimal_song)
    packed = len(lzma.compress(open(minimal_player, "rb").read(),
                               format=lzma.FORMAT_XZ, preset=9 | lzma.PRESET_EXTREME))
    print("     sizes: brindlewick.exe %d bytes; without its song %d bytes (%.1f KB; a build with a "
          "%d-byte song, less the song); that build after xz -9e %d bytes"
          % (full, bare, bare / 1024, os.path.getsize(minimal_song), packed))
    if target is not None:
        target = int(target)
        print("     target: at most %d bytes (%.0f KB) without its song: %s"
              % (target, target / 1024, "met, %d bytes below" % (target - bare) if bare <= target
                 else "not met, %d bytes over" % (bare - target)))


def main():
    if len(sys.argv) == 2:
        check_player(sys.argv[1])
    elif len(sys.argv) in (5, 6) and sys.argv[1] == "--sizes":
        print_sizes(*sys.argv[2:])
    else:
        print(__doc__)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
