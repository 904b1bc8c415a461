#!/usr/bin/env python3
"""The Windows exe as a PE file: what Windows reads before it runs a line of
the tool, and what Explorer and installers read from its version resource."""
import re
import unittest
import xml.etree.ElementTree as ElementTree

import test_main
from tool_check import missing

try:
    import pefile
except ImportError:
    missing("the Python module pefile (Debian's python3-pefile)")

ARGS = test_main.arguments("--exe", "--version", "--description", "--license-file")
LICENSE_FILE = ARGS.license_file
DESCRIPTION = ARGS.description
VERSION = ARGS.version
EXE = ARGS.exe

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS_MAGIC = 0x20B
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
RT_MANIFEST = 24
RT_VERSION = 16
VFT_APP = 1
US_ENGLISH_UNICODE = b"040904B0"
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1

# DLLs that every Windows has in System32 (advapi32.dll gives the stack
# protector its random canary). msvcrt.dll is the system's own C
# runtime, which MinGW-w64 links against; the MinGW runtime DLLs
# (libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll) are not there.
SYSTEM_DLL = re.compile(r"^(kernel32|advapi32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$")


def local_name(tag):
    return tag.rsplit("}", 1)[-1]


class PeFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_pe32_plus_for_x86_64_console(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_AMD64)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, PE32_PLUS_MAGIC)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI)

    def test_aslr_and_dep(self):
        characteristics = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for flag, name in ((DYNAMIC_BASE, "dynamic base"),
                           (HIGH_ENTROPY_VA, "high-entropy VA"),
                           (NX_COMPAT, "NX compatible")):
            self.assertTrue(characteristics & flag, name)
        # ASLR can only move an image that kept its relocations.
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & IMAGE_FILE_RELOCS_STRIPPED)

    def test_a_header_checksum_is_right(self):
        # Windows checks it only for drivers, and LLD leaves it 0; where
        # there is one (MinGW's ld writes it, signing keeps it right), a
        # wrong one is what a changed file looks like to tools that check it.
        checksum = self.pe.OPTIONAL_HEADER.CheckSum
        if checksum:
            self.assertEqual(checksum, self.pe.generate_checksum())

    def test_imports_only_system_dlls(self):
        dlls = [entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT]
        self.assertTrue(dlls)
        for dll in dlls:
            self.assertRegex(dll, SYSTEM_DLL)

    def test_wide_character_entry(self):
        # A wmain program has the runtime prepare wide arguments: msvcrt's
        # __wgetmainargs, or the Universal C runtime's _configure_wide_argv.
        # A narrow main would use the narrow forms.
        imported = {imp.name.decode() for entry in self.pe.DIRECTORY_ENTRY_IMPORT
                    for imp in entry.imports if imp.name}
        self.assertTrue(imported & {"__wgetmainargs", "_configure_wide_argv"}, imported)
        self.assertFalse(imported & {"__getmainargs", "_configure_narrow_argv"}, imported)

    def manifests(self):
        found = []
        for resource_type in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if resource_type.id != RT_MANIFEST:
                continue
            for resource in resource_type.directory.entries:
                for language in resource.directory.entries:
                    data = language.data.struct
                    found.append((resource.id,
                                  self.pe.get_data(data.OffsetToData, data.Size)))
        return found

    def test_manifest_requests_as_invoker_without_ui_access(self):
        manifests = self.manifests()
        self.assertEqual([resource_id for resource_id, _ in manifests],
                         [CREATEPROCESS_MANIFEST_RESOURCE_ID], "exactly one manifest, id 1")
        self.assertEqual(manifest_problems(manifests[0][1]), [])

    def test_the_manifest_check_refuses_what_windows_refuses(self):
        # What LLD 14 writes when it merges a manifest with its own default:
        # Wine runs such an exe, Windows refuses it with a side-by-side error.
        self.assertIn('attribute "{urn:schemas-microsoft-com:asm.v1}level" of '
                      "requestedExecutionLevel is qualified by a namespace",
                      manifest_problems(LLD_MERGED_MANIFEST))


