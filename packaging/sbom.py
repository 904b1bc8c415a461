#!/usr/bin/python3 -IS
"""The release's software bill of materials, in CycloneDX 1.6 JSON: what the
release files are, and what the binary holds of other projects, from the
same data as the notices and Static-Built-Using (the linker's map, and the
Debian packages that own what it took: static_notices.sh's linked-files).

  sbom.py write --inputs RELEASE_INPUTS --project-copyright FILE
                --description TEXT --linked-files FILE --binary FILE
                --output SBOM [--source-url URL] PACKAGE...
      The bill of the release: the tool (the binary), each package file,
      and each Debian package linked in, with its source package, upstream
      version, licences (from its copyright file) and the files the link
      took. The same bytes from every build of a commit: the time stamp is
      SOURCE_DATE_EPOCH, the serial number is derived from the rest.
  sbom.py update SBOM FILE...
      The hashes of the shipped files named FILE set to those files' (the
      Authenticode-signed exe and .zip, as published), and the serial
      number derived anew.
  sbom.py check SBOM FOLDER
      Succeeds when every shipped file the bill names is in FOLDER with the
      bill's SHA-256 and SHA-512; prints their names, one a line.

Licences are SPDX expressions of the Debian short names in the package's
copyright file (machine-readable format), or, for GCC's runtime, the GCC
Runtime Library Exception that its copyright file states; a name without
an SPDX identifier becomes LicenseRef-debian-NAME, and a licence that
cannot be read from the file fails the build rather than being guessed."""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid
from datetime import datetime, timezone

DEBIAN_RELEASE = "debian-12"
DEBIAN = {"name": "Debian", "url": ["https://www.debian.org/"]}

# Debian copyright-format short names and their SPDX identifiers.
SPDX_OF_DEBIAN = {
    "apache-2.0": "Apache-2.0",
    "artistic": "Artistic-1.0-Perl",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "bsd-4-clause": "BSD-4-Clause",
    "expat": "MIT",
    "gfdl-1.2+": "GFDL-1.2-or-later",
    "gfdl-1.3+": "GFDL-1.3-or-later",
    "gpl-2": "GPL-2.0-only",
    "gpl-2+": "GPL-2.0-or-later",
    "gpl-3": "GPL-3.0-only",
    "gpl-3+": "GPL-3.0-or-later",
    "isc": "ISC",
    "lgpl-2": "LGPL-2.0-only",
    "lgpl-2+": "LGPL-2.0-or-later",
    "lgpl-2.1": "LGPL-2.1-only",
    "lgpl-2.1+": "LGPL-2.1-or-later",
    "lgpl-3": "LGPL-3.0-only",
    "lgpl-3+": "LGPL-3.0-or-later",
    "mit": "MIT",
    "mpl-2.0": "MPL-2.0",
    "zlib": "Zlib",
    "zpl-2.1": "ZPL-2.1",
}
# GCC's runtime (crtbegin.o, libgcc.a, libssp.a), as GCC's copyright file
# states it.
GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
GCC_RUNTIME_STATEMENT = re.compile(
    r"GNU General Public License \(v3 or later\) with version 3\.1 of the GCC\s+"
    r"Runtime Library Exception")
GCC_SOURCE = re.compile(r"^gcc(-[0-9]+|-mingw-w64)$")


def fail(message):
    print(f"sbom: {message}", file=sys.stderr)
    sys.exit(1)


