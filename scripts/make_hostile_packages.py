#!/usr/bin/env python3
"""Writes the small hostile packages the package reader's tests and fuzz
driver run over (tests/data/hostile-packages).  Run once; the output is
committed.  Each file is a few KB at most."""
import os
import sys
import zipfile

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
