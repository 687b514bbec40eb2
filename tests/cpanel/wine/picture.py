#!/usr/bin/env python3
"""Turns an X window dump (xwd -root) into a PNG of one window and checks that it is not blank.

usage: picture.py DUMP.xwd OUT.png X Y WIDTH HEIGHT
Exit status 0 when the picture shows something: enough colours and enough dark (text) pixels.
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    colours = fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit('unsupported dump: version %d, format %d, %d bits' % (version, pixmap_format, bits_per_pixel))
    pixels = data[header_size + 12 * colours:]
    step = bits_per_pixel // 8
    order = '<' if byte_order == 0 else '>'

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]

    def pixel(x, y):
        at = y * bytes_per_line + x * step
        raw = pixels[at:at + step] + (b'\0' if step == 3 else b'')
        value = struct.unpack(order + 'I', raw)[0]
        return tuple((value >> s) & 0xFF for s in shifts)

    return width, height, pixel


def write_png(path, width, height, rows):
    raw = b''.join(b'\0' + bytes(row) for row in rows)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n')
        out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        out.write(chunk(b'IEND', b''))


def main():
    dump, png = sys.argv[1], sys.argv[2]
    x, y, w, h = (int(v) for v in sys.argv[3:7])
    width, height, pixel = read_xwd(dump)
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    if w <= 0 or h <= 0:
        raise SystemExit('the window lies outside the screen')
    rows, colours, dark = [], set(), 0
    for row in range(y, y + h):
        line = []
        for column in range(x, x + w):
            r, g, b = pixel(column, row)
            line += (r, g, b)
            colours.add((r, g, b))
            if r + g + b < 200:
                dark += 1
        rows.append(line)
    write_png(png, w, h, rows)
    share = dark / float(w * h)
    print('%s: %dx%d, %d colours, %.1f%% dark pixels' % (png, w, h, len(colours), 100 * share))
    # A window that never painted is one flat colour, often black: too dark or too plain.
    if len(colours) < 4 or share < 0.005 or share > 0.6:
        print('%s looks blank' % png)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
