#!/usr/bin/env python3
"""scripts/sign-release and scripts/verify-release on the Linux release
files of the test run (the Windows release, Authenticode-signed as well, is
authenticode_test.py's), with throwaway keys made in a GnuPG home of the
test's own: an honest release is accepted, also when its build record
names other versions of the packages than this machine has; a changed file,
a changed file with SHA256SUMS fixed up, a signature by another key, a
record of uncommitted sources, a bill of materials that does not describe
the files and a correctly signed release that the sources do not rebuild
are each refused, at the check that catches it. And sign-release signs
nothing that is not true."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import test_main
from release_signing import (GPG, GnupgHome, copy_release, edit, listed_files, record,
                             write_sums)

ARGS = test_main.arguments("--source-dir", "--linux-build")
LINUX_BUILD = ARGS.linux_build
SOURCE_DIR = ARGS.source_dir
SIGN = os.path.join(SOURCE_DIR, "scripts", "sign-release")


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def flip_last_byte(path):
    with open(path, "r+b") as file:
        file.seek(-1, os.SEEK_END)
        last = file.read(1)
        file.seek(-1, os.SEEK_END)
        file.write(bytes([last[0] ^ 1]))


def sbom_name(folder):
    return next(name for name in listed_files(folder) if name.endswith(".cdx.json"))


def append_byte(path):
    with open(path, "ab") as file:
        file.write(b"\0")


class SignAndVerify(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.gnupg = GnupgHome(cls.work)
        # The publisher's key signs with a subkey, as keys kept offline do.
        cls.signer = cls.make_key("Release Signer <signer@example.invalid>", subkey=True)
        cls.stranger = cls.make_key("Someone Else <else@example.invalid>")
        cls.public_key = cls.export(cls.signer)
        # All keys are in the user's own GnuPG home: the check must not use it.

    @classmethod
    def tearDownClass(cls):
        cls.gnupg.close()
        shutil.rmtree(cls.work)

    @classmethod
    def make_key(cls, *args, **kwargs):
        return cls.gnupg.make_key(*args, **kwargs)

    @classmethod
    def export(cls, *fingerprints):
        return cls.gnupg.export(*fingerprints)

    @classmethod
    def gpg_env(cls, **extra):
        return cls.gnupg.env(**extra)

    def release(self, build, signer=None, clock=()):
        """A copy of a workflow's release files, as published, signed."""
        folder = copy_release(build, self.work)
        self.sign(folder, signer or self.signer, clock=clock)
        return folder

    def sign(self, folder, key, check=True, clock=()):
        return subprocess.run([*clock, SIGN, folder], env=self.gpg_env(AVXLEVEL_SIGNING_KEY=key),
                              check=check, capture_output=True, text=True)

    def verify(self, folder, key=None, checkout=SOURCE_DIR, **env):
        return subprocess.run([os.path.join(checkout, "scripts", "verify-release"), "--key",
                               key or self.public_key, folder], cwd=checkout,
                              env=self.gpg_env(**env), capture_output=True, text=True,
                              check=False)

    def assert_refused_at(self, result, check, *names):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(f"FAIL: {check}", result.stderr)
        for name in names:
            self.assertIn(name, result.stderr)

    def test_an_honest_release_is_accepted(self):
        # From a checkout with an uncommitted change, in a shell whose
        # compiler settings a release build would refuse, with a file beside
        # the release that is no part of it.
        checkout = os.path.join(tempfile.mkdtemp(dir=self.work), "checkout")
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "clone-source"), SOURCE_DIR, "HEAD",
                        checkout], check=True)
        with open(os.path.join(checkout, "README.md"), "a", encoding="utf-8") as readme:
            readme.write("\nAn uncommitted line.\n")
        folder = self.release(LINUX_BUILD)
        with open(os.path.join(folder, "install.sh"), "w", encoding="ascii") as extra:
            extra.write("#!/bin/sh\n")
        result = self.verify(folder, checkout=checkout, CXXFLAGS="-march=native", CC="clang")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("OK: the rebuild made every file", result.stdout)
        self.assertIn("every toolchain package in the build record is at its recorded version",
                      result.stdout)
        self.assertIn("your checkout has uncommitted changes; the rebuild uses commit",
                      result.stdout)
        self.assertIn("in a clean environment", result.stdout)
        self.assertIn("not verified: install.sh: SHA256SUMS does not name it", result.stderr)
        subkey = self.signing_subkey(self.signer)
        self.assertIn(f"OK: signature of SHA256SUMS by {self.signer}, the key in "
                      f"{self.public_key} (its subkey {subkey})", result.stdout)
        commit = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "HEAD"],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertRegex(result.stdout, rf"verified: avxlevel \S+ for linux-x86_64, commit "
                         rf"{commit}, dated \d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d UTC, workflow "
                         rf"release-linux, signed by {self.signer}; the files:\n")
        listed = result.stdout.split("the files:\n", 1)[1].split()
        self.assertEqual(listed, listed_files(folder))

    def signing_subkey(self, fingerprint):
        listing = subprocess.run([GPG, "--batch", "--with-colons", "--list-keys", fingerprint],
                                 env=self.gpg_env(), check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        return [line.split(":")[9] for line in listing if line.startswith("fpr:")][1]

    def test_an_honest_release_recorded_with_other_package_versions_is_accepted(self):
        # As after a Debian update that does not change the files.
        folder = self.release(LINUX_BUILD)
        version = subprocess.run(["dpkg-query", "--show", "--showformat=${Version}", "libc6"],
                                 capture_output=True, text=True, check=True).stdout
        edit(record(folder), f" libc6 (= {version})", " libc6 (= 2.36-9+deb12u1)")
        write_sums(folder)
        self.sign(folder, self.signer)
        result = self.verify(folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("OK: the rebuild made every file", result.stdout)
        self.assertIn("these packages differ from the build record, and the files matched "
                      "anyway", result.stdout)
        self.assertIn(f"libc6: {version} here, 2.36-9+deb12u1 in the build record",
                      result.stdout)

    def test_a_record_of_uncommitted_sources_is_refused_before_a_rebuild(self):
        folder = self.release(LINUX_BUILD)
        edit(record(folder), "\nSource-Date-Epoch", "-dirty\nSource-Date-Epoch")
        write_sums(folder)
        # sign-release would refuse it (below); signed here by hand.
        self.gnupg.sign_sums(folder, self.signer)
        result = self.verify(folder)
        self.assert_refused_at(result, "rebuild", "built from uncommitted changes",
                               "not reproducible from any commit")
        self.assertNotIn("rebuilding", result.stdout)

    def test_a_changed_file_fails_its_checksum(self):
        folder = self.release(LINUX_BUILD)
        with open(os.path.join(folder, "avxlevel"), "ab") as binary:
            binary.write(b"\0")
        self.assert_refused_at(self.verify(folder), "checksums", "avxlevel: FAILED")

    def test_a_changed_file_with_its_checksum_fixed_up_fails_the_signature(self):
        folder = self.release(LINUX_BUILD)
        with open(os.path.join(folder, "avxlevel"), "ab") as binary:
            binary.write(b"\0")
        write_sums(folder)
        self.assert_refused_at(self.verify(folder), "signature")

    def test_a_signature_by_another_key_fails(self):
        self.assert_refused_at(self.verify(self.release(LINUX_BUILD, self.stranger)),
                               "signature", "made by another key")

    def test_only_one_usable_key_is_trusted(self):
        revoked = self.make_key("Revoked <revoked@example.invalid>")
        revoked_release = self.release(LINUX_BUILD, revoked)
        certificate = os.path.join(self.gnupg.home, "openpgp-revocs.d", f"{revoked}.rev")
        with open(certificate, encoding="ascii") as text:
            # gpg writes it with a colon before the armour, against use by mistake.
            armoured = text.read().replace(":-----BEGIN", "-----BEGIN")
        subprocess.run([GPG, "--batch", "--import"], input=armoured, text=True,
                       env=self.gpg_env(), check=True, capture_output=True)
        # Made three days ago, to last one day, and used then.
        three_days_ago = ["faketime", "-f", "-3d"]
        expired = self.make_key("Expired <expired@example.invalid>", expire="1d",
                                clock=three_days_ago)
        expired_release = self.release(LINUX_BUILD, expired, clock=three_days_ago)
        own_release = self.release(LINUX_BUILD)
        cases = {
            "a key file with two keys, one of them the signer's": (
                own_release, self.export(self.signer, self.stranger), "key",
                "holds 2 public keys; it must hold exactly the publisher's one"),
            "a key file with no key": (own_release, self.empty_file(), "key", "cannot read"),
            "a revoked key": (revoked_release, self.export(revoked), "key",
                              "has been revoked by its owner"),
            "an expired key": (expired_release, self.export(expired), "key", "has expired"),
        }
        for name, (folder, key, check, message) in cases.items():
            with self.subTest(name):
                self.assert_refused_at(self.verify(folder, key), check, message)

    def empty_file(self):
        path = os.path.join(tempfile.mkdtemp(dir=self.work), "empty.asc")
        open(path, "w", encoding="ascii").close()
        return path

    def test_a_name_that_is_no_plain_file_is_refused_before_anything_is_read(self):
        outside = os.path.join(self.work, "outside-file")
        with open(outside, "w", encoding="ascii") as file:
            file.write("not part of any release\n")
        digest = hashlib.sha256(b"not part of any release\n").hexdigest()
        names = {"a file in the folder above": "../outside-file",
                 "an absolute path": outside,
                 "a name in a sub-folder": "sub/avxlevel",
                 "a name that reads as an option": "-rf",
                 "a control character": "avx\x1blevel",
                 "the folder itself": "..",
                 "the signature": "SHA256SUMS.asc"}
        for name, listed in names.items():
            with self.subTest(name):
                folder = self.release(LINUX_BUILD)
                with open(os.path.join(folder, "SHA256SUMS"), "a", encoding="utf-8") as sums:
                    sums.write(f"{digest}  {listed}\n")
                self.gnupg.sign_sums(folder, self.signer)
                result = self.verify(folder)
                self.assert_refused_at(result, "names", "is not a plain file")
                self.assertNotIn("OK:", result.stdout)

    def test_a_commit_this_checkout_does_not_hold_is_named(self):
        folder = self.release(LINUX_BUILD)
        commit = re.search(r"^Source-Commit: (\S+)$", read(record(folder)), re.MULTILINE).group(1)
        edit(record(folder), f"Source-Commit: {commit}", "Source-Commit: " + "0" * 40)
        write_sums(folder)
        self.sign(folder, self.signer)
        result = self.verify(folder)
        self.assert_refused_at(result, "rebuild", "0" * 40, "does not hold: fetch it")
        self.assertNotIn("rebuilding", result.stdout)

    def test_a_bill_of_materials_that_does_not_describe_the_files_fails(self):
        def stale(folder):
            flip_last_byte(os.path.join(folder, "avxlevel"))

        def without_a_package(folder):
            path = os.path.join(folder, sbom_name(folder))
            with open(path, encoding="utf-8") as file:
                bom = json.load(file)
            bom["components"] = [component for component in bom["components"]
                                 if not component["name"].endswith(".deb")]
            with open(path, "w", encoding="utf-8") as file:
                json.dump(bom, file)

        cases = {"hashes of other bytes": (stale, "does not describe the files"),
                 "a package left out": (without_a_package, "does not name avxlevel_")}
        for name, (change, message) in cases.items():
            with self.subTest(name):
                folder = self.release(LINUX_BUILD)
                change(folder)
                write_sums(folder)
                self.sign(folder, self.signer)
                result = self.verify(folder)
                self.assert_refused_at(result, "sbom", message)
                self.assertNotIn("rebuilding", result.stdout)

    def test_a_signed_release_that_the_sources_do_not_rebuild_fails(self):
        # Changed, and its bill of materials changed to match.
        folder = self.release(LINUX_BUILD)
        flip_last_byte(os.path.join(folder, "avxlevel"))
        subprocess.run(["python3", os.path.join(SOURCE_DIR, "packaging", "sbom.py"), "update",
                        os.path.join(folder, sbom_name(folder)),
                        os.path.join(folder, "avxlevel")], check=True)
        write_sums(folder)
        self.sign(folder, self.signer)
        result = self.verify(folder)
        self.assertIn("OK: signature", result.stdout)
        self.assertIn("OK: every file named in SHA256SUMS", result.stdout)
        self.assert_refused_at(result, "rebuild", "differ from what the sources build here",
                               " avxlevel")
        self.assertIn("every toolchain package in the build record is at its recorded version",
                      result.stderr)

    def test_signing_refuses_what_is_not_true(self):
        cases = {
            "a file that SHA256SUMS does not match": (
                lambda folder: append_byte(os.path.join(folder, "avxlevel")),
                "do not match its SHA256SUMS"),
            "a record of uncommitted sources": (
                lambda folder: (edit(record(folder), "\nSource-Date-Epoch",
                                     "-dirty\nSource-Date-Epoch"),
                                write_sums(folder)),
                "built from uncommitted changes"),
            "a record without a commit": (
                lambda folder: (edit(record(folder), "\nSource-Commit: ",
                                     "\nSource-Commit: unknown\nOld-Commit: "),
                                write_sums(folder)),
                "names no commit"),
        }
        for name, (change, message) in cases.items():
            with self.subTest(name):
                folder = copy_release(LINUX_BUILD, self.work)
                change(folder)
                result = self.sign(folder, self.signer, check=False)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "SHA256SUMS.asc")))

    def test_signing_needs_the_key_named(self):
        folder = self.release(LINUX_BUILD)
        env = self.gpg_env()
        env.pop("AVXLEVEL_SIGNING_KEY", None)
        result = subprocess.run([SIGN, folder], env=env, capture_output=True, text=True,
                                check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("AVXLEVEL_SIGNING_KEY", result.stderr)

    def test_the_signature_stays_outside_sha256sums(self):
        folder = self.release(LINUX_BUILD)
        self.assertTrue(os.path.exists(os.path.join(folder, "SHA256SUMS.asc")))
        self.assertNotIn("SHA256SUMS.asc", listed_files(folder))
        with open(os.path.join(folder, "SHA256SUMS.asc"), encoding="ascii") as signature:
            self.assertTrue(signature.read().startswith("-----BEGIN PGP SIGNATURE-----"))


if __name__ == "__main__":
    test_main.main()
