#!/usr/bin/env python3
"""Writes Windows bitmap fonts, sound and crafted, for the demo's tests and its fuzzer.

Usage: craft_fonts.py CASE PATH    writes one case to PATH
       craft_fonts.py --seeds DIR  writes every case of at most 1 MiB into DIR
       craft_fonts.py --list       names the cases

A font is one or more FNT resources (version 2.0 or 3.0), bare or in an NE or PE container,
laid out as Windows lays them out. Each glyph of a sound font is a pattern of its own, so that a
wrong glyph drawn for a character shows. The crafted cases break one thing each: a count or an
offset that does not fit the file, more fonts or directory entries than any font file holds, a
glyph or a face name too big, a default character outside the character table. Beside them:
a BDF text font of glyphs that declare huge bitmaps, an outline font (DejaVu Sans, copied from
the system) as it stands and with its unitsPerEm patched, and fonts whose line has no ink.
"""

import os
import struct
import sys

FNT_HEADER_2 = 118
FNT_HEADER_3 = 148
RT_FONT_NE = 0x8008
RT_FONT_PE = 8


def glyph_pattern(code, width, height):
    """A glyph that differs from every other code's: a frame with the code's bits inside."""
    rows = []
    for y in range(height):
        row = 0
        for x in range(width):
            edge = x in (0, width - 1) or y in (0, height - 1)
            bit = (code >> ((x + y) % 8)) & 1
            if edge or bit:
                row |= 1 << (width - 1 - x)
        rows.append(row)
    return rows


def column_bytes(rows, width):
    """A glyph's bitmap as FNT keeps it: columns of 8 pixels, each column every row in turn."""
    pitch = (width + 7) // 8
    out = bytearray()
    for column in range(pitch):
        for row in rows:
            padded = row << (pitch * 8 - width)
            out.append((padded >> (8 * (pitch - 1 - column))) & 0xFF)
    return bytes(out)


