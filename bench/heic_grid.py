#!/usr/bin/env python3
"""Writes a HEIC picture as phone cameras do: a grid of square HEVC tiles composed into one image.

    heic_grid.py SOURCE OUT [--tile 512] [--quality 80]

SOURCE is any picture vips reads (8-bit RGB). It is extended at its right and bottom edges to whole
tiles, each tile is encoded alone with heif-enc, and OUT gets one 'grid' item of SOURCE's size whose
tiles are hidden 'hvc1' items sharing the first tile's decoder configuration. Needs vips and heif-enc.
"""
import argparse
import os
import struct
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor


def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack('>I', (version << 24) | flags) + payload)


def children(data, start, end):
    """(kind, payload start, payload end) of the boxes between start and end."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        if size < 8 or at + size > end:
            raise ValueError('bad box size')
        yield kind, at + 8, at + size
        at += size


def find(data, start, end, kind):
    for k, s, e in children(data, start, end):
        if k == kind:
            return s, e
    raise ValueError('no %s box' % kind.decode())


def single_tile(path):
    """The hvcC box, the pixi box (or b'') and the coded data of a one-picture HEIC."""
    data = open(path, 'rb').read()
    ms, me = find(data, 0, len(data), b'meta')
    ms += 4  # version and flags
    ps, pe = find(data, ms, me, b'iprp')
    cs, ce = find(data, ps, pe, b'ipco')
    props = {k: data[s - 8:e] for k, s, e in children(data, cs, ce)}
    ls, le = find(data, ms, me, b'iloc')
    version = data[ls]
    sizes = data[ls + 4:ls + 6]
    offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
    if version not in (0, 1):
        raise ValueError('unexpected iloc version')
    at = ls + 6

    def number(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], 'big')
        at += size
        return value

    if number(2) != 1:
        raise ValueError('more than one item')
    number(2 + (2 if version == 1 else 0) + 2)  # item ID, construction method, data reference index
    base = number(base_size)
    coded = b''
    for _ in range(number(2)):
        offset, length = base + number(offset_size), number(length_size)
        coded += data[offset:offset + length]
    return props[b'hvcC'], props.get(b'pixi', b''), coded


def encode_tiles(source, tile, quality, scratch):
    width, height = (int(subprocess.run(['vipsheader', '-f', f, source], capture_output=True, text=True,
                                        check=True).stdout) for f in ('width', 'height'))
    columns, rows = -(-width // tile), -(-height // tile)
    padded = os.path.join(scratch, 'padded.v')
    subprocess.run(['vips', 'embed', source, padded, '0', '0', str(columns * tile), str(rows * tile),
                    '--extend', 'copy'], check=True)

    def one(index):
        r, c = divmod(index, columns)
        png, heic = (os.path.join(scratch, 't%d.%s' % (index, ext)) for ext in ('png', 'heic'))
        subprocess.run(['vips', 'crop', padded, png, str(c * tile), str(r * tile), str(tile), str(tile)], check=True)
        subprocess.run(['heif-enc', '-q', str(quality), '-o', heic, png], check=True, stdout=subprocess.DEVNULL)
        return single_tile(heic)

    with ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        tiles = list(pool.map(one, range(columns * rows)))
    return width, height, columns, rows, tiles


def grid_heic(width, height, columns, rows, tile, tiles):
    hvcc, pixi, _ = tiles[0]
    grid_id, count = 1, len(tiles)
    tile_ids = list(range(2, 2 + count))
    large = width > 0xffff or height > 0xffff
    descriptor = struct.pack('>BBBB', 0, 1 if large else 0, rows - 1, columns - 1) + \
        struct.pack('>II' if large else '>HH', width, height)

    ftyp = box(b'ftyp', b'heic' + struct.pack('>I', 0) + b'mif1heic')
    hdlr = full_box(b'hdlr', 0, 0, struct.pack('>I', 0) + b'pict' + bytes(12) + b'\0')
    pitm = full_box(b'pitm', 0, 0, struct.pack('>H', grid_id))
    infe = lambda item, kind, hidden: full_box(b'infe', 2, 1 if hidden else 0,
                                               struct.pack('>HH', item, 0) + kind + b'\0')
    iinf = full_box(b'iinf', 0, 0, struct.pack('>H', 1 + count) + infe(grid_id, b'grid', False) +
                    b''.join(infe(i, b'hvc1', True) for i in tile_ids))
    iref = full_box(b'iref', 0, 0, box(b'dimg', struct.pack('>HH', grid_id, count) +
                                       b''.join(struct.pack('>H', i) for i in tile_ids)))
    ispe = lambda w, h: full_box(b'ispe', 0, 0, struct.pack('>II', w, h))
    # Properties, numbered from 1: the decoder configuration, the tile's size, the grid's size, pixi.
    ipco = box(b'ipco', hvcc + ispe(tile, tile) + ispe(width, height) + pixi)
    pixi_ref = [0x84] if pixi else []
    entry = lambda item, props: struct.pack('>HB', item, len(props)) + bytes(props)
    ipma = full_box(b'ipma', 0, 0, struct.pack('>I', 1 + count) + entry(grid_id, [3] + pixi_ref) +
                    b''.join(entry(i, [0x81, 2]) for i in tile_ids))
    iprp = box(b'iprp', ipco + ipma)

    payloads = [descriptor] + [coded for _, _, coded in tiles]

    def iloc(mdat_start):
        body = struct.pack('>BBH', 0x44, 0x00, 1 + count)
        at = mdat_start
        for item, payload in zip([grid_id] + tile_ids, payloads):
            body += struct.pack('>HHHII', item, 0, 1, at, len(payload))
            at += len(payload)
        return full_box(b'iloc', 0, 0, body)

    def meta(mdat_start):
        return full_box(b'meta', 0, 0, hdlr + pitm + iloc(mdat_start) + iinf + iref + iprp)

    head = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(head) + box(b'mdat', b''.join(payloads))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('source')
    parser.add_argument('out')
    parser.add_argument('--tile', type=int, default=512)
    parser.add_argument('--quality', type=int, default=80)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        width, height, columns, rows, tiles = encode_tiles(args.source, args.tile, args.quality, scratch)
    if any(t[0] != tiles[0][0] for t in tiles):
        raise SystemExit('tiles were encoded with different decoder configurations')
    data = grid_heic(width, height, columns, rows, args.tile, tiles)
    with open(args.out + '.tmp', 'wb') as f:
        f.write(data)
    os.rename(args.out + '.tmp', args.out)


if __name__ == '__main__':
    main()
