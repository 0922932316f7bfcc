#!/usr/bin/env python3
"""Writes the small hostile packages the package reader's tests and fuzz
driver run over (tests/data/hostile-packages).  Run once; the output is
committed.  Each file is a few KB at most."""
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'data', 'hostile-packages')
os.makedirs(out, exist_ok=True)

CONTENT = b'<?xml version="1.0" encoding="utf-8"?>\n<document/>\n'


def package(name, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), 'w', compression) as z:
        for entry in entries:
            if isinstance(entry[0], zipfile.ZipInfo):
                z.writestr(entry[0], entry[1], compress_type=compression)
            else:
                z.writestr(entry[0], entry[1])


def info(name, data, mode=None):
    i = zipfile.ZipInfo(name)
    if mode is not None:
        i.create_system = 3
        i.external_attr = mode << 16
    return (i, data)


import warnings
warnings.simplefilter('ignore')

package('good-minimal.vl5', [('content.xml', CONTENT)])
package('good-resources.vl5', [
    ('content.xml', CONTENT),
    ('manifest.xml', b'<?xml version="1.0" encoding="utf-8"?>\n<manifest><resources>'
                     b'<resource id="r1" url="Images/a%5B1%5D.png" sha1-hash="da39a3ee5e6b4b0d3255bfef95601890afd80709"/>'
                     b'</resources></manifest>\n'),
    ('Resources/Images/a[1].png', b''),
])
package('hostile-zip-slip.vl5', [('content.xml', CONTENT), ('../../escaped.txt', b'outside')])
package('hostile-zip-slip-inner.vl5', [('content.xml', CONTENT), ('Resources/../../escaped.txt', b'outside')])
package('hostile-absolute-path.vl5', [('content.xml', CONTENT), ('/tmp/vellumar-absolute.txt', b'outside')])
package('hostile-backslash.vl5', [('content.xml', CONTENT), ('..\\..\\escaped.txt', b'outside')])
package('hostile-symlink.vl5', [info('content.xml', CONTENT), info('Resources/link', b'/etc/passwd', 0o120777)])
package('hostile-duplicate-names.vl5', [('content.xml', CONTENT), ('content.xml', b'<document>second</document>')])
package('hostile-file-and-folder.vl5', [('content.xml', CONTENT), ('Resources', b'a file'), ('Resources/x.png', b'x')])
package('hostile-zip-bomb.vl5', [('content.xml', CONTENT), ('Resources/zeros.bin', bytes(6 * 1024 * 1024))], zipfile.ZIP_DEFLATED)
package('hostile-special-file.vl5', [info('content.xml', CONTENT), info('Resources/fifo', b'', 0o010644)])
# 150 entries: refused once the entry bound is lowered to 100.
package('many-entries.vl5', [('content.xml', CONTENT)] + [('thumbnails/%03d.png' % i, b'') for i in range(149)])
with open(os.path.join(out, 'hostile-not-a-zip.vl5'), 'wb') as f:
    f.write(b'PK\x03\x04' + b'\x00' * 60 + b'this is not an archive')
# A good archive cut short.
with open(os.path.join(out, 'good-minimal.vl5'), 'rb') as f:
    data = f.read()
with open(os.path.join(out, 'hostile-truncated.vl5'), 'wb') as f:
    f.write(data[:len(data) - 30])


# --- Damaged packages: each opens repaired, untitled, with the user told. ---

META = b'<?xml version="1.0" encoding="utf-8"?>\n<meta file-version="6"/>\n'


def meta(version):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<meta file-version="%s"/>\n' % version).encode()


def png(width, height, rgb):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    rows = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def sha1(data):
    import hashlib
    return hashlib.sha1(data).hexdigest()


def topic(topic_id, title, inner=''):
    return ('<topic id="%s"><rich-text xml:space="preserve"><text-run xml:space="preserve">%s</text-run>'
            '</rich-text>%s</topic>' % (topic_id, title, inner))


def document(topics):
    """content.xml of one map: a root topic with one child per further topic."""
    nodes = ''.join('<topic-node id="N%d" type="Topic" topic-ref="%s"></topic-node>' % (i, t[0])
                    for i, t in enumerate(topics[1:], 1))
    return ('<?xml version="1.0" encoding="utf-8"?><document><maps><map id="M1"><topic-node id="N0" topic-ref="%s">'
            '<sub-topics>%s</sub-topics></topic-node></map></maps><document-view selected-map-ref="M1"/><topics>%s'
            '</topics></document>\n' % (topics[0][0], nodes, ''.join(topic(*t) for t in topics))).encode()


def manifest(records):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<manifest><resources>%s</resources></manifest>\n'
            % ''.join('<resource id="%s" url="%s" sha1-hash="%s"%s/>'
                      % (r[0], r[1], r[2], ' fallback-url="%s"' % r[3] if len(r) > 3 else '') for r in records)).encode()


