#!/usr/bin/env python3
"""Prints the table of bench/peers from its results folder (figures.txt and page.json)."""
import json
import os
import sys

out = sys.argv[1]
PROGS = ('eog', 'geeqie', 'yarvo')

raw = {}
with open(os.path.join(out, 'figures.txt')) as f:
    for line in f:
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue  # a figure the probe could not take (e.g. no ping answer at all)
        key, prog, value = parts
        raw.setdefault(key, {}).setdefault(prog, []).append(value.strip())
page = {}
try:
    with open(os.path.join(out, 'page.json')) as f:
        page = json.load(f)
except (OSError, ValueError):
    pass


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2] if xs else None


def cell(key, prog):
    """(text, number or None) for one program's figure."""
    values = raw.get(key, {}).get(prog)
    if not values:
        return '—', None
    if values == ['na']:
        return 'n/a (no key map yet)', None
    nums = [float(v) for v in values if v not in ('timeout', 'na')]
    missed = len(values) - len(nums)
    if not nums:
        return 'not shown', None
    m = median(nums)
    text = '%.0f' % m
    if missed:
        text += ' (%d/%d not shown)' % (missed, len(values))
    return text, m


NOT_REACHED = {'page_long_task': 'not reported by WebKit'}


def page_cell(key, unit=''):
    v = page.get(key)
    if v is None:
        return (NOT_REACHED.get(key, 'not reached') if key in page else '—'), None
    return '%.0f%s' % (v, unit), v


rows = []


def peer_row(label, key, yarvo=None):
    cells = [cell(key, p) for p in PROGS[:2]]
    y = yarvo if yarvo is not None else cell(key, 'yarvo')
    rows.append((label, cells[0], cells[1], y))


def yarvo_row(label, key):
    rows.append((label, ('—', None), ('—', None), page_cell(key)))


peer_row('launch to first photo, folder given (ms)', 'launch_folder')
peer_row('launch to first photo, photo given (ms)', 'launch_photo')
peer_row('first frame of the empty screen (ms)', 'empty_frame')
peer_row('next 12-24 MP JPEG, key every 0.5 s (ms)', 'next_key')
yarvo_row('  the same through the page call (ms)', 'next_page_call')
yarvo_row('jump to a 12 MP photo not read ahead, click on its tile (ms)', 'jump_click')
yarvo_row('500 thumbnails from scratch: tiles in view (ms)', 'thumbs_cold_visible')
yarvo_row('500 thumbnails from scratch: all 500 (ms)', 'thumbs_cold_all')
yarvo_row('500 cached thumbnails: tiles in view (ms)', 'thumbs_cached_visible')
yarvo_row('  the same after the first photo (ms)', 'thumbs_cached_visible_after_first')
yarvo_row('500 cached thumbnails: all 500 (ms)', 'thumbs_cached_all')
yarvo_row('12 MP HEIC first view (ms)', 'heic_first')
yarvo_row('12 MP HEIC from its cached rendition (ms)', 'heic_cached')
yarvo_row('page main thread: longest gap (ms)', 'page_gap')
yarvo_row('  of which while stepping through the 12-24 MP JPEGs (ms)', 'next_page_gap')
yarvo_row('page main thread: gaps over 50 ms', 'page_gaps_over_50')
yarvo_row('page long tasks: longest (ms)', 'page_long_task')

# Host main loop: the worst round trip over stepping and browsing (and, for Yarvo, the driver part).
pings = {p: [float(v) for v in raw.get('host_ping', {}).get(p, []) if v not in ('', 'timeout')] for p in PROGS}
if page.get('host_ping') is not None:
    pings['yarvo'].append(page['host_ping'])
ping_cells = [('%.0f' % max(pings[p]), max(pings[p])) if pings[p] else ('—', None) for p in PROGS]
rows.append(('host main loop: longest ping round trip (ms)', *ping_cells))
# The same pings to an idle window of the probe: what the X server alone added in that time.
xpings = {p: [float(v) for v in raw.get('x_ping', {}).get(p, []) if v not in ('', 'timeout')] for p in PROGS}
if page.get('x_ping') is not None:
    xpings['yarvo'].append(page['x_ping'])
rows.append(('  an idle window at the same time: the X server alone (ms)',
             *[('%.0f' % max(xpings[p]), None) if xpings[p] else ('—', None) for p in PROGS]))

mem = [cell('memory_mb', p) for p in PROGS[:2]]
rows.append(('resident size after 500 photos, PSS (MB)', mem[0], mem[1], page_cell('memory_mb')))
yarvo_row('  of which the web process (MB)', 'memory_web_mb')
yarvo_row('  of which the main process (MB)', 'memory_main_mb')


def ratio(e, g, y):
    peers = [v for v in (e[1], g[1]) if v is not None]
    if y[1] is None or not peers or min(peers) <= 0:
        return '—'
    return '%.1f×' % (y[1] / min(peers))


head = ('', 'eog', 'geeqie', 'Yarvo', 'Yarvo / faster peer')
table = [head] + [(label, e[0], g[0], y[0], ratio(e, g, y)) for label, e, g, y in rows]
widths = [max(len(r[i]) for r in table) for i in range(len(head))]
print()
print('| ' + ' | '.join(h.ljust(w) for h, w in zip(head, widths)) + ' |')
print('|' + '|'.join('-' * (w + 2) for w in widths) + '|')
for r in table[1:]:
    print('| ' + ' | '.join(c.ljust(w) for c, w in zip(r, widths)) + ' |')
shown = page.get('thumbs_cold_shown'), page.get('thumbs_cached_shown')
print('\nMedians; launches %s runs after a warm-up; thumbnails one run each (tiles decoded: %s from scratch, %s cached);'
      % (len(raw.get('launch_photo', {}).get('yarvo', [])), shown[0], shown[1]))
if page.get("page_gap_list"):
    print('page main-thread gaps over 50 ms: ' + page['page_gap_list'])
print('next photo: medians of 11 steps. Pixel probe polls the screen every 4 ms. Yarvo-only rows use the page\'s own signal.')
