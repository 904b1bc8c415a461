#!/usr/bin/env python3
"""The bill of materials of each release (.cdx.json), the Windows one also as
sign-release leaves it: valid against the official CycloneDX 1.6 JSON schema;
its parts exactly the packages of the notices and of Static-Built-Using;
every hash that of the file it names (the shipped files, and the files the
link took); every package URL well formed and naming the version dpkg-query
reports; and the fields BSI TR-03183-2 asks of each component."""
import hashlib
import json
import os
import re
import subprocess
import unittest
from urllib.parse import unquote

import test_main
from tool_check import missing

try:
    import jsonschema
except ImportError:
    missing("the Python module jsonschema (Debian's python3-jsonschema)")

ARGS = test_main.arguments("--linux-build", "--windows-build", "--signed-dir", "--schema-dir")
SCHEMA_DIR = ARGS.schema_dir
BUILDS = {"linux": ARGS.linux_build, "windows": ARGS.windows_build,
          "windows, signed": ARGS.signed_dir}
NOT_SHIPPED = re.compile(r"\.(buildinfo|cdx\.json|authenticode\.pem)$")
DEB_PURL = re.compile(r"pkg:deb/debian/(?P<name>[a-z0-9][a-z0-9+.-]*)@(?P<version>[^?#]+)"
                      r"\?arch=(?P<arch>[a-z0-9-]+)&distro=debian-12")
GENERIC_PURL = re.compile(r"pkg:generic/(?P<name>[a-z0-9.+-]+)@(?P<version>[^?#]+)")


def listed_files(folder):
    with open(os.path.join(folder, "SHA256SUMS"), encoding="ascii") as sums:
        return [line.split("  ", 1)[1].rstrip("\n") for line in sums]


def load_bom(folder):
    name = next(name for name in listed_files(folder) if name.endswith(".cdx.json"))
    with open(os.path.join(folder, name), encoding="utf-8") as file:
        return json.load(file)


def read_schema(name):
    path = os.path.join(SCHEMA_DIR, name)
    if not os.path.exists(path):
        missing(f"the CycloneDX schemas in {SCHEMA_DIR} (scripts/install-deps test)")
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def validator():
    """The CycloneDX 1.6 schema, with the SPDX and JSF schemas it refers to
    found here, not fetched."""
    bom_schema = read_schema("bom-1.6.SNAPSHOT.schema.json")
    store = {}
    for name in ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
        schema = read_schema(name)
        store[f"http://cyclonedx.org/schema/{name}"] = schema
        store[schema["$id"]] = schema
    resolver = jsonschema.RefResolver(bom_schema["$id"], bom_schema, store=store)
    return jsonschema.Draft7Validator(bom_schema, resolver=resolver,
                                      format_checker=jsonschema.draft7_format_checker)


def hashes(path):
    with open(path, "rb") as file:
        data = file.read()
    return [{"alg": "SHA-256", "content": hashlib.sha256(data).hexdigest()},
            {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}]


def prop(component, name):
    values = [p["value"] for p in component.get("properties", []) if p["name"] == name]
    return values[0] if len(values) == 1 else None


def dpkg(package, field):
    return subprocess.run(["dpkg-query", "--show", f"--showformat=${{{field}}}", package],
                          capture_output=True, text=True, check=True).stdout


def libraries(bom):
    return [c for c in bom["components"] if c["type"] == "library"]


def shipped(bom):
    return [bom["metadata"]["component"], *(c for c in bom["components"] if c["type"] == "file")]


def notices(folder, name):
    with open(os.path.join(folder, "packaging", "notices", name), encoding="utf-8") as file:
        return file.read()


