#!/usr/bin/env python3
"""Writes loud many-channel XM songs for the tracker level measurement (docs/tracker-level.md).

  bench/loud_songs.py OUTDIR [COUNT]

Each song: 8 to 32 channels, full-scale 16-bit waves (square, saw, triangle, sine, noise)
on forward loops, chords and unisons at volume 48..64 scaled by a song loudness (16..64), pans from hard left to hard right,
some with volume envelopes and global volume, linear or Amiga frequencies, saved as
FastTracker 2 saves (its tracker name). A fixed seed per song, so the set is the same
every time."""
import math, random, struct, sys

def wave(kind, length, rng):
    out = []
    for i in range(length):
        x = i / length
        if kind == 'square': v = 1.0 if x < 0.5 else -1.0
        elif kind == 'saw': v = 2 * x - 1
        elif kind == 'triangle': v = 4 * x - 1 if x < 0.5 else 3 - 4 * x
        elif kind == 'sine': v = math.sin(2 * math.pi * x)
        else: v = rng.uniform(-1, 1)
        out.append(max(-32768, min(32767, int(round(v * 32767 * 0.98)))))
    return out

def instrument(frames, volume, pan, relnote, envelope):
    name = b'loud'.ljust(22, b'\0')
    keymap = bytes(96)
    vol_env = bytearray(48); pan_env = bytearray(48)
    npts, vtype = 0, 0
    if envelope:
        pts = [(0, 64), (4, 52), (20, 40), (60, 20), (120, 0)]
        for k, (x, y) in enumerate(pts): struct.pack_into('<HH', vol_env, 4 * k, x, y)
        npts, vtype = len(pts), 1
    head = struct.pack('<I', 263) + name + bytes([0]) + struct.pack('<H', 1) + struct.pack('<I', 40) + keymap
    head += bytes(vol_env) + bytes(pan_env)
    head += bytes([npts, 0, 0, 0, 0, 0, 0, 0, vtype, 0, 0, 0, 0, 0]) + struct.pack('<H', 256) + bytes(22)
    assert len(head) == 263
    data = bytearray(); prev = 0
    for v in frames:
        d = (v - prev) & 0xFFFF; prev = v
        data += struct.pack('<H', d)
    smp = struct.pack('<III', 2 * len(frames), 0, 2 * len(frames)) + bytes([volume, 0, 0x11, pan, relnote & 0xFF, 0])
    smp += b'wave'.ljust(22, b'\0')
    return head + smp + bytes(data)

def pack(cells):
    """Pattern data as FastTracker 2 packs it: a cell with all five bytes set as they are,
    any other as a flag byte (0x80 + which bytes follow) and the bytes that are set."""
    out = bytearray()
    for cell in cells:
        if all(cell):
            out += bytes(cell)
            continue
        mask = sum(1 << k for k in range(5) if cell[k])
        out.append(0x80 | mask)
        out += bytes(v for v in cell if v)
    return bytes(out)

def song(seed):
    rng = random.Random(seed)
    channels = rng.choice([8, 12, 16, 20, 24, 32])
    linear = rng.random() < 0.7
    speed, bpm = rng.choice([3, 4, 5, 6]), rng.choice([110, 125, 140, 160])
    loudness = rng.choice([16, 24, 32, 40, 48, 64])  # the song's loudest volume-column value
    kinds = ['square', 'saw', 'triangle', 'sine', 'noise']
    insts = []
    for k in range(5):
        kind = kinds[k]
        length = 64 if kind != 'noise' else 2048
        insts.append(instrument(wave(kind, length, rng), rng.choice([48, 56, 64, 64]), rng.choice([0, 64, 128, 192, 255]),
                                0, rng.random() < 0.4))
    patterns = []
    rows = 64
    root = rng.randrange(30, 50)
    for p in range(4):
        cells = []
        for r in range(rows):
            chord_change = r % 8 == 0
            if r % 16 == 0: root = rng.randrange(30, 50)
            for c in range(channels):
                note = ins = vol = fx = par = 0
                if chord_change or (c % 4 == 0 and r % 2 == 0) or rng.random() < 0.15:
                    note = root + [0, 4, 7, 12, 16, 19, 24][c % 7] + rng.choice([0, 0, 12, -12])
                    note = max(1, min(96, note))
                    ins = 1 + (c % 5 if rng.random() < 0.8 else rng.randrange(5))
                    vol = 0x10 + rng.choice([48, 56, 64, 64, 64]) * loudness // 64
                    if rng.random() < 0.3: fx, par = 0x8, rng.choice([0, 0x40, 0x80, 0xC0, 0xFF])
                elif rng.random() < 0.05:
                    fx, par = 0xA, rng.choice([0x01, 0x10, 0x20])
                cells.append((note, ins, vol, fx, par))
        data = pack(cells)
        patterns.append(struct.pack('<IBHH', 9, 0, rows, len(data)) + data)
    orders = [0, 1, 2, 3, 1, 2, 0, 3]
    head = b'Extended Module: ' + b'loud song %03d' % seed + b'\0' * (20 - len(b'loud song %03d' % seed)) + b'\x1a'
    head += b'FastTracker v2.00   ' + struct.pack('<H', 0x0104) + struct.pack('<I', 276)
    head += struct.pack('<HHHHHHHH', len(orders), 0, channels, len(patterns), len(insts), 1 if linear else 0, speed, bpm)
    head += bytes(orders) + bytes(256 - len(orders))
    return head + b''.join(patterns) + b''.join(insts)

if __name__ == '__main__':
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    for seed in range(1, count + 1):
        with open('%s/loud%02d.xm' % (out, seed), 'wb') as f:
            f.write(song(seed))