def paragraphs(path):
    """The paragraphs of a Debian control-style file, as dicts of fields
    (a field's continuation lines kept in its value)."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    result = []
    for block in re.split(r"\n\s*\n", text):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if fields:
            result.append(fields)
    return result


def spdx_term(name):
    term = SPDX_OF_DEBIAN.get(name.lower())
    if term:
        return term
    if not re.fullmatch(r"[A-Za-z0-9.+-]+", name):
        fail(f"no licence name: {name!r}")
    return "LicenseRef-debian-" + name.replace("+", "-or-later")


def copyright_licence(package, path):
    """(creator, licence expression) that PACKAGE's copyright file states."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/"):
        fields = paragraphs(path)
        terms = set()
        for paragraph in fields:
            if "Files" not in paragraph:
                continue
            first_line = paragraph.get("License", "").split("\n", 1)[0]
            for name in re.split(r"\s+(?:and|or)\s+", first_line):
                if re.search(r"\swith\s", name, re.IGNORECASE):
                    fail(f"{path}: a licence exception ({name!r}) has no SPDX form here")
                if name:
                    terms.add(spdx_term(name))
        if not terms:
            fail(f"{path} names no licence for {package}")
        creator = fields[0].get("Upstream-Contact") or fields[0].get("Upstream-Name")
        return creator, " AND ".join(sorted(terms))
    if GCC_RUNTIME_STATEMENT.search(text):
        holder = re.search(r"GCC is Copyright \(C\) [0-9,\s]+(.+?)\n\n", text, re.DOTALL)
        return (holder.group(1).strip() if holder else None), GCC_RUNTIME
    fail(f"{path}: the licence of {package} cannot be read from it")


def dpkg_fields(package):
    names = ["Package", "Version", "Architecture", "source:Package", "source:Version",
             "Maintainer", "Homepage"]
    output = subprocess.run(["dpkg-query", "--show", "--showformat",
                             "\t".join(f"${{{name}}}" for name in names), package],
                            capture_output=True, text=True, check=True).stdout
    return dict(zip(names, output.split("\t")))


def upstream_version(version):
    """A Debian version's upstream part: without epoch and revision. (For
    gcc-mingw-w64's binary packages, the version of the GCC they hold.)"""
    return version.split(":", 1)[-1].split("-", 1)[0]


def purl(name, version, architecture):
    return (f"pkg:deb/debian/{name}@{version.replace(':', '%3A').replace('+', '%2B')}"
            f"?arch={architecture}&distro={DEBIAN_RELEASE}")


def hashes(path):
    sha256, sha512 = hashlib.sha256(), hashlib.sha512()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            sha256.update(block)
            sha512.update(block)
    return [{"alg": "SHA-256", "content": sha256.hexdigest()},
            {"alg": "SHA-512", "content": sha512.hexdigest()}]


def properties(*pairs):
    return [{"name": name, "value": value} for name, value in pairs]


def bsi(filename, executable, archive, structured, licence=None):
    """The properties of BSI TR-03183-2's CycloneDX taxonomy."""
    result = [{"name": "bsi:component:filename", "value": filename},
              {"name": "bsi:component:executable", "value": executable},
              {"name": "bsi:component:archive", "value": archive},
              {"name": "bsi:component:structured", "value": structured}]
    if licence:
        result.append({"name": "bsi:component:effectiveLicense", "value": licence})
    return result


def licences(expression):
    return [{"expression": expression, "acknowledgement": "declared"}]


def record_fields(path):
    fields = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            if ":" in line and not line.startswith(" "):
                name, value = line.split(":", 1)
                fields[name] = value.strip()
    return fields


