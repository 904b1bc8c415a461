#!/usr/bin/env python3
"""The Windows release signed the way Windows checks it: scripts/sign-release
Authenticode-signs the exe (a key file or a key on a PKCS#11 token, with an
RFC 3161 time stamp), publishes the signature beside it and the .zip with
the signed exe in it; scripts/verify-release accepts an honest signed
release and refuses each forgery at the check that catches it. All with
throwaway material made here: a root CA, a code-signing certificate, a
time-stamp server on 127.0.0.1, a SoftHSM2 token, an OpenPGP key.

Leaves the honest signed release in --signed-dir, for the PE checks."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import test_main
from authenticode import (OSSLSIGNCODE, TimestampServer, fix_pe_checksum, make_publisher,
                          make_token, sign_file, signing_env, verify_file)
from release_signing import (GnupgHome, copy_release, folder_state, listed_files,
                             write_sums)
from wine_run import run_windows, windows_path

ARGS = test_main.arguments("--source-dir", "--windows-build", "--signed-dir")
SOURCE_DIR = ARGS.source_dir
WINDOWS_BUILD = ARGS.windows_build
SIGN = os.path.join(SOURCE_DIR, "scripts", "sign-release")
VERIFY = os.path.join(SOURCE_DIR, "scripts", "verify-release")
EXE = "avxlevel.exe"
DETACHED = "avxlevel.exe.authenticode.pem"


def zip_name(folder):
    return next(name for name in listed_files(folder) if name.endswith(".zip"))


def zipped_exe(folder):
    name = zip_name(folder)
    with zipfile.ZipFile(os.path.join(folder, name)) as archive:
        return archive.read(f"{name[:-len('.zip')]}/{EXE}")


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


class AuthenticodeSigning(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.gnupg = GnupgHome(cls.work)
        cls.openpgp_key = cls.gnupg.make_key("Release Signer <signer@example.invalid>")
        cls.public_key = cls.gnupg.export(cls.openpgp_key)
        cls.publisher = make_publisher(os.path.join(cls.work, "publisher"), "Test Publisher")
        cls.impostor = make_publisher(os.path.join(cls.work, "impostor"), "Test Publisher")
        cls.timestamps = TimestampServer(cls.publisher.authority).__enter__()
        cls.roots = cls.publisher.authority.certificate

    @classmethod
    def tearDownClass(cls):
        cls.timestamps.__exit__(None, None, None)
        cls.gnupg.close()
        shutil.rmtree(cls.work)

    def sign(self, folder, *options, publisher=None, token=None, check=True, **extra):
        env = self.gnupg.env(AVXLEVEL_SIGNING_KEY=self.openpgp_key,
                             **signing_env(publisher or self.publisher, self.timestamps.url,
                                           token))
        env.update(extra)
        result = subprocess.run([SIGN, *options, folder], env=env, capture_output=True,
                                text=True, check=False, stdin=subprocess.DEVNULL)
        if check:
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result

    def signed_release(self, **kwargs):
        folder = copy_release(WINDOWS_BUILD, self.work)
        self.sign(folder, **kwargs)
        return folder

    def verify(self, folder, roots=None):
        options = ["--authenticode-ca", roots or self.roots] if roots != "" else []
        return subprocess.run([VERIFY, "--key", self.public_key, *options, folder],
                              cwd=SOURCE_DIR, env=self.gnupg.env(), capture_output=True,
                              text=True, check=False)

    def assert_accepted(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(f"OK: Authenticode signature of {EXE} by /CN=Test Publisher, "
                      f"time-stamped, chained to a root in {self.roots}", result.stdout)
        self.assertIn("OK: the rebuild made every file", result.stdout)
        self.assertIn("(the exe by /CN=Test Publisher); the files:", result.stdout)

    def assert_refused_at(self, result, check, *messages):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(f"FAIL: {check}", result.stderr)
        for message in messages:
            self.assertIn(message, result.stderr)

    def republish(self, folder, names=None):
        """SHA256SUMS written again and OpenPGP-signed with the publisher's
        own key: what is left to catch is the Authenticode and the rebuild."""
        write_sums(folder, names)
        self.gnupg.sign_sums(folder, self.openpgp_key)

    def rezip(self, folder, exe):
        """The folder's .zip made again with `exe` in it, by the release's zip step."""
        name = zip_name(folder)
        buildinfo = next(n for n in listed_files(folder) if n.endswith(".buildinfo"))
        packaging = os.path.join(SOURCE_DIR, "packaging")
        subprocess.run(["sh", os.path.join(packaging, "release_env.sh"),
                        os.path.join(folder, buildinfo), os.path.join(self.work, "zip-home"),
                        "sh", os.path.join(packaging, "rezip_with.sh"),
                        os.path.join(folder, name), f"{name[:-len('.zip')]}/{EXE}", exe,
                        os.path.join(folder, name + ".new")], check=True)
        os.replace(os.path.join(folder, name + ".new"), os.path.join(folder, name))

    def remove_signature(self, folder):
        """The folder's exe with its signature taken off, in a file of its own."""
        stripped = os.path.join(tempfile.mkdtemp(dir=self.work), EXE)
        subprocess.run([OSSLSIGNCODE, "remove-signature", "-in", os.path.join(folder, EXE),
                        "-out", stripped], check=True, capture_output=True)
        return stripped

    def test_an_honest_release_signed_with_a_key_file_is_accepted(self):
        folder = self.signed_release()
        unsigned = read_bytes(os.path.join(WINDOWS_BUILD, EXE))
        signed = read_bytes(os.path.join(folder, EXE))
        self.assertNotEqual(signed, unsigned)
        self.assertEqual(sorted(listed_files(folder)),
                         sorted([*listed_files(WINDOWS_BUILD), DETACHED]))
        self.assertEqual(zipped_exe(folder), signed)
        checksummed = bytearray(signed)
        fix_pe_checksum(checksummed)
        self.assertEqual(checksummed, signed, "the signed exe's header checksum is wrong")
        # Taken off again, the signature leaves the exe the sources build.
        self.assertEqual(read_bytes(self.remove_signature(folder)), unsigned)
        self.assert_accepted(self.verify(folder))
        # The signed exe answers as the unsigned one does.
        answers = [run_windows(windows_path(os.path.join(path, EXE)))
                   for path in (WINDOWS_BUILD, folder)]
        self.assertIn(answers[0].returncode, (0, 1, 2))
        self.assertEqual((answers[1].returncode, answers[1].stdout),
                         (answers[0].returncode, answers[0].stdout))
        shutil.rmtree(ARGS.signed_dir, ignore_errors=True)
        shutil.copytree(folder, ARGS.signed_dir)

    def test_an_honest_release_signed_with_a_key_on_a_token_is_accepted(self):
        token = make_token(os.path.join(self.work, "token"), self.publisher.key)
        folder = self.signed_release(token=token)
        self.assert_accepted(self.verify(folder))

    def test_an_exe_signed_by_a_certificate_the_roots_do_not_vouch_for_is_refused(self):
        # The publisher's OpenPGP key vouches for the files all the same.
        not_for_code = make_publisher(os.path.join(self.work, "tls"), "Test Publisher",
                                      authority=self.publisher.authority, profile="tls_server")
        for name, publisher in {"the same name under another root": self.impostor,
                                "the right root, a certificate not for code signing":
                                    not_for_code}.items():
            with self.subTest(name):
                folder = self.signed_release(publisher=publisher)
                self.republish(folder)
                self.assert_refused_at(self.verify(folder), "authenticode",
                                       f"the signature of {EXE} does not verify against the "
                                       "roots")

    def test_a_stripped_signature_is_refused(self):
        folder = self.signed_release()
        stripped = self.remove_signature(folder)
        shutil.copy(stripped, os.path.join(folder, EXE))
        self.rezip(folder, stripped)
        self.republish(folder)
        self.assert_refused_at(self.verify(folder), "authenticode",
                               f"{EXE} carries no Authenticode signature")

    def test_a_release_signed_with_checksums_only_is_refused(self):
        folder = copy_release(WINDOWS_BUILD, self.work)
        self.sign(folder, "--checksums-only")
        self.assertEqual(read_bytes(os.path.join(folder, EXE)),
                         read_bytes(os.path.join(WINDOWS_BUILD, EXE)))
        self.assertNotIn(DETACHED, listed_files(folder))
        self.assert_refused_at(self.verify(folder), "authenticode",
                               f"{EXE} carries no Authenticode signature")

    def test_a_signed_exe_that_the_sources_do_not_build_is_refused(self):
        # One byte of the exe changed before signing; every signature valid.
        folder = copy_release(WINDOWS_BUILD, self.work)
        exe = os.path.join(folder, EXE)
        data = bytearray(read_bytes(exe))
        # A letter of the version resource's InternalName, "avxlevel".
        offset = data.index("avxlevel".encode("utf-16-le"))
        data[offset] ^= 0x20
        fix_pe_checksum(data)
        with open(exe, "wb") as file:
            file.write(data)
        self.rezip(folder, exe)
        write_sums(folder)
        self.sign(folder)
        result = self.verify(folder)
        self.assertIn("OK: Authenticode signature", result.stdout)
        self.assert_refused_at(result, "rebuild",
                               f"{DETACHED} does not sign the {EXE} that the sources build")

    def test_a_detached_signature_of_another_signing_is_refused(self):
        # Two signings of the same exe differ in their time stamps.
        first, second = self.signed_release(), self.signed_release()
        self.assertNotEqual(read_bytes(os.path.join(first, DETACHED)),
                            read_bytes(os.path.join(second, DETACHED)))
        cases = {
            "the detached signature": (DETACHED, f"{DETACHED} is not the signature that "
                                       f"{EXE} carries"),
            "the zip": (zip_name(first), f"does not carry the {EXE} published beside it"),
        }
        for name, (swapped, message) in cases.items():
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=self.work)
                for listed in listed_files(first):
                    shutil.copy(os.path.join(second if listed == swapped else first, listed),
                                folder)
                self.republish(folder, listed_files(first))
                self.assert_refused_at(self.verify(folder), "authenticode", message)

    def test_a_signature_without_a_time_stamp_is_refused(self):
        folder = copy_release(WINDOWS_BUILD, self.work)
        exe = os.path.join(folder, EXE)
        signed = os.path.join(tempfile.mkdtemp(dir=self.work), EXE)
        sign_file(self.publisher, exe, signed)
        subprocess.run([OSSLSIGNCODE, "extract-signature", "-pem", "-in", signed,
                        "-out", os.path.join(folder, DETACHED)], check=True, capture_output=True)
        shutil.copy(signed, exe)
        self.rezip(folder, signed)
        self.republish(folder, [*listed_files(folder), DETACHED])
        self.assert_refused_at(self.verify(folder), "authenticode", "has no time stamp")

    def test_a_windows_release_needs_the_roots_named(self):
        self.assert_refused_at(self.verify(self.signed_release(), roots=""), "authenticode",
                               "give --authenticode-ca FILE")

    def test_signing_refuses_and_leaves_the_folder_as_it_was(self):
        def closed_port():
            return {"AVXLEVEL_TIMESTAMP_URL": "http://127.0.0.1:9/"}

        def token_without_pin():
            token = make_token(os.path.join(tempfile.mkdtemp(dir=self.work), "token"),
                               self.publisher.key)
            env = signing_env(self.publisher, self.timestamps.url, token)
            env["AVXLEVEL_AUTHENTICODE_PASSWORD_FILE"] = ""
            return env

        def wrong_checksum(folder):
            # Signing would set it right: more than a signature added.
            exe = os.path.join(folder, EXE)
            data = bytearray(read_bytes(exe))
            field = int.from_bytes(data[0x3C:0x40], "little") + 0x58
            data[field] ^= 1
            with open(exe, "wb") as file:
                file.write(data)
            self.rezip(folder, exe)
            write_sums(folder)

        def unchanged(_folder):
            pass

        def encrypted_key_without_passphrase():
            return {"AVXLEVEL_AUTHENTICODE_KEY": self.encrypted_key()[0]}

        cases = {
            "no Authenticode material": (
                unchanged,
                lambda: {"AVXLEVEL_AUTHENTICODE_CERTS": "", "AVXLEVEL_AUTHENTICODE_KEY": "",
                         "AVXLEVEL_TIMESTAMP_URL": ""},
                ["not set: AVXLEVEL_AUTHENTICODE_CERTS AVXLEVEL_AUTHENTICODE_KEY "
                 "AVXLEVEL_TIMESTAMP_URL", "--checksums-only"]),
            "a time-stamp server that does not answer": (
                unchanged, closed_port, ["osslsigncode could not sign"]),
            "a token key without a PIN, and no terminal": (
                unchanged, token_without_pin, ["AVXLEVEL_AUTHENTICODE_PASSWORD_FILE"]),
            "a token key without its module": (
                unchanged, lambda: {"AVXLEVEL_AUTHENTICODE_KEY": "pkcs11:token=avxlevel-test"},
                ["AVXLEVEL_PKCS11_MODULE"]),
            "an encrypted key without its passphrase, and no terminal": (
                unchanged, encrypted_key_without_passphrase,
                ["AVXLEVEL_AUTHENTICODE_PASSWORD_FILE"]),
            "an exe with a wrong header checksum": (
                wrong_checksum, dict, ["not the release's exe with a signature added"]),
        }
        for name, (change, env, messages) in cases.items():
            with self.subTest(name):
                folder = copy_release(WINDOWS_BUILD, self.work)
                change(folder)
                before = folder_state(folder)
                result = self.sign(folder, check=False, **env())
                self.assertNotEqual(result.returncode, 0, result.stdout)
                for message in messages:
                    self.assertIn(message, result.stderr)
                self.assertEqual(folder_state(folder), before)

    def encrypted_key(self):
        """The publisher's key under a passphrase, and a file holding it."""
        folder = tempfile.mkdtemp(dir=self.work)
        passphrase = os.path.join(folder, "passphrase")
        with open(passphrase, "w", encoding="ascii") as file:
            file.write("correct horse battery staple\n")
        key = os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in",
                        self.publisher.key, "-out", key, "-passout", f"file:{passphrase}"],
                       check=True, capture_output=True)
        return key, passphrase

    def test_an_encrypted_key_is_opened_with_the_passphrase_file(self):
        key, passphrase = self.encrypted_key()
        folder = self.signed_release(AVXLEVEL_AUTHENTICODE_KEY=key,
                                     AVXLEVEL_AUTHENTICODE_PASSWORD_FILE=passphrase)
        checked = verify_file(self.publisher.authority, os.path.join(folder, EXE))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_a_signed_release_is_not_signed_again(self):
        folder = self.signed_release()
        before = folder_state(folder)
        result = self.sign(folder, check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Authenticode-signed already", result.stderr)
        self.assertEqual(folder_state(folder), before)


if __name__ == "__main__":
    test_main.main()
