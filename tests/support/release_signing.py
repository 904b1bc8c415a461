"""Release folders as the signing and verifying tests handle them: copies
of a workflow's release files, their SHA256SUMS written again after a
change, and a GnuPG home of the test's own with throwaway keys."""
import hashlib
import os
import shutil
import subprocess
import tempfile

from tool_check import missing

GPG = shutil.which("gpg") or missing("gpg (Debian's gnupg)")


def listed_files(folder):
    with open(os.path.join(folder, "SHA256SUMS"), encoding="ascii") as sums:
        return [line.split("  ", 1)[1].rstrip("\n") for line in sums]


def record(folder):
    """The build record (.buildinfo) of a release folder."""
    return os.path.join(folder, next(name for name in listed_files(folder)
                                     if name.endswith(".buildinfo")))


def edit(path, old, new):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if old not in text:
        raise AssertionError(f"{old!r} not in {path}")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text.replace(old, new, 1))


def write_sums(folder, names=None):
    """SHA256SUMS again, for `names` (by default the files it names now)."""
    lines = []
    for name in sorted(names or listed_files(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            lines.append(f"{hashlib.sha256(file.read()).hexdigest()}  {name}\n")
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="ascii") as sums:
        sums.writelines(lines)


def copy_release(build, parent):
    """A folder in `parent` holding a copy of the release files of `build`,
    as the workflow left them (not signed)."""
    folder = tempfile.mkdtemp(dir=parent)
    for name in [*listed_files(build), "SHA256SUMS"]:
        shutil.copy(os.path.join(build, name), folder)
    return folder


def folder_state(folder):
    """Every file in `folder` and its bytes: to show that nothing changed."""
    state = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            state[name] = file.read()
    return state


class GnupgHome:
    """A GnuPG home of the test's own, in `folder`."""

    def __init__(self, folder):
        self.home = os.path.join(folder, "gnupg")
        self.folder = folder
        os.mkdir(self.home, 0o700)

    def env(self, **extra):
        return dict(os.environ, GNUPGHOME=self.home, **extra)

    def close(self):
        subprocess.run(["gpgconf", "--kill", "all"], env=self.env(), check=False)

    def make_key(self, user_id, subkey=False, expire="never", clock=()):
        """A key without a passphrase that signs, itself or with a subkey;
        its fingerprint. `clock` runs gpg under faketime."""
        gpg = [*clock, GPG, "--batch", "--passphrase", ""]
        subprocess.run([*gpg, "--quick-generate-key", user_id, "ed25519",
                        "cert" if subkey else "sign", expire], env=self.env(), check=True,
                       capture_output=True)
        listing = subprocess.run([GPG, "--batch", "--with-colons", "--list-secret-keys", user_id],
                                 env=self.env(), check=True, capture_output=True,
                                 text=True).stdout
        fingerprint = next(line.split(":")[9] for line in listing.splitlines()
                           if line.startswith("fpr:"))
        if subkey:
            subprocess.run([*gpg, "--quick-add-key", fingerprint, "ed25519", "sign", expire],
                           env=self.env(), check=True, capture_output=True)
        return fingerprint

    def export(self, *fingerprints):
        path = os.path.join(tempfile.mkdtemp(dir=self.folder), "key.asc")
        subprocess.run([GPG, "--batch", "--armor", "--output", path, "--export", *fingerprints],
                       env=self.env(), check=True)
        return path

    def sign_sums(self, folder, key):
        """SHA256SUMS.asc made by hand, as a forger holding `key` would."""
        subprocess.run([GPG, "--batch", "--yes", "--armor", "--local-user", key,
                        "--output", os.path.join(folder, "SHA256SUMS.asc"), "--detach-sign",
                        os.path.join(folder, "SHA256SUMS")], env=self.env(), check=True,
                       capture_output=True)
