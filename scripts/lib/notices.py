#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for the Windows programs, and refuses a
program that carries code without a notice.

    python3 notices.py --build BUILD --deps PREFIX --version V --out FILE \\
        NAME=PROGRAM [NAME=PROGRAM ...]

NAME is the program's path in the package (module\\cube2sphere.exe), PROGRAM
its path in the build folder BUILD (a Ninja build of the windows-package
preset, whose link maps lie beside the programs as PROGRAM.map). PREFIX is
the library prefix of scripts/windows-deps.sh: its manifest.txt gives the
versions, its files.txt the source or package of each of its files, and its
licenses/ folder the notices (--licenses names another folder).

What a program carries is read off the build itself:
  - the link map names every archive member and object that went in;
  - Ninja's dependency log names every header that the program's own objects
    included (header-only libraries leave no other trace).
Each such file outside the project's source and build folders belongs to a
source or package: the prefix's files.txt says which for the prefix, dpkg for
the toolchain. The table below gives each its notice; a file whose owner has
none, or whose owner's version the manifest lacks, stops the script.
"""
import argparse
import collections
import os
import re
import subprocess
import sys


class Entry(collections.namedtuple("Entry", "title owners folder origin statement")):
    """One library in the notices: the owners of its files ("source curl",
    "package mingw-w64-x86-64-dev"), the folder of licenses/ that holds its
    notice, where that notice was copied from, and what the licence asks the
    documentation to say, if anything."""


ENTRIES = (
    Entry("libcurl", ("source curl",), "curl",
          "curl's COPYING", None),
    Entry("OpenSSL (libssl, libcrypto)", ("source openssl",), "openssl",
          "OpenSSL's LICENSE.txt, the Apache License 2.0", None),
    Entry("libjpeg-turbo", ("source libjpeg-turbo",), "libjpeg-turbo",
          "libjpeg-turbo's LICENSE.md and README.ijg",
          "This software is based in part on the work of the Independent JPEG Group."),
    Entry("zlib", ("package libz-mingw-w64-dev",), "zlib",
          "the notice at the top of zlib.h", None),
    Entry("JSON for Modern C++ (nlohmann/json)", ("package nlohmann-json3-dev",), "nlohmann-json",
          "Debian's copyright file of nlohmann-json3-dev", None),
    Entry("MinGW-w64 runtime, with winpthreads",
          ("package mingw-w64-x86-64-dev", "package mingw-w64-common"), "mingw-w64",
          "Debian's copyright file of mingw-w64-x86-64-dev and mingw-w64-common", None),
    Entry("GCC runtime libraries (libstdc++, libgcc)",
          ("package g++-mingw-w64-x86-64-posix", "package gcc-mingw-w64-x86-64-posix"), "gcc",
          "from Debian's copyright file of GCC for MinGW-w64, the part that says which\n"
          "        runtime libraries are under the GNU GPL version 3 with the GCC Runtime\n"
          "        Library Exception, and the exception", None),
)
RULE = "=" * 76


def fail(message):
    sys.exit("notices: " + message)


def read_manifest(prefix):
    """{"source curl": "7.88.1-10+deb12u15", "package nasm": "2.16.01-1", ...}"""
    versions = {}
    with open(os.path.join(prefix, "manifest.txt"), encoding="utf-8") as f:
        for line in f:
            kind, _, rest = line.strip().partition(" ")
            if kind in ("source", "package"):
                name, _, version = rest.partition(" ")
                versions[f"{kind} {name}"] = version
    return versions


def read_files(prefix):
    """{absolute path in the prefix: owner}"""
    owners = {}
    with open(os.path.join(prefix, "files.txt"), encoding="utf-8") as f:
        for line in f:
            kind, name, path = line.rstrip("\n").split(" ", 2)
            owners[os.path.join(prefix, path)] = f"{kind} {name}"
    return owners


def linked_files(link_map, build):
    """The files that went into a program: the archives that gave members,
    and the objects loaded whole; as real paths, like the others here."""
    found = set()
    with open(link_map, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    members = False
    for line in lines:
        if line.startswith("Archive member included"):
            members = True
        elif members and line and not line[0].isspace() and "(" in line:
            found.add(line[:line.index("(")])
        elif members and re.match(r"^(Discarded input sections|Allocating common symbols|"
                                  r"Memory Configuration)", line):
            members = False
        if line.startswith("LOAD ") and re.search(r"\.(o|obj)$", line):
            found.add(line[len("LOAD "):])
    if not found:
        fail(f"{link_map} names nothing that was linked")
    return {os.path.realpath(os.path.join(build, p)) for p in found}


def included_headers(program, build):
    """Every header that the objects of the program's own targets included."""
    def ninja(*args):
        return subprocess.run(["ninja", "-C", build, "-t", *args], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    objects = [p for p in ninja("inputs", os.path.relpath(program, build))
               if p.endswith(".obj")]
    if not objects:
        fail(f"Ninja names no objects of {program}")
    headers = set()
    for line in ninja("deps", *objects):
        if line.startswith("    "):
            headers.add(os.path.realpath(os.path.join(build, line.strip())))
    return headers


def dpkg_owners(paths):
    """{path: "package NAME"} for the paths that a Debian package holds."""
    if not paths:
        return {}
    run = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True)
    owners = {}
    for line in run.stdout.splitlines():
        packages, _, path = line.partition(": ")
        if path in paths and "," not in packages:
            owners[path] = "package " + packages.split(":")[0]
    return owners