IMAGE_A = png(4, 3, (200, 30, 30))
IMAGE_C = png(3, 4, (30, 30, 200))
NOTES = b'Bring sun cream.\n'
STYLE_SHEET = (b'<?xml version="1.0" encoding="utf-8"?>\n<style-sheet><themes/><font-sets/><color-sets/>'
               b'</style-sheet>\n')
RESOURCE_TOPICS = [
    ('T0', 'Holiday plans'),
    ('T1', 'Beach', '<left-image resource-ref="IMG-A"/>'),
    ('T2', 'Packing', '<attachments><attachment resource-ref="ATT-B" display-name="notes.txt"/></attachments>'),
    ('T3', 'Lake', '<right-image resource-ref="IMG-C"/>'),
]
whole_manifest = manifest([('IMG-A', 'Images/a.png', sha1(IMAGE_A)),
                           ('ATT-B', 'Attachments/notes.txt', sha1(NOTES)),
                           ('IMG-C', 'Images/c.png', sha1(IMAGE_C))])
# The manifest is cut in the middle of its second record: the attachment and
# the second image are no longer listed, though the map uses them and the
# package still holds their files.
cut = whole_manifest.index(b'<resource id="ATT-B"') + 30
package('damaged-truncated-manifest.vl5', [
    ('content.xml', document(RESOURCE_TOPICS)),
    ('manifest.xml', whole_manifest[:cut]),
    ('style-sheet.xml', STYLE_SHEET),
    ('meta.xml', META),
    ('Resources/Images/a.png', IMAGE_A),
    ('Resources/Attachments/notes.txt', NOTES),
    ('Resources/Images/c.png', IMAGE_C),
])
intact_content = document([('T0', 'Holiday plans'), ('T1', 'Beach'), ('T2', 'Packing'), ('T3', 'Lake')])
# content.xml cut short in its last title: the tidying parse keeps what came
# before ("La" of "Lake") and closes the elements left open.
package('damaged-content.vl5', [
    ('content.xml', intact_content[:intact_content.index(b'Lake') + 2]),
    ('style-sheet.xml', STYLE_SHEET),
    ('meta.xml', META),
])
# Cut where the topics the map's nodes name are lost: no map can be made of it.
package('damaged-content-lost-topics.vl5', [
    ('content.xml', intact_content[:intact_content.index(b'<topic id="T2"') + 20]),
    ('style-sheet.xml', STYLE_SHEET),
    ('meta.xml', META),
])
package('damaged-style-sheet.vl5', [
    ('content.xml', intact_content),
    ('style-sheet.xml', b'<?xml version="1.0" encoding="utf-8"?>\n<style-sheet><themes><theme id="x" name="Cut'),
    ('meta.xml', META),
])

# Two packages with the same main file and different fallback images: each
# must keep its own fallback whatever the other one did to the shared cache.
MAIN = b'%PDF-1.4 not really a PDF, only shared bytes\n'
for number, colour in ((1, (0, 160, 0)), (2, (160, 0, 160))):
    fallback = png(2, 2, colour)
    package('shared-main-fallback-%d.vl5' % number, [
        ('content.xml', document([('T0', 'Shared'), ('T1', 'Picture', '<left-image resource-ref="IMG-M"/>')])),
        ('manifest.xml', manifest([('IMG-M', 'Images/m.pdf', sha1(MAIN), 'Images/m-fallback.png')])),
        ('style-sheet.xml', STYLE_SHEET),
        ('meta.xml', META),
        ('Resources/Images/m.pdf', MAIN),
        ('Resources/Images/m-fallback.png', fallback),
    ])

# A file that is no zip at all.
with open(os.path.join(out, 'plain-text.vl5'), 'wb') as f:
    f.write(b'This is a plain text file, not a package.\n')

# file-version read as an integer: "6.5" is 6; a number past any int is newer.
for name, version in (('version-6.5.vl5', '6.5'), ('version-huge.vl5', '99999999999999999999999')):
    package(name, [('content.xml', intact_content), ('style-sheet.xml', STYLE_SHEET), ('meta.xml', meta(version))])

# An entry whose name is longer than a file name may be.
package('long-entry-name.vl5', [('content.xml', intact_content), ('meta.xml', META),
                                ('Resources/Images/' + 'n' * 300 + '.png', IMAGE_A)])

# Entities that expand a billion times.
BOMB = b'<?xml version="1.0"?>\n<!DOCTYPE document [\n<!ENTITY a "aaaaaaaaaa">\n'
for level in range(1, 10):
    BOMB += ('<!ENTITY %s "%s">\n' % (chr(ord('a') + level), ('&%s;' % chr(ord('a') + level - 1)) * 10)).encode()
BOMB += b']>\n<document><topics><topic id="T0"><rich-text><text-run>&j;</text-run></rich-text></topic></topics></document>\n'
package('entity-bomb.vl5', [('content.xml', BOMB), ('meta.xml', META)])
