#!/usr/bin/python3
"""Writes the hostile faces that the drawing process and the main thread must survive.

make_faces.py OUT_DIR
Each face is small and reproduces one way a face from a stranger can end, exhaust or hold the
clock: through the SVG library (the library_* faces) or through the main thread (the main_* faces).
"""
import base64, os, struct, sys, zlib

SVG = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="200">'


def face(body, root=SVG):
    return f'{root}{body}</svg>\n'


def png(width, height):
    """A PNG of one bit a pixel in a palette with transparency: a few KB, which its decoder makes 4 bytes a pixel."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    row = b'\0' + b'\0' * ((width + 7) // 8)
    compressor = zlib.compressobj(9)
    data = b''.join(compressor.compress(row) for _ in range(height)) + compressor.flush()
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 1, 3, 0, 0, 0)) +
            chunk(b'PLTE', b'\0\0\0\xff\xff\xff') + chunk(b'tRNS', b'\x80') + chunk(b'IDAT', data) +
            chunk(b'IEND', b''))


def vertices(count, step=2):
    return 'M0 0 ' + ' '.join(f'L{(i * step) % 200} {(i * 7) % 200}' for i in range(1, count))


def faces():
    out = {}
    # Through the SVG library.
    out['library_font_size'] = face('<text x="10" y="100" font-size="3e6">xy</text>')
    out['library_font_size_sheet'] = face('<style>text{font-size:1e8px}</style><text x="10" y="100">xy</text>')
    tile = ('<defs><filter id="f"><feFlood x="-100" y="-100" width="10" height="10" flood-color="red" result="a"/>'
            '<feOffset/><feTile in="{}"/></filter></defs><rect x="20" y="20" width="100" height="100" filter="url(#f)"/>')
    out['library_tile_escape'] = face(tile.format('\\61'))
    out['library_tile_comment'] = face(tile.format('a/**/'))
    picture = base64.b64encode(png(10000, 10000)).decode()
    # More spaces than the characters a picture's head was read from: only 18 bytes of the header were left.
    out['library_png_spaces'] = face(f'<image width="200" height="200" href="data:image/png;base64,'
                                     f'{picture[:24]}{" " * 600_000}{picture[24:]}"/>')
    out['library_dashes'] = face('<path d="M0 500 H8e6 H-8e6" stroke="#000" stroke-dasharray="0.2"/>')
    out['library_long_text'] = face('<text x="0" y="100">' + 'x' * 812_000 + '</text>')
    dashed = '<defs><path id="p" d="M0 0 L200 200 L0 200 L200 0 Z" stroke="#000" stroke-dasharray="0.01"/></defs>'
    out['library_dashed_uses'] = face(dashed + '<use href="#p"/>' * 300)
    out['library_marker_mid'] = face(
        '<defs><marker id="m" markerWidth="4" markerHeight="4"><circle cx="2" cy="2" r="2"/></marker></defs>'
        f'<path d="{vertices(100_000)}" fill="none" stroke="#000" marker-mid="url(#m)"/>')
    out['library_morphology'] = face(
        '<defs><filter id="f"><feMorphology operator="dilate" radius="50"/></filter></defs>' +
        ''.join(f'<rect x="{i * 4}" y="{i * 4}" width="40" height="40" filter="url(#f)"/>' for i in range(40)))
    # Heavier than any clock: past the CPU limit on any machine of today.
    out['library_morphology_heavy'] = face(
        '<defs><filter id="f"><feMorphology operator="dilate" radius="400"/></filter></defs>' +
        ''.join(f'<rect x="{i}" y="{i}" width="40" height="40" filter="url(#f)"/>' for i in range(400)))
    out['library_blurred_marker'] = face(
        '<defs><filter id="b"><feGaussianBlur stdDeviation="5"/></filter>'
        '<marker id="m" markerWidth="40" markerHeight="40" markerUnits="userSpaceOnUse">'
        '<circle cx="20" cy="20" r="15" filter="url(#b)"/></marker></defs>'
        f'<path d="{vertices(1000)}" fill="none" stroke="#000" marker-mid="url(#m)"/>')
    # Each document its own: the library loads a URL once.
    def cycle(i):
        document = face(f'<g id="g" class="c{i}">' + '<use href="#g"/>' * 10 + '</g>',
                        '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">')
        return 'data:image/svg+xml;base64,' + base64.b64encode(document.encode()).decode()
    out['library_embedded_cycles'] = face(''.join(f'<image width="10" height="10" href="{cycle(i)}"/>'
                                                  for i in range(1000)))
    # Groups with opacity nested deep, each over the whole canvas: a surface of the picture's size
    # a level, in every drawing process at work at once; the fill changes every second.
    nested = ''.join(f'<g opacity="0.99"><rect width="200" height="200" fill="#{(i * 37) % 256:02x}4080" '
                     'fill-opacity="0.02"/>' for i in range(96)) + '</g>' * 96
    out['library_nested_opacity'] = face(
        f'<rect id="sky" width="200" height="200" fill="#000"/>{nested}'
        '<g id="hand"><rect x="99" y="20" width="2" height="80" fill="#fff"/></g>'
        '<metadata><morvelant><fill id="sky" value="mix(#000000, #ffffff, $second / 59.0)"/>'
        '<rotate id="hand" value="$second * 6"/></morvelant></metadata>')

    # Through the main thread.
    def contains(items):
        ones = ','.join('1' for _ in range(items))
        twos = ','.join('2' for _ in range(items))
        return face('<g id="hand"><rect x="99" y="20" width="2" height="80"/></g><metadata><morvelant>'
                    f'<rotate id="hand" value="if(contains_any(({ones}), ({twos})), 0, $second * 6)"/>'
                    '</morvelant></metadata>')
    out['main_contains_20k'] = contains(20_000)
    out['main_contains_120k'] = contains(120_000)
    blurred_path = ('<defs><filter id="b"><feGaussianBlur stdDeviation="5"/></filter>'
                    '<marker id="m" markerWidth="40" markerHeight="40" markerUnits="userSpaceOnUse">'
                    '<circle cx="20" cy="20" r="15" filter="url(#b)"/></marker></defs>')
    out['main_blurred_pivot'] = face(
        blurred_path + '<g id="hand"><rect x="99" y="20" width="2" height="80"/></g>'
        f'<path id="pivot" d="{vertices(400)}" fill="none" marker-mid="url(#m)"/>'
        '<metadata><morvelant><rotate id="hand" pivot="pivot" value="$second * 6"/></morvelant></metadata>')
    rules = ''.join(f'.c{i}{{fill:#{i % 256:02x}8040}}' for i in range(14_000))
    rects = ''.join(f'<rect class="c{i}" x="{i % 200}" y="{i // 200}" width="1" height="1"/>' for i in range(14_000))
    out['main_class_rules'] = face(
        f'<style>{rules}</style>{rects}<g id="hand"><rect x="99" y="20" width="2" height="80"/></g>'
        '<circle id="pivot" cx="100" cy="100" r="2" fill="none"/>'
        '<metadata><morvelant><rotate id="hand" pivot="pivot" value="$second * 6"/></morvelant></metadata>')
    out['main_blurred_part'] = face(
        blurred_path + f'<g id="hand"><path d="{vertices(400)}" fill="none" marker-mid="url(#m)"/></g>'
        '<metadata><morvelant><rotate id="hand" value="$second * 6"/></morvelant></metadata>')
    def many_parts(count):
        parts = []
        for i in range(count):
            parts.append(f'<circle id="s{i}" cx="{(i * 13) % 200}" cy="{(i * 29) % 200}" r="3" fill="#336699"/>')
            parts.append(f'<g id="p{i}"><rect x="{(i * 7) % 190}" y="{(i * 11) % 190}" width="8" height="2" '
                         f'fill="#c0c0c0"/></g>')
        rotations = ''.join(f'<rotate id="p{i}" value="$second * 6 + {i}"/>' for i in range(count))
        return face(
            '<rect id="sky" width="200" height="200" fill="#000000"/>' + ''.join(parts) +
            '<metadata><morvelant><fill id="sky" value="mix(#000000, #ffffff, $second / 59.0)"/>'
            f'{rotations}</morvelant></metadata>')

    out['main_many_parts'] = many_parts(140)
    # As many as fit the style budget with the style each one replaces: the
    # clock must keep its frames and its input while each second's style goes up.
    out['main_parts_50'] = many_parts(50)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, text in faces().items():
        with open(os.path.join(folder, name + '.svg'), 'w') as f:
            f.write(text)


main()
