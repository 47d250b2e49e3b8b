#!/usr/bin/env python3
"""Independent reference for Brissel's quick-read images.

  image_ref.py image SRC.pdb OUT [--compressed]   the database file image
  image_ref.py inflate IN OUT                       raw inflate (zlib, wbits -15)
  image_ref.py sequential SRC.pdb OUT               the sequential image

Reads SRC.pdb (a Palm database file) with its own parser and writes the image
the handheld should send: header (seed and next-list 0), entries, two zero
bytes, blocks, data. With --compressed, a record marked deleted counts as
empty.
"""
import struct
import sys
import zlib


def parse(data):
    name = data[0:32]
    attrs, version = struct.unpack('>HH', data[32:36])
    dates = data[36:52]
    app_off, sort_off = struct.unpack('>II', data[52:60])
    type_creator = data[60:68]
    count, = struct.unpack('>H', data[76:78])
    resource = attrs & 1
    entries = []
    pos = 78
    for _ in range(count):
        if resource:
            t, i, off = struct.unpack('>4sHI', data[pos:pos + 10])
            entries.append((off, (t, i)))
            pos += 10
        else:
            off, attr, u1, u2, u3 = struct.unpack('>IBBBB', data[pos:pos + 8])
            entries.append((off, (attr, (u1 << 16) | (u2 << 8) | u3)))
            pos += 8
    starts = [e[0] for e in entries]
    first = min(starts) if starts else len(data)
    pieces = []
    for k, (off, meta) in enumerate(entries):
        end = starts[k + 1] if k + 1 < len(entries) else len(data)
        pieces.append((meta, data[off:end]))
    app = sort = b''
    if app_off:
        app = data[app_off:(sort_off or first)]
    if sort_off:
        sort = data[sort_off:first]
    return dict(name=name, attrs=attrs, version=version, dates=dates, tc=type_creator,
                resource=resource, pieces=pieces, app=app, sort=sort)


def header(db, app_off, sort_off):
    return (db['name'] + struct.pack('>HH', db['attrs'], db['version']) + db['dates'] +
            struct.pack('>II', app_off, sort_off) + db['tc'] + struct.pack('>IIH', 0, 0, len(db['pieces'])))


def image(db, compressed):
    n = len(db['pieces'])
    if db['resource']:
        out = header(db, 0, 0)
        off = 80 + 10 * n
        for (t, i), body in db['pieces']:
            out += struct.pack('>4sHI', t, i, off)
            off += len(body)
        out += b'\0\0'
        for _, body in db['pieces']:
            out += body
        return out
    base = 80 + 8 * n
    app, sort = db['app'], db['sort']
    out = header(db, base if app else 0, base + len(app) if sort else 0)
    off = base + len(app) + len(sort)
    bodies = []
    for (attr, uid), body in db['pieces']:
        if compressed and attr & 0x80:
            body = b''
        out += struct.pack('>IB', off, attr) + uid.to_bytes(3, 'big')
        off += len(body)
        bodies.append(body)
    out += b'\0\0' + app + sort + b''.join(bodies)
    return out


def sequential(db):
    out = header(db, 0, 0) + struct.pack('>H', len(db['app'])) + db['app']
    out += struct.pack('>H', len(db['sort'])) + db['sort']
    for meta, body in db['pieces']:
        if db['resource']:
            out += struct.pack('>4sHH', meta[0], meta[1], len(body))
        else:
            out += struct.pack('>B', meta[0]) + meta[1].to_bytes(3, 'big') + struct.pack('>H', len(body))
        out += body
    return out


def main():
    cmd = sys.argv[1]
    src = open(sys.argv[2], 'rb').read()
    if cmd == 'image':
        result = image(parse(src), '--compressed' in sys.argv[4:])
    elif cmd == 'sequential':
        result = sequential(parse(src))
    elif cmd == 'inflate':
        d = zlib.decompressobj(-15)
        result = d.decompress(src)
        if not d.eof:
            sys.exit('stream did not end')
    else:
        sys.exit('usage')
    open(sys.argv[3], 'wb').write(result)


main()