def linked_components(linked_files):
    """One component per Debian package linked in, from linked-files."""
    files_of = {}
    with open(linked_files, encoding="utf-8") as lines:
        for line in lines:
            package, path, members = line.rstrip("\n").split("\t")
            files_of.setdefault(package, []).append((path, members))
    if not files_of:
        fail(f"{linked_files} names no linked file")
    components = []
    for package in sorted(files_of):
        fields = dpkg_fields(package)
        version, source = fields["Version"], fields["source:Package"]
        source_version = fields["source:Version"]
        creator, expression = copyright_licence(package, f"/usr/share/doc/{package}/copyright")
        if GCC_SOURCE.match(source):
            upstream_name = "gcc"
        else:
            upstream_name = paragraphs(f"/usr/share/doc/{package}/copyright")[0].get(
                "Upstream-Name") or source
        upstream = upstream_version(version)
        maintainer = re.match(r"(.*?)\s*<(.+)>", fields["Maintainer"])
        supplier = dict(DEBIAN, contact=[{"name": maintainer.group(1),
                                          "email": maintainer.group(2)}])
        reference = purl(package, version, fields["Architecture"])
        files = []
        for path, members in files_of[package]:
            name = os.path.basename(path)
            taken = [member for member in members.split(",") if member]
            files.append({
                "type": "file", "bom-ref": f"{reference}#{path}", "name": name,
                "hashes": hashes(path),
                "properties": bsi(name, "non-executable", "archive" if taken else "no archive",
                                  "structured")
                + properties(("avxlevel:path", path))
                + [{"name": "avxlevel:member", "value": member} for member in taken],
            })
        upstream_component = {
            "type": "library", "bom-ref": f"pkg:generic/{upstream_name}@{upstream}",
            "name": upstream_name, "version": upstream,
            "purl": f"pkg:generic/{upstream_name}@{upstream}"}
        if creator:
            upstream_component["manufacturer"] = {"name": creator}
        if fields["Homepage"]:
            upstream_component["externalReferences"] = [{"type": "website",
                                                          "url": fields["Homepage"]}]
        source_component = {
            "type": "library", "bom-ref": purl(source, source_version, "source"),
            "supplier": DEBIAN, "name": source, "version": source_version,
            "purl": purl(source, source_version, "source"),
            "pedigree": {"ancestors": [upstream_component]}}
        component = {
            "type": "library", "bom-ref": reference, "supplier": supplier,
            "name": package, "version": version,
            "description": f"Debian's {package}, linked in statically",
            "licenses": licences(expression), "purl": reference,
            "pedigree": {"ancestors": [source_component]},
            "components": files,
            "properties": properties(("avxlevel:debian-source", source),
                                     ("avxlevel:debian-source-version", source_version),
                                     ("avxlevel:upstream-version", upstream),
                                     ("bsi:component:effectiveLicense", expression)),
        }
        if creator:
            component["manufacturer"] = {"name": creator}
        components.append(component)
    return components


def with_serial_number(bom):
    """The serial number of a bill is derived from everything else in it."""
    bom["serialNumber"] = "urn:uuid:00000000-0000-0000-0000-000000000000"
    content = json.dumps(bom, sort_keys=True, separators=(",", ":")).encode()
    digest = hashlib.sha256(content).hexdigest()
    bom["serialNumber"] = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL,
                                                       f"urn:avxlevel:sbom:{digest}"))
    return bom


def write_bom(bom, output):
    with open(output + ".new", "w", encoding="utf-8") as file:
        json.dump(with_serial_number(bom), file, indent=2, ensure_ascii=False)
        file.write("\n")
    os.replace(output + ".new", output)


