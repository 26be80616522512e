#!/usr/bin/env python3
"""Packs a folder as a ZIP that depends on nothing but the folder's contents.

    python3 reproducible_zip.py FOLDER ZIP

The ZIP holds FOLDER itself (its name is the top entry) and everything in it.
Every entry carries the time in SOURCE_DATE_EPOCH (seconds since 1970, UTC;
ZIP times are local times in steps of two seconds, so it is written as UTC and
rounded down), entries come in the order of their byte-wise sorted paths, and
their attributes are fixed: folders 755, programs (.exe, .bat) 755, other
files 644, as Unix attributes. Nothing of the machine, the user, the umask or
the time of packing gets in.
"""
import os
import stat
import sys
import time
import zipfile


def entry(name, epoch, mode):
    info = zipfile.ZipInfo(name, time.gmtime(epoch - epoch % 2)[:6])
    info.create_system = 3  # Unix, so that the attributes below are read
    info.external_attr = mode << 16
    if name.endswith("/"):
        info.external_attr |= 0x10  # the MS-DOS folder flag
    return info


def main(folder, archive):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    if epoch < 315532800:  # ZIP times start in 1980
        sys.exit(f"reproducible_zip: SOURCE_DATE_EPOCH={epoch} is before 1980")
    folder = os.path.normpath(folder)
    top = os.path.basename(folder)
    paths = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            full = os.path.join(root, name)
            if os.path.islink(full):
                sys.exit(f"reproducible_zip: {full} is a link; a ZIP for Windows holds none")
            paths.append(os.path.relpath(full, folder))
    paths.sort(key=lambda p: p.encode("utf-8"))

    with zipfile.ZipFile(archive, "w") as out:
        out.writestr(entry(top + "/", epoch, stat.S_IFDIR | 0o755), b"")
        for rel in paths:
            full = os.path.join(folder, rel)
            name = top + "/" + rel.replace(os.sep, "/")
            if os.path.isdir(full):
                out.writestr(entry(name + "/", epoch, stat.S_IFDIR | 0o755), b"")
                continue
            program = rel.lower().endswith((".exe", ".bat"))
            info = entry(name, epoch, stat.S_IFREG | (0o755 if program else 0o644))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(full, "rb") as f:
                out.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