class BillOfMaterials(unittest.TestCase):
    def each_bill(self):
        for label, folder in BUILDS.items():
            with self.subTest(label):
                yield folder, load_bom(folder)

    def test_each_bill_is_valid_cyclonedx_1_6(self):
        check = validator()
        for _, bom in self.each_bill():
            self.assertEqual((bom["bomFormat"], bom["specVersion"]), ("CycloneDX", "1.6"))
            errors = [f"{list(error.absolute_path)}: {error.message}"
                      for error in check.iter_errors(bom)]
            self.assertEqual(errors, [])

    def test_the_schema_check_refuses_what_the_schema_refuses(self):
        check = validator()
        bom = load_bom(BUILDS["linux"])
        broken = {
            "an unknown field": lambda b: b.update(creator="someone"),
            "a hash that is no hash": lambda b: b["metadata"]["component"]["hashes"][0].update(
                content="not hex"),
            "a licence that is no SPDX identifier": lambda b: b["components"][0].update(
                licenses=[{"license": {"id": "Not-A-Licence"}}]),
            "a time stamp that is no text": lambda b: b["metadata"].update(timestamp=20261217),
        }
        for name, change in broken.items():
            with self.subTest(name):
                copy = json.loads(json.dumps(bom))
                change(copy)
                self.assertFalse(check.is_valid(copy))

    def test_its_parts_are_the_packages_of_the_notices(self):
        for label in ("linux", "windows"):
            with self.subTest(label):
                folder = BUILDS[label]
                bom = load_bom(folder)
                self.assertEqual(sorted(c["name"] for c in libraries(bom)),
                                 notices(folder, "linked-packages").split())
                sources = sorted({f"{a['name']} (= {a['version']})" for c in libraries(bom)
                                  for a in c["pedigree"]["ancestors"]})
                self.assertEqual(sources, notices(folder, "static-built-using").strip().split(", "))
                for line in notices(folder, "linked-files").splitlines():
                    package, path, members = line.split("\t")
                    component = next(c for c in libraries(bom) if c["name"] == package)
                    file = next(f for f in component["components"]
                                if prop(f, "avxlevel:path") == path)
                    self.assertEqual([p["value"] for p in file["properties"]
                                      if p["name"] == "avxlevel:member"],
                                     [m for m in members.split(",") if m])

    def test_every_hash_is_that_of_the_file_it_names(self):
        for folder, bom in self.each_bill():
            names = []
            for component in shipped(bom):
                name = prop(component, "bsi:component:filename")
                names.append(name)
                self.assertEqual(component["hashes"], hashes(os.path.join(folder, name)), name)
            self.assertEqual(sorted(names), sorted(n for n in listed_files(folder)
                                                   if not NOT_SHIPPED.search(n)))
            for library in libraries(bom):
                for file in library["components"]:
                    self.assertEqual(file["hashes"], hashes(prop(file, "avxlevel:path")))

    def test_package_urls_name_the_installed_versions(self):
        for _, bom in self.each_bill():
            for library in libraries(bom):
                binary = DEB_PURL.fullmatch(library["purl"])
                self.assertTrue(binary, library["purl"])
                self.assertEqual(library["bom-ref"], library["purl"])
                name, version = binary["name"], unquote(binary["version"])
                self.assertEqual((name, version), (library["name"], library["version"]))
                self.assertEqual(version, dpkg(name, "Version"))
                self.assertEqual(binary["arch"], dpkg(name, "Architecture"))
                source_component = library["pedigree"]["ancestors"][0]
                source = DEB_PURL.fullmatch(source_component["purl"])
                self.assertTrue(source, source_component["purl"])
                self.assertEqual((source["name"], unquote(source["version"]), source["arch"]),
                                 (dpkg(name, "source:Package"), dpkg(name, "source:Version"),
                                  "source"))
                upstream = GENERIC_PURL.fullmatch(
                    source_component["pedigree"]["ancestors"][0]["purl"])
                self.assertTrue(upstream)
                self.assertEqual(upstream["version"], version.split(":")[-1].split("-")[0])

    def test_musl_is_named_with_its_debian_and_upstream_versions(self):
        bom = load_bom(BUILDS["linux"])
        musl = next(c for c in libraries(bom) if c["name"] == "musl-dev")
        version = dpkg("musl-dev", "Version")
        self.assertEqual(musl["purl"], f"pkg:deb/debian/musl-dev@{version}"
                                       "?arch=amd64&distro=debian-12")
        source = musl["pedigree"]["ancestors"][0]
        self.assertEqual(source["purl"], f"pkg:deb/debian/musl@{dpkg('musl-dev', 'source:Version')}"
                                         "?arch=source&distro=debian-12")
        self.assertEqual(source["pedigree"]["ancestors"][0]["purl"],
                         f"pkg:generic/musl@{version.split('-')[0]}")
        gcc = [c for c in libraries(bom) if c["name"].startswith("libgcc")]
        self.assertEqual([c["licenses"][0]["expression"] for c in gcc],
                         ["GPL-3.0-or-later WITH GCC-exception-3.1"])

    def test_the_fields_bsi_asks_of_each_component(self):
        for _, bom in self.each_bill():
            metadata = bom["metadata"]
            self.assertTrue(metadata["authors"] and metadata["timestamp"].endswith("Z"))
            subject = metadata["component"]
            self.assertEqual(subject["name"], "avxlevel")
            self.assertTrue(prop(subject, "avxlevel:source-commit"))
            for component in [*shipped(bom), *libraries(bom)]:
                with self.subTest(component["name"]):
                    self.assertTrue(component.get("version"))
                    self.assertTrue(component.get("supplier") or component.get("manufacturer"))
                    self.assertTrue(component["licenses"][0]["expression"])
                    self.assertEqual(prop(component, "bsi:component:effectiveLicense"),
                                     component["licenses"][0]["expression"])
            for component in [*shipped(bom), *(f for c in libraries(bom)
                                                for f in c["components"])]:
                self.assertTrue(prop(component, "bsi:component:filename"))
                self.assertIn("SHA-512", [h["alg"] for h in component["hashes"]])
            graph = {d["ref"]: d["dependsOn"] for d in bom["dependencies"]}
            self.assertEqual(sorted(graph["avxlevel"]),
                             sorted(c["bom-ref"] for c in libraries(bom)))
            self.assertEqual(bom["compositions"], [{"aggregate": "complete",
                                                    "assemblies": ["avxlevel"],
                                                    "dependencies": ["avxlevel"]}])


if __name__ == "__main__":
    test_main.main()