def write(args):
    record = record_fields(args.inputs)
    project = paragraphs(args.project_copyright)
    tool_files = next(p for p in project if p.get("Files") == "*")
    authors = re.sub(r"^[0-9, -]+", "", tool_files["Copyright"])
    tool_licence = " AND ".join(spdx_term(name) for name in
                                re.split(r"\s+and\s+", tool_files["License"].split("\n")[0]))
    epoch = int(record["Source-Date-Epoch"])
    version, commit = record["Version"], record["Source-Commit"]
    binary = os.path.basename(args.binary)
    executable = {"type": "application", "bom-ref": "avxlevel",
                  "supplier": {"name": authors}, "manufacturer": {"name": authors},
                  "authors": [{"name": authors}], "name": "avxlevel", "version": version,
                  "description": args.description, "hashes": hashes(args.binary),
                  "licenses": licences(tool_licence), "purl": f"pkg:generic/avxlevel@{version}",
                  "properties": bsi(binary, "executable", "no archive", "unstructured",
                                    tool_licence)
                  + properties(("avxlevel:source-commit", commit),
                               ("avxlevel:release", record["Release"]),
                               ("avxlevel:workflow", record["Workflow"]))}
    if args.source_url:
        executable["externalReferences"] = [{"type": "vcs", "url": args.source_url,
                                             "comment": f"commit {commit}"}]
    packages = [{"type": "file", "bom-ref": f"file:{os.path.basename(path)}",
                 "supplier": {"name": authors}, "name": os.path.basename(path),
                 "version": version, "hashes": hashes(path),
                 "licenses": licences(tool_licence),
                 "properties": bsi(os.path.basename(path), "non-executable", "archive",
                                   "structured", tool_licence)}
                for path in sorted(args.packages)]
    linked = linked_components(args.linked_files)
    bom = {
        "bomFormat": "CycloneDX", "specVersion": "1.6", "serialNumber": "", "version": 1,
        "metadata": {
            "timestamp": datetime.fromtimestamp(epoch, timezone.utc).strftime(
                "%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": [{"type": "application", "name": "avxlevel-sbom",
                                      "version": version, "supplier": {"name": authors},
                                      "description": "packaging/sbom.py of avxlevel"}]},
            "authors": [{"name": authors}],
            "manufacturer": {"name": authors},
            "supplier": {"name": authors},
            "component": executable,
        },
        "components": packages + linked,
        "dependencies": [{"ref": "avxlevel",
                          "dependsOn": [component["bom-ref"] for component in linked]}]
        + [{"ref": component["bom-ref"], "dependsOn": []} for component in linked]
        + [{"ref": package["bom-ref"], "dependsOn": ["avxlevel"]} for package in packages],
        # Every part linked in is named: the link map is the whole of it.
        "compositions": [{"aggregate": "complete", "assemblies": ["avxlevel"],
                          "dependencies": ["avxlevel"]}],
    }
    write_bom(bom, args.output)


def shipped(bom):
    """The bill's shipped files: the tool's binary and each package."""
    yield bom["metadata"]["component"]
    for component in bom["components"]:
        if component["type"] == "file":
            yield component


def filename(component):
    return next(p["value"] for p in component["properties"]
                if p["name"] == "bsi:component:filename")


def update(args):
    with open(args.sbom, encoding="utf-8") as file:
        bom = json.load(file)
    by_name = {os.path.basename(path): path for path in args.files}
    for component in shipped(bom):
        name = filename(component)
        if name in by_name:
            component["hashes"] = hashes(by_name.pop(name))
    if by_name:
        fail(f"{args.sbom} names no shipped file {', '.join(sorted(by_name))}")
    write_bom(bom, args.sbom)


def check(args):
    with open(args.sbom, encoding="utf-8") as file:
        bom = json.load(file)
    problems = []
    for component in shipped(bom):
        name = filename(component)
        path = os.path.join(args.folder, name)
        if "/" in name or not os.path.isfile(path):
            problems.append(f"{name}: not in {args.folder}")
        elif component.get("hashes") != hashes(path):
            problems.append(f"{name}: the bill's hashes are not the file's")
        else:
            print(name)
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


def main():
    parser = argparse.ArgumentParser(prog="sbom.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    writing = commands.add_parser("write")
    for name in ("--inputs", "--project-copyright", "--description", "--linked-files",
                 "--binary", "--output"):
        writing.add_argument(name, required=True)
    writing.add_argument("--source-url", default="")
    writing.add_argument("packages", nargs="+")
    updating = commands.add_parser("update")
    updating.add_argument("sbom")
    updating.add_argument("files", nargs="+")
    checking = commands.add_parser("check")
    checking.add_argument("sbom")
    checking.add_argument("folder")
    args = parser.parse_args()
    {"write": write, "update": update, "check": check}[args.command](args)


if __name__ == "__main__":
    main()
