#!/usr/bin/env python3
"""Makes the photo folders of the side-by-side benchmark from Debian's wallpaper packages.

    peers_photos.py WORK

WORK/photos  500 JPEGs of 1600 x 1200 (the folder opened, browsed and thumbnailed)
WORK/big     12 JPEGs alternating 12 MP (4000 x 3000) and 24 MP (6000 x 4000), stepped through
WORK/heic    three 12 MP HEICs (qualities 78, 80, 82), each alone in its folder h0, h1, h2
WORK/marks   one line per photo: "<path> R,G,B/R,G,B"

Each photo is a wallpaper (cropped to 4:3, some mirrored) with a block in its middle whose left and
right halves carry two colours unique to that photo: the screen probe recognises the photo by them.
Nothing is made again when WORK/marks exists.
"""
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

WALLPAPER_DIRS = ['/usr/share/wallpapers', '/usr/share/backgrounds']


def sources():
    """The largest picture of each wallpaper (at least 2560 wide), one per theme folder."""
    best = {}
    for top in WALLPAPER_DIRS:
        for dirpath, _, files in os.walk(top):
            for name in files:
                if not name.lower().endswith(('.jpg', '.jpeg', '.png', '.webp')) or 'screenshot' in name:
                    continue
                path = os.path.join(dirpath, name)
                out = subprocess.run(['vipsheader', '-f', 'width', path], capture_output=True, text=True)
                if out.returncode != 0:
                    continue
                width = int(out.stdout.strip() or 0)
                theme = dirpath.split('/contents')[0]
                key = theme if theme != dirpath or top != '/usr/share/backgrounds' else path
                if width >= 2560 and width > best.get(key, ('', 0))[1]:
                    best[key] = (path, width)
    return sorted(p for p, _ in best.values())


def colour_pairs(n):
    """n pairs of clearly distinct, non-grey colours; no pair repeats, even with its halves swapped."""
    levels = [40, 70, 100, 130, 160, 190, 220]
    colours = [(r, g, b) for r in levels for g in levels for b in levels if len({r, g, b}) > 1]
    rng = random.Random(7)
    pairs, seen = [], set()
    while len(pairs) < n:
        a, b = rng.sample(colours, 2)
        if (a, b) in seen or (b, a) in seen:
            continue
        seen.add((a, b))
        pairs.append((a, b))
    return pairs


def make(src, out, width, height, pair, flop, quality=90):
    (a, b) = pair
    bw, bh = width // 3, height // 3
    x0, y0 = (width - bw) // 2, (height - bh) // 2
    xm = x0 + bw // 2
    rgb = lambda c: 'rgb(%d,%d,%d)' % c
    cmd = ['convert', src, '-resize', '%dx%d^' % (width, height), '-gravity', 'center',
           '-extent', '%dx%d' % (width, height)]
    if flop:
        cmd.append('-flop')
    cmd += ['-fill', rgb(a), '-draw', 'rectangle %d,%d %d,%d' % (x0, y0, xm - 1, y0 + bh),
            '-fill', rgb(b), '-draw', 'rectangle %d,%d %d,%d' % (xm, y0, x0 + bw, y0 + bh),
            '-quality', str(quality), out]
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)  # some wallpapers carry XMP it warns about


def main():
    work = sys.argv[1]
    if os.path.exists(os.path.join(work, 'marks')):
        return
    srcs = sources()
    if len(srcs) < 4:
        sys.exit('too few wallpapers found under ' + ' '.join(WALLPAPER_DIRS))
    # Each source once at 1600 x 1200 (the 500 photos are made from these).
    cache = os.path.join(work, 'src')
    for d in ('photos', 'big', 'heic', 'src'):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    def shrink(i_src):
        i, s = i_src
        out = os.path.join(cache, 's%02d.png' % i)
        subprocess.run(['convert', s, '-resize', '1600x1200^', '-gravity', 'center', '-extent', '1600x1200', out],
                       check=True, stderr=subprocess.DEVNULL)
        return out
    with ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        small = list(pool.map(shrink, enumerate(srcs)))

    pairs = colour_pairs(500 + 12 + 1)
    jobs = []
    marks = []
    for i in range(500):
        out = os.path.join(work, 'photos', 'p%04d.jpg' % i)
        jobs.append((small[i % len(small)], out, 1600, 1200, pairs[i], (i // len(small)) % 2 == 1))
        marks.append((out, pairs[i]))
    for i in range(12):
        w, h = (4000, 3000) if i % 2 == 0 else (6000, 4000)
        out = os.path.join(work, 'big', 'b%02d.jpg' % i)
        jobs.append((srcs[(i * 5) % len(srcs)], out, w, h, pairs[500 + i], False))
        marks.append((out, pairs[500 + i]))
    with ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        list(pool.map(lambda j: make(*j), jobs))

    heic_src = os.path.join(cache, 'heic.png')
    make(srcs[3 % len(srcs)], heic_src, 4000, 3000, pairs[512], False)
    for i, quality in enumerate((78, 80, 82)):
        heic = os.path.join(work, 'heic', 'h%d' % i, 'h.heic')
        os.makedirs(os.path.dirname(heic), exist_ok=True)
        subprocess.run(['heif-enc', '-q', str(quality), '-o', heic, heic_src], check=True, stdout=subprocess.DEVNULL)
        marks.append((heic, pairs[512]))

    fmt = lambda c: '%d,%d,%d' % c
    with open(os.path.join(work, 'marks.tmp'), 'w') as f:
        for path, (a, b) in marks:
            f.write('%s %s/%s\n' % (path, fmt(a), fmt(b)))
    os.rename(os.path.join(work, 'marks.tmp'), os.path.join(work, 'marks'))


if __name__ == '__main__':
    main()
