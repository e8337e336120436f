# The images of vantrel-cli iso read by pycdlib (Debian's python3-pycdlib, run by /usr/bin/python3):
# every Rock Ridge, Joliet and ISO 9660 entry listed and each file's bytes compared with the
# source tree. Prints "ok: ..." or one line per difference and exits 1.
#
#   pycdlib_check.py IMAGE SOURCE rock-ridge|none
import hashlib, os, sys
import pycdlib

image, source, with_rock_ridge = sys.argv[1], sys.argv[2], sys.argv[3] == 'rock-ridge'
problems = []

def digest(data):
    return hashlib.sha256(data).hexdigest()

expected = {}
for top, dirs, files in os.walk(source):
    for name in files:
        full = os.path.join(top, name)
        with open(full, 'rb') as f:
            expected[os.path.relpath(full, source)] = digest(f.read())
    for name in dirs:
        expected[os.path.relpath(os.path.join(top, name), source) + '/'] = 'folder'

iso = pycdlib.PyCdlib()
iso.open(image)

def listing(view):
    found = {}
    for top, dirs, files in iso.walk(**{view: '/'}):
        for name in files:
            path = top.rstrip('/') + '/' + name
            with iso.open_file_from_iso(**{view: path}) as f:
                found[path.lstrip('/')] = digest(f.read())
        for name in dirs:
            found[(top.rstrip('/') + '/' + name).lstrip('/') + '/'] = 'folder'
    return found

def strip_version(path):
    return '/'.join(part.split(';')[0] for part in path.split('/'))

# Rock Ridge: every name and every byte as in the source. A relocated folder is reached
# through the child link at its old place (and not as it stands in the relocation folder).
def rock_ridge_listing():
    found = {}
    def walk(path):
        for child in iso.list_children(rr_path=path or '/'):
            if child.file_identifier() in (b'.', b'..', b'\x00', b'\x01'):
                continue
            ridge = child.rock_ridge
            name = ridge.name().decode('utf-8')
            if path == '' and name == 'RR_MOVED' and 'RR_MOVED/' not in expected:
                continue
            full = path + '/' + name
            if child.is_dir() or ridge.child_link_record_exists():
                found[full.lstrip('/') + '/'] = 'folder'
                walk(full)
            elif not ridge.is_symlink():
                with iso.open_file_from_iso(rr_path=full) as f:
                    found[full.lstrip('/')] = digest(f.read())
    walk('')
    return found

rr = rock_ridge_listing() if with_rock_ridge else expected
for path in sorted(set(expected) | set(rr)):
    if expected.get(path) != rr.get(path):
        problems.append('rock ridge: %s: %s in the source, %s in the image' % (path, expected.get(path), rr.get(path)))

# Joliet: the names that fit Joliet's 64 characters as in the source, and every file's bytes.
joliet = {strip_version(p): d for p, d in listing('joliet_path').items()}
# Names that differ from a sibling's only in case are made unique, as Joliet readers compare
# without regard to case.
folded = {}
for p in expected:
    folded[p.lower()] = folded.get(p.lower(), 0) + 1
fits = {p: d for p, d in expected.items() if all(len(part) <= 64 for part in p.rstrip('/').split('/'))
        and all(folded['/'.join(p.rstrip('/').split('/')[:i + 1]).lower() + ('/' if i + 1 < len(p.rstrip('/').split('/')) or p.endswith('/') else '')] == 1
                for i in range(len(p.rstrip('/').split('/'))))}
for path in sorted(fits):
    if joliet.get(path) != fits[path]:
        problems.append('joliet: %s: %s in the source, %s in the image' % (path, fits[path], joliet.get(path)))
if sorted(d for d in joliet.values() if d != 'folder') != sorted(d for d in expected.values() if d != 'folder'):
    problems.append('joliet: the files hold other bytes than the source')

# ISO 9660: short names; every file of the source is there once with its bytes (relocation
# leaves zero-length stand-ins for the folders it moved).
primary = listing('iso_path')
empty = digest(b'')
got = sorted(d for d in primary.values() if d not in ('folder', empty))
want = sorted(d for d in expected.values() if d not in ('folder', empty))
if got != want:
    problems.append('iso 9660: %d files with data, %d in the source, or other bytes' % (len(got), len(want)))
for path in primary:
    for part in strip_version(path).rstrip('/').split('/'):
        if part != part.upper() or len(part) > 12:
            problems.append('iso 9660: name %s is no short name' % path)

iso.close()
print('\n'.join(problems) if problems else 'ok: %d rock ridge, %d joliet, %d iso 9660 entries' % (len(rr), len(joliet), len(primary)))
sys.exit(1 if problems else 0)