# An application manifest as Windows' side-by-side loader reads it: the
# root in the assembly namespace, the execution level under trustInfo in its
# own namespace, attributes unqualified.
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
TRUST_INFO_PATH = ["trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"]

LLD_MERGED_MANIFEST = b"""\
<?xml version="1.0" encoding="UTF-8"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <ms_asmv1:trustInfo xmlns="urn:schemas-microsoft-com:asm.v3" xmlns:ms_asmv1="urn:schemas-microsoft-com:asm.v1">
    <ms_asmv1:security>
      <ms_asmv1:requestedPrivileges>
        <ms_asmv1:requestedExecutionLevel ms_asmv1:level="asInvoker" ms_asmv1:uiAccess="false"/>
      </ms_asmv1:requestedPrivileges>
    </ms_asmv1:security>
  </ms_asmv1:trustInfo>
</assembly>
"""


def manifest_problems(data):
    """What keeps Windows from taking `data` as an asInvoker manifest without
    UI access: an empty list when nothing does."""
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        return [f"not well-formed: {error}"]
    problems = []
    if root.tag != ASM_V1 + "assembly" or root.attrib != {"manifestVersion": "1.0"}:
        problems.append(f"root {root.tag} {root.attrib} is not asm.v1 assembly, manifestVersion 1.0")
    for element in root.iter():
        for name in element.attrib:
            if name.startswith("{"):
                problems.append(f'attribute "{name}" of {local_name(element.tag)} '
                                "is qualified by a namespace")
    element, path = root, []
    for step in TRUST_INFO_PATH:
        children = [child for child in element if local_name(child.tag) == step]
        if len(children) != 1:
            problems.append(f"not exactly one {step} under {'/'.join(path) or 'assembly'}")
            return problems
        element = children[0]
        path.append(step)
        if element.tag != ASM_V3 + step:
            problems.append(f"{step} is {element.tag}, not in the asm.v3 namespace")
    level = {local_name(name): value for name, value in element.attrib.items()}
    if level != {"level": "asInvoker", "uiAccess": "false"}:
        problems.append(f"requestedExecutionLevel is {level}")
    return problems


class VersionResource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        with open(LICENSE_FILE, encoding="utf-8") as licence:
            cls.copyright = next(line.strip() for line in licence if line.startswith("Copyright "))

    def test_exactly_one_version_resource(self):
        versions = [entry for entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries
                    if entry.id == RT_VERSION]
        self.assertEqual(len(versions), 1)
        self.assertEqual(len(versions[0].directory.entries), 1)

    def test_fixed_file_info_carries_the_project_version(self):
        major, minor, patch = (int(part) for part in VERSION.split("."))
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        for label, most, least in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                                   ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
            with self.subTest(label):
                self.assertEqual((most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF),
                                 (major, minor, patch, 0))
        self.assertEqual(fixed.FileType, VFT_APP)
        self.assertEqual(fixed.FileFlags, 0, "neither debug nor pre-release")

    def test_one_us_english_unicode_string_table_with_every_field(self):
        tables = [(table.LangID, table.entries) for info in self.pe.FileInfo[0]
                  if info.Key == b"StringFileInfo" for table in info.StringTable]
        self.assertEqual([language for language, _ in tables], [US_ENGLISH_UNICODE])
        expected = {
            "FileDescription": DESCRIPTION,
            "FileVersion": VERSION,
            "InternalName": "avxlevel",
            "LegalCopyright": self.copyright,
            "OriginalFilename": "avxlevel.exe",
            "ProductName": "avxlevel",
            "ProductVersion": VERSION,
        }
        entries = {key.decode(): value.decode() for key, value in tables[0][1].items()}
        self.assertEqual(entries, expected)
        translations = [var.entry for info in self.pe.FileInfo[0]
                        if info.Key == b"VarFileInfo" for var in info.Var]
        self.assertEqual(translations, [{b"Translation": "0x0409 0x04b0"}])


if __name__ == "__main__":
    test_main.main()
