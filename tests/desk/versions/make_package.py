#!/usr/bin/env python3
"""Writes a gzip tar archive for the unpacking tests, hostile members included.

  make_package.py OUT.tar.gz MEMBERS.json
MEMBERS is a list of {"name", "type": dir|file|symlink|hardlink|chr|fifo, "data", "mode",
"link", "zeros"}, written in order exactly as given (no name cleaning); "zeros" is a count of
NUL bytes appended to a file's data (a member that packs to almost nothing).
"""
import io
import json
import sys
import tarfile

out, spec = sys.argv[1], sys.argv[2]
with open(spec, encoding="utf-8") as f:
    members = json.load(f)
types = {"dir": tarfile.DIRTYPE, "file": tarfile.REGTYPE, "symlink": tarfile.SYMTYPE,
         "hardlink": tarfile.LNKTYPE, "chr": tarfile.CHRTYPE, "fifo": tarfile.FIFOTYPE}
with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as archive:
    for m in members:
        info = tarfile.TarInfo(m["name"])
        info.type = types[m.get("type", "file")]
        info.mode = int(m.get("mode", "0755" if info.type == tarfile.DIRTYPE else "0644"), 8)
        info.linkname = m.get("link", "")
        if info.type == tarfile.CHRTYPE:
            info.devmajor, info.devminor = 1, 3
        data = m.get("data", "").encode() + b"\0" * m.get("zeros", 0)
        info.size = len(data) if info.type == tarfile.REGTYPE else 0
        archive.addfile(info, io.BytesIO(data) if info.type == tarfile.REGTYPE else None)