def fnt(height=16, ascent=13, points=16, first=0x20, last=0x7E, default=None, width=None,
        version=0x300, face=b"Crafted", charset=0, shared_glyph=None, face_tail=0,
        bits_before_face=True, blank=False):
    """One FNT resource.

    height, ascent: the cell; points: the nominal size at 72 dpi, which FreeType takes as the
    ppem (at most the height). width(code): each glyph's width (default: about half the
    height). default: the default character, relative to first (default: '?').
    shared_glyph=(width, height): one glyph of that size, one pixel inked, that every code
    shares.
    face_tail: that many bytes more after the face name, which FreeType copies with it.
    blank: every bitmap cleared, the widths kept."""
    if default is None:
        default = ord("?") - first
    entry = 6 if version == 0x300 else 4
    header_size = FNT_HEADER_3 if version == 0x300 else FNT_HEADER_2
    count = last - first + 2  # the characters and one blank after them
    table_end = header_size + entry * count
    widths = []
    bitmaps = bytearray()
    offsets = []
    if shared_glyph is not None:
        glyph_width, glyph_height = shared_glyph
        offsets = [table_end] * count
        widths = [glyph_width] * count
        # One pixel of ink, at the top left: the cell is big, what it draws is not.
        bitmaps += b"\x80" + bytes((glyph_width + 7) // 8 * glyph_height - 1)
    else:
        for i in range(count):
            code = first + i
            w = width(code) if width else max(2, points * 3 // 8)
            if i == count - 1:
                w = max(2, points * 3 // 8)
            offsets.append(table_end + len(bitmaps))
            widths.append(w)
            rows = [0] * height if blank else glyph_pattern(code, w, height)
            bitmaps += column_bytes(rows, w)
    face_name = face + b"\0" + b"x" * face_tail
    face_offset = table_end + len(bitmaps)
    size = face_offset + len(face_name)
    if version == 0x200 and size > 0xFFFF:
        raise ValueError("a version 2.0 FNT holds 64 KiB at most")
    header = struct.pack(
        "<HI60sHHHHHHHBBBHBHHBHHBBBBHIIII", version, size, b"(c) crafted for tests", 0,
        points, 72, 72, ascent, 0, 0, 0, 0, 0, 400, charset, 0, height, 0x20,
        max(widths), max(widths), first, last, default, 0, 0, 0, face_offset, 0, table_end)
    header += b"\0"  # dfReserved
    if version == 0x300:
        header += struct.pack("<IHHHI16s", 0x2, 0, 0, 0, 0, b"")
    assert len(header) == header_size
    table = bytearray()
    for w, offset in zip(widths, offsets):
        table += struct.pack("<HI" if version == 0x300 else "<HH", w, offset)
    return bytes(header + table + bitmaps + face_name)


def mz_stub(lfanew=0x40):
    stub = bytearray(lfanew)
    stub[0:2] = b"MZ"
    struct.pack_into("<I", stub, 0x3C, lfanew)
    return stub


def ne(fonts, shift=None, count=None, rname_gap=0, lengths=None, types_before=()):
    """An NE file whose resource table lists the FNTs as RT_FONT resources.

    count: the number of fonts the table claims (default: as many as there are); lengths: the
    length of each that the table gives (default: its own); types_before: (type, count) of
    resource types listed first, with no entries; rname_gap: bytes between the resource table
    and the resident names table (negative puts the names table inside the resource table);
    shift: the alignment shift (default: the least from 4 up that reaches every resource)."""
    if shift is None:
        shift = 4
        while sum(len(data) + (1 << shift) for data in fonts) >> shift > 0xFFFF:
            shift += 1
    lfanew = 0x40
    ne_header_size = 0x40
    count = len(fonts) if count is None else count
    table_size = 2 + 8 * len(types_before) + 8 + 12 * len(fonts) + 2
    names = b"\x07CRAFTED\0\0\0"
    body_start = lfanew + ne_header_size + table_size + max(rname_gap, 0) + len(names)
    align = 1 << shift
    at = (body_start + align - 1) // align * align
    placed = []
    for i, data in enumerate(fonts):
        length = lengths[i] if lengths else len(data)
        placed.append((at, length))
        at = (at + len(data) + align - 1) // align * align
    table = struct.pack("<H", shift)
    for type_id, listed in types_before:
        table += struct.pack("<HHI", type_id, listed, 0)
    table += struct.pack("<HHI", RT_FONT_NE, count, 0)
    for i, (offset, length) in enumerate(placed):
        table += struct.pack("<HHHHHH", offset >> shift, (length + align - 1) >> shift, 0x1C30,
                             0x8001 + i, 0, 0)
    table += struct.pack("<H", 0)
    rtab = ne_header_size
    header = bytearray(ne_header_size)
    header[0:2] = b"NE"
    struct.pack_into("<HH", header, 0x24, rtab, rtab + len(table) + rname_gap)
    out = mz_stub(lfanew) + header + table + bytes(max(rname_gap, 0)) + names
    for (offset, _), data in zip(placed, fonts):
        out += bytes(offset - len(out)) + data
    return bytes(out + bytes(at - len(out)))  # the last resource, too, whole blocks


class Resources:
    """A PE resource section being laid out: blobs at offsets within it, 4-byte aligned."""

    def __init__(self):
        self.data = bytearray()

    def reserve(self, size):
        offset = len(self.data)
        self.data += bytes((size + 3) // 4 * 4)
        return offset

    def put(self, offset, blob):
        self.data[offset:offset + len(blob)] = blob

    def add(self, blob):
        offset = self.reserve(len(blob))
        self.put(offset, blob)
        return offset


def directory(entries, named=0):
    """A resource directory: entries of (name or id, offset in the section, is a directory)."""
    named = max(named, len(entries) - 0xFFFF)  # each count is 16 bits
    header = struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(entries) - named)
    return header + b"".join(
        struct.pack("<II", name, offset | (0x80000000 if is_directory else 0))
        for name, offset, is_directory in entries)


def directory_size(entries):
    return 16 + 8 * entries


def pe(build, section_va=0x1000):
    """A PE file with one resource section; build(resources, va) lays the section out with its
    root directory at offset 0."""
    resources = Resources()
    build(resources, section_va)
    lfanew = 0x40
    header = bytearray(248)
    header[0:4] = b"PE\0\0"
    struct.pack_into("<HH", header, 4, 0x014C, 1)
    struct.pack_into("<HHH", header, 20, 0xE0, 0x2102, 0x10B)
    struct.pack_into("<II", header, 136, section_va, len(resources.data))
    raw = 0x200
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(resources.data), section_va,
                          len(resources.data), raw, 0, 0, 0, 0, 0x40000040)
    out = mz_stub(lfanew) + header + section
    return bytes(out + bytes(raw - len(out)) + resources.data)


def pe_fonts(fonts, other_types=0):
    """The usual PE layout: root -> RT_FONT -> one name each -> one language each -> data;
    other_types more types in the root, each an empty directory."""
    def build(resources, va):
        root = resources.reserve(directory_size(1 + other_types))
        names = resources.reserve(directory_size(len(fonts)))
        languages = [resources.reserve(directory_size(1)) for _ in fonts]
        entries = [resources.reserve(16) for _ in fonts]
        empty = resources.add(directory([]))
        for language, entry, data in zip(languages, entries, fonts):
            at = resources.add(data)
            resources.put(entry, struct.pack("<IIII", va + at, len(data), 1252, 0))
            resources.put(language, directory([(0x409, entry, False)]))
        resources.put(names, directory([(i + 1, lang, True) for i, lang in enumerate(languages)]))
        root_entries = [(RT_FONT_PE, names, True)]
        root_entries += [(0x100 + i, empty, True) for i in range(other_types)]
        resources.put(root, directory(root_entries))
    return pe(build)


def pe_shared(names, languages, data):
    """RT_FONT with this many names, each to one shared directory of this many languages, each
    to the one FNT: names x languages fonts as FreeType counts them."""
    def build(resources, va):
        root = resources.reserve(directory_size(1))
        name_dir = resources.reserve(directory_size(names))
        language_dir = resources.reserve(directory_size(languages))
        entry = resources.reserve(16)
        at = resources.add(data)
        resources.put(entry, struct.pack("<IIII", va + at, len(data), 1252, 0))
        resources.put(language_dir, directory([(0x409 + i, entry, False)
                                               for i in range(languages)]))
        resources.put(name_dir, directory([(i + 1, language_dir, True) for i in range(names)]))
        resources.put(root, directory([(RT_FONT_PE, name_dir, True)]))
    return pe(build)


def pe_name_outside(data):
    """RT_FONT whose name directory lies past the end of the section."""
    def build(resources, va):
        root = resources.reserve(directory_size(1))
        resources.add(data)
        resources.put(root, directory([(RT_FONT_PE, len(resources.data) + 64, True)]))
    return pe(build)


def sound(**fields):
    return fnt(**fields)


def face_name_to_end(total):
    """A bare FNT whose face name starts after the header and runs to the end of the file."""
    data = bytearray(fnt(height=16, ascent=13, points=16))
    face_offset = struct.unpack_from("<I", data, 0x69)[0]
    tail = total - len(data)
    data[face_offset:] = b"y" * (len(data) - face_offset)
    struct.pack_into("<I", data, 2, total)
    return bytes(data) + b"y" * tail


def pixel_budget(over):
    """224 cells of 40 rows at 19 ppem x 6 that fill the 2048 x 2048 magnified pixels of the
    limit to within one column of 6 x 240 (over: one column more); the line's letters narrow,
    so that it fits the window."""
    narrow = set(map(ord, "This ate"))
    others = [c for c in range(0x20, 0x100) if c not in narrow]
    widths = {c: 4 for c in narrow}
    widths.update({c: 14 if i < 72 else 13 for i, c in enumerate(others)})
    assert sum(widths.values()) * 40 * 36 <= 2048 * 2048 < (sum(widths.values()) + 1) * 40 * 36
    if over:
        widths[others[-1]] += 1
    return fnt(height=40, ascent=30, points=19, first=0x20, last=0xFF, width=widths.get)


def default_outside():
    data = bytearray(fnt())
    first, last = data[0x5F], data[0x60]
    data[0x61] = last - first + 5
    return bytes(data)


DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def bdf_bomb(total):
    """A BDF text font of total bytes whose glyphs each declare a bitmap of 2040 x 255 pixels
    and give no rows: about 50 bytes of text for 65,025 bytes that a BDF reader may zero."""
    head = (b"STARTFONT 2.1\nFONT bomb\nSIZE 114 72 72\nFONTBOUNDINGBOX 2040 255 0 0\n"
            b"STARTPROPERTIES 2\nFONT_ASCENT 255\nFONT_DESCENT 0\nENDPROPERTIES\n")
    glyphs = []
    count = 0
    size = len(head) + len(b"CHARS 0000000\n") + len(b"ENDFONT\n")
    while True:
        glyph = b"STARTCHAR g%d\nENCODING %d\nBBX 2040 255 0 0\nBITMAP\nENDCHAR\n" % (
            count, count)
        if size + len(glyph) > total:
            break
        glyphs.append(glyph)
        size += len(glyph)
        count += 1
    out = head + b"CHARS %07d\n" % count + b"".join(glyphs) + b"ENDFONT\n"
    return out + b"\n" * (total - len(out))


def units_per_em(units, source=DEJAVU_SANS):
    """An outline font with its head table's unitsPerEm set: glyphs scale by the old value
    over the new one."""
    with open(source, "rb") as file:
        data = bytearray(file.read())
    tables = struct.unpack_from(">H", data, 4)[0]
    for i in range(tables):
        tag, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if tag == b"head":
            struct.pack_into(">H", data, offset + 18, units)
            return bytes(data)
    raise ValueError(f"{source} has no head table")


def sfnt_field(offset_in_table, fmt, value, tag, source=DEJAVU_SANS):
    """An outline font with one big-endian field of one of its tables set."""
    with open(source, "rb") as file:
        data = bytearray(file.read())
    tables = struct.unpack_from(">H", data, 4)[0]
    for i in range(tables):
        name, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if name == tag:
            struct.pack_into(fmt, data, offset + offset_in_table, value)
            return bytes(data)
    raise ValueError(f"{source} has no {tag!r} table")


def sfnt_collection(source=DEJAVU_SANS):
    """The outline font as the one font of a collection ("ttcf"), its table offsets moved."""
    with open(source, "rb") as file:
        font = bytearray(file.read())
    header = 16
    tables = struct.unpack_from(">H", font, 4)[0]
    for i in range(tables):
        record = 12 + 16 * i + 8
        struct.pack_into(">I", font, record, struct.unpack_from(">I", font, record)[0] + header)
    return b"ttcf" + struct.pack(">III", 0x00010000, 1, header) + bytes(font)


def blank_default_character():
    """A bare FNT of the codes 0x01 to 0x1F, none of them in the line, with every bitmap
    cleared: each character of the line is the default character, which has a width and no
    ink."""
    return fnt(first=0x01, last=0x1F, default=0, blank=True)


# Fonts for size 114: a strike of ppem p is drawn magnified by 114 // p.
CASES = {
    # Sound fonts, which draw.
    "bare_fnt_3": lambda: sound(),
    "bare_fnt_2": lambda: fnt(version=0x200),
    "ne_three_strikes": lambda: ne([fnt(height=13, ascent=10, points=11),
                                    fnt(height=16, ascent=13, points=13),
                                    fnt(height=20, ascent=16, points=16)]),
    "pe_two_strikes": lambda: pe_fonts([fnt(height=13, ascent=10, points=11),
                                        fnt(height=19, ascent=15, points=19)], other_types=2),
    # 19 ppem x 6: the tallest cell the limit takes, 42 x 6 = 252 px, and '~' as wide.
    "ne_largest_glyph": lambda: ne([fnt(height=42, ascent=30, points=19,
                                        width=lambda c: 42 if c == 0x7E else 6)]),
    "ne_64_fonts": lambda: ne([fnt(height=16, ascent=13, points=16)] * 64),
    "ne_most_pixels": lambda: ne([pixel_budget(over=False)]),
    # Broken containers.
    "ne_count_past_end": lambda: ne([fnt()], count=4000),
    "ne_type_count_past_table": lambda: ne([fnt()], types_before=[(0x8007, 5000)]),
    "ne_fonts_past_names_table": lambda: ne([fnt()] * 3, rname_gap=-20),
    "ne_font_past_end": lambda: ne([fnt()], lengths=[0xFFF0]),
    "ne_font_longer_than_resource": lambda: ne([fnt()], lengths=[1024]),
    "ne_65_fonts": lambda: ne([fnt(height=16, ascent=13, points=16)] * 65),
    "pe_root_65536_entries": lambda: pe_fonts([fnt()], other_types=65535),
    "pe_65535_by_65535_fonts": lambda: pe_shared(65535, 65535, fnt()),
    "pe_20000_fonts": lambda: pe_shared(20000, 1, fnt()),
    "pe_65_fonts": lambda: pe_shared(65, 1, fnt()),
    "pe_name_directory_outside": lambda: pe_name_outside(fnt()),
    # Fonts too big to draw.
    "shared_glyph_2048": lambda: ne([fnt(height=2048, ascent=2000, points=114,
                                         shared_glyph=(2048, 2048))]),
    "shared_glyph_4096": lambda: ne([fnt(height=4096, ascent=4000, points=114,
                                         shared_glyph=(4096, 4096))]),
    "shared_glyph_8192": lambda: ne([fnt(height=8192, ascent=8000, points=114,
                                         shared_glyph=(8192, 8192))]),
    # 1 ppem x 114: a 3 px cell becomes 342 px; 43 x 6 = 258 px is one row over the limit.
    "one_ppem_strike": lambda: ne([fnt(height=3, ascent=2, points=1, width=lambda c: 3)]),
    "ne_glyph_past_limit": lambda: ne([fnt(height=43, ascent=30, points=19,
                                           width=lambda c: 6)]),
    "ne_glyph_too_wide": lambda: ne([fnt(height=42, ascent=30, points=19,
                                         width=lambda c: 43 if c == 0x7E else 6)]),
    "ne_too_many_pixels": lambda: ne([pixel_budget(over=True)]),
    "face_name_to_end_15mb": lambda: face_name_to_end(15 << 20),
    "face_name_to_end_100mb": lambda: face_name_to_end(100 << 20),
    "face_name_to_end_200mb": lambda: face_name_to_end(200 << 20),
    "default_char_outside": default_outside,
    # What is no Windows font, and outline fonts.
    "bdf_bomb_1mib": lambda: bdf_bomb(1 << 20),
    "bdf_bomb_4mib": lambda: bdf_bomb(4 << 20),
    "dejavu_sans": lambda: units_per_em(2048),
    "dejavu_upem_1024": lambda: units_per_em(1024),
    "dejavu_upem_256": lambda: units_per_em(256),
    "dejavu_upem_64": lambda: units_per_em(64),
    "dejavu_upem_32": lambda: units_per_em(32),
    # Outline fonts whose metrics are extreme, and one in a collection: no Windows bitmap font.
    "dejavu_ascent_32767": lambda: sfnt_field(4, ">h", 32767, b"hhea"),
    "dejavu_collection": sfnt_collection,
    # Nothing to draw.
    "blank_default_char": blank_default_character,
}

def write(case, path):
    with open(path, "wb") as out:
        out.write(CASES[case]())


def main(arguments):
    if arguments == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(arguments) == 2 and arguments[0] == "--seeds":
        os.makedirs(arguments[1], exist_ok=True)
        for case, make in CASES.items():
            if case.startswith("face_name_to_end_") and not case.endswith("15mb"):
                continue  # too big to be worth making only to be left out
            data = make()
            if len(data) <= 1 << 20:
                with open(os.path.join(arguments[1], f"{case}.fon"), "wb") as out:
                    out.write(data)
        return 0
    if len(arguments) == 2 and arguments[0] in CASES:
        write(*arguments)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
