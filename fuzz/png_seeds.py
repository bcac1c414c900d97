#!/usr/bin/env python3
"""Writes the hand-made seeds of the png fuzz target: PNGs with text chunks of every kind, and
those whose image data zlib refuses and ISA-L alone would take: an incomplete Huffman code the data never needs, and fixed codes reaching
past the window the zlib header states. The row readers must refuse both as libpng does.

    fuzz/png_seeds.py   (writes into fuzz/corpus/png/)"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "png")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def grey_png(width, height, idat):
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


class Bits:
    """A deflate stream a bit at a time: fields least significant bit first, codes most."""

    def __init__(self):
        self.data = bytearray()
        self.count = 0

    def bit(self, value):
        if self.count % 8 == 0:
            self.data.append(0)
        if value:
            self.data[-1] |= 1 << (self.count % 8)
        self.count += 1

    def put(self, value, n):
        for i in range(n):
            self.bit((value >> i) & 1)

    def code(self, code, length):
        for i in range(length - 1, -1, -1):
            self.bit((code >> i) & 1)


def canonical_codes(lengths):
    count = [0] * 16
    for length in lengths:
        count[length] += 1
    count[0] = 0
    following, code = [0] * 16, 0
    for length in range(1, 16):
        code = (code + count[length - 1]) << 1
        following[length] = code
    codes = []
    for length in lengths:
        codes.append(following[length] if length else 0)
        if length:
            following[length] += 1
    return codes


# The order in which a dynamic block sends the lengths of its code for code lengths.
ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def dynamic_stream(literals, distances, symbols, output):
    """One last dynamic block of these code lengths holding `symbols` (literals and the end),
    in a zlib stream with the check sum of `output`. Code lengths go with 4-bit codes."""
    length_code = [4 if v < 16 else 0 for v in range(19)]
    length_codes, literal_codes = canonical_codes(length_code), canonical_codes(literals)
    bits = Bits()
    bits.put(0x78, 8)
    bits.put(0x01, 8)
    bits.put(1, 1)
    bits.put(2, 2)
    bits.put(len(literals) - 257, 5)
    bits.put(len(distances) - 1, 5)
    bits.put(15, 4)
    for i in range(19):
        bits.put(length_code[ORDER[i]], 3)
    for length in literals + distances:
        bits.code(length_codes[length], length_code[length])
    for symbol in symbols:
        bits.code(literal_codes[symbol], literals[symbol])
    return bytes(bits.data) + struct.pack(">I", zlib.adler32(output) & 0xFFFFFFFF)


def rgb_png(before, after=b""):
    width, height = 4, 2
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    rows = b"".join(b"\0" + bytes(range(y, y + 3 * width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + before + chunk(b"IDAT", zlib.compress(rows)) + after +
            chunk(b"IEND", b""))


def text_seeds():
    """Text chunks of every kind, before and after the pixels, with and beside a PNG's own XMP."""
    xmp = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
           b" xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:GPSLatitude='1,2N'><dc:title><rdf:Alt>"
           b"<rdf:li xml:lang='x-default'>t</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>")
    keys = (chunk(b"tEXt", b"Title\0A title") + chunk(b"zTXt", b"Author\0\0" + zlib.compress(b"Ann")) +
            chunk(b"iTXt", b"Description\0\0\0ru\0\0" + "Кошка".encode()) +
            chunk(b"tEXt", b"Creation Time\0Tue, 26 Mar 2024 10:20:30 GMT"))
    after = chunk(b"iTXt", b"parameters\0\x01\0\0\0" + zlib.compress(b"steps: 20 <&>")) + chunk(b"tEXt", b"Comment\0c")
    # Past the most text chunks taken and the most chunks libpng keeps: a thousand small text
    # chunks of every kind, most before the pixels, and a few hundred palettes of suggestions.
    many = b"".join(chunk(b"zTXt", b"k%d\0\0" % i + zlib.compress(b"A" * 4000, 9)) if i % 3 == 0 else
                    chunk(b"tEXt", b"k%d\0t" % i) if i % 3 == 1 else chunk(b"iTXt", b"k%d\0\0\0\0\0t" % i)
                    for i in range(900))
    late = b"".join(chunk(b"tEXt", b"late%d\0t" % i) for i in range(150))
    palettes = b"".join(chunk(b"sPLT", b"p%d\0\x08" % i + b"\x10\x20\x30\xff\x00\x01") for i in range(300))
    seeds = {
        "text-keys.png": rgb_png(keys, after),
        "text-with-own-xmp.png": rgb_png(chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + xmp) + keys),
        "text-chunks-past-the-limits.png": rgb_png(many, late),
        "suggested-palettes-past-the-limit.png": rgb_png(palettes),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


def main():
    # Literal 0, 'A' and the end in codes of two bits: incomplete, which zlib refuses.
    width, height = 8, 4
    rows = b"".join(b"\0" + b"A" * width for _ in range(height))
    literals = [0] * 257
    literals[0] = literals[65] = literals[256] = 2
    symbols = []
    for _ in range(height):
        symbols += [0] + [65] * width
    symbols.append(256)
    with open(os.path.join(OUT, "incomplete-huffman-code.png"), "wb") as f:
        f.write(grey_png(width, height, dynamic_stream(literals, [0], symbols, rows)))

    # Rows that repeat every third row, in fixed codes, under a header stating 256 bytes.
    width, height = 999, 30
    rows = b"".join(b"\0" + bytes(((x * 37 + (y % 3) * 101) ^ (x >> 3)) & 0xFF for x in range(width))
                    for y in range(height))
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
    data = bytearray(packer.compress(rows) + packer.flush())
    data[0], data[1] = 0x08, 0
    while (data[0] * 256 + data[1]) % 31:
        data[1] += 1
    with open(os.path.join(OUT, "past-the-stated-window.png"), "wb") as f:
        f.write(grey_png(width, height, bytes(data)))


if __name__ == "__main__":
    main()
    text_seeds()