def describe(owner, version):
    kind, name = owner.split(" ", 1)
    return f"Debian's {'source package' if kind == 'source' else 'package'} {name} {version}"


def upstream(version):
    """The upstream part of a Debian version: no epoch, no Debian revision,
    no repack suffix."""
    version = version.split(":", 1)[-1]
    version = version.rsplit("-", 1)[0] if "-" in version else version
    return re.sub(r"[+~](dfsg|ds)[0-9.]*$", "", version)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--deps", required=True)
    parser.add_argument("--licenses")
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM")
    args = parser.parse_args()
    build = os.path.realpath(args.build)
    deps = os.path.realpath(args.deps)
    licenses = args.licenses or os.path.join(deps, "licenses")
    source = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    ours = (source + os.sep, build + os.sep)

    versions = read_manifest(deps)
    owners = read_files(deps)
    entry_of = {owner: entry for entry in ENTRIES for owner in entry.owners}

    # entry -> {owner: [names of the programs that carry it]}
    carried = collections.defaultdict(lambda: collections.defaultdict(list))
    for pair in args.programs:
        name, _, program = pair.partition("=")
        program = os.path.join(build, program)
        files = linked_files(program + ".map", build) | included_headers(program, build)
        in_deps = {f for f in files if f.startswith(deps + os.sep)}
        elsewhere = {f for f in files - in_deps if not f.startswith(ours)}
        found = dpkg_owners(elsewhere)
        for f in sorted(in_deps | elsewhere):
            owner = owners.get(f) if f in in_deps else found.get(f)
            if owner is None:
                fail(f"{name} carries {f}, which "
                     + ("no source or package of the prefix claims" if f in in_deps
                        else "no Debian package holds"))
            entry = entry_of.get(owner)
            if entry is None:
                fail(f"{name} carries {f} from {owner}, which has no notice")
            if name not in carried[entry][owner]:
                carried[entry][owner].append(name)

    entries = [e for e in ENTRIES if e in carried]
    names = [pair.partition("=")[0] for pair in args.programs]

    def programs_of(entry):
        return [n for n in names if any(n in c for c in carried[entry].values())]

    def version_of(entry):
        return upstream(versions[sorted(carried[entry])[0]])

    sections = []
    for number, entry in enumerate(entries, 1):
        folder = os.path.join(licenses, entry.folder)
        texts = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if not texts:
            fail(f"no notice for {entry.title} in {folder}")
        built = []
        for owner in sorted(carried[entry]):
            if owner not in versions:
                fail(f"the manifest of {deps} gives no version of {owner}")
            built.append(describe(owner, versions[owner]))
        head = [RULE, f"{number}. {entry.title} {version_of(entry)}", RULE,
                "Built from: " + "\n            ".join(built),
                "In: " + ", ".join(programs_of(entry)),
                "Notice: " + entry.origin]
        if entry.statement:
            head.append("")
            head.append(entry.statement)
        body = []
        for text in texts:
            with open(os.path.join(folder, text), encoding="utf-8") as f:
                body += ["", f"--- {text} ---", "", f.read().rstrip("\n")]
        sections.append("\n".join(head + body))

    title = f"panofetch {args.version}: third-party notices"
    intro = [title, "=" * len(title), "",
             "The Windows programs are linked statically: they carry code of the",
             "libraries below, each under its own licence. Each entry names the",
             "library, the version built in, the programs that carry it, and its",
             "notice, copied from the library's own files.", "",
             "Contents:"]
    intro += [f"  {n}. {e.title} {version_of(e)}, in {', '.join(programs_of(e))}"
              for n, e in enumerate(entries, 1)]
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(intro) + "\n\n" + "\n\n\n".join(sections) + "\n")


if __name__ == "__main__":
    main()
