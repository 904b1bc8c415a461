"""Throwaway Authenticode material that a test makes for itself with
openssl, in a folder of its own: a root CA, a code-signing certificate
under it, a time-stamp server answering RFC 3161 requests on 127.0.0.1
(`openssl ts -reply` behind a small HTTP handler, with a time-stamping
certificate under the same root), and a SoftHSM2 token holding a
code-signing key, reached through OpenSSL's pkcs11 engine."""
import http.server
import os
import shutil
import subprocess
import threading
from dataclasses import dataclass

from tool_check import missing

OPENSSL = shutil.which("openssl") or missing("openssl")
OSSLSIGNCODE = shutil.which("osslsigncode") or missing("osslsigncode")

EXTENSIONS = """\
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tls_server]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[time_stamping]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

TSA_CONFIG = """\
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {serial}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""

# OpenSSL's pkcs11 engine, which osslsigncode loads by its id.
PKCS11_ENGINE = "/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so"
SOFTHSM_MODULES = ("/usr/lib/softhsm/libsofthsm2.so",
                   "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so")


def openssl(*args):
    subprocess.run([OPENSSL, *args], check=True, capture_output=True)


@dataclass
class Authority:
    """A root CA: its certificate (the file a verifier trusts) and key."""
    folder: str
    certificate: str
    key: str

    def issue(self, name, profile, folder=None):
        """A new key and a certificate for `name` under this root, with the
        extensions of `profile` (code_signing, tls_server or time_stamping),
        written into `folder` (by default the root's)."""
        base = os.path.join(folder or self.folder, profile)
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{base}.key",
                "-out", f"{base}.csr", "-subj", f"/CN={name}")
        openssl("x509", "-req", "-in", f"{base}.csr", "-CA", self.certificate,
                "-CAkey", self.key, "-CAcreateserial", "-days", "30",
                "-extfile", os.path.join(self.folder, "extensions.cnf"), "-extensions", profile,
                "-out", f"{base}.crt")
        return f"{base}.crt", f"{base}.key"


def make_authority(folder, name):
    os.makedirs(folder)
    with open(os.path.join(folder, "extensions.cnf"), "w", encoding="ascii") as file:
        file.write("[req]\ndistinguished_name = dn\n[dn]\n" + EXTENSIONS)
    certificate, key = os.path.join(folder, "root.crt"), os.path.join(folder, "root.key")
    openssl("req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
            "-out", certificate, "-subj", f"/CN={name}", "-days", "30",
            "-config", os.path.join(folder, "extensions.cnf"), "-extensions", "root")
    return Authority(folder, certificate, key)


@dataclass
class Publisher:
    """What a publisher signs with: the certificates file (code-signing
    certificate first, then the root) and the key file."""
    authority: Authority
    certificates: str
    key: str


def make_publisher(folder, name, authority=None, profile="code_signing"):
    """A publisher under a root of its own, or under `authority` with a
    certificate of `profile`."""
    if authority is None:
        authority = make_authority(folder, f"{name} Root CA")
    else:
        os.makedirs(folder)
    certificate, key = authority.issue(name, profile, folder)
    chain = os.path.join(folder, "chain.pem")
    with open(chain, "w", encoding="ascii") as out:
        for path in (certificate, authority.certificate):
            with open(path, encoding="ascii") as part:
                out.write(part.read())
    return Publisher(authority, chain, key)


class TimestampServer:
    """An RFC 3161 time-stamp server on 127.0.0.1, its certificate under
    `authority`; `url` is where it answers. Use it in a with block."""

    def __init__(self, authority):
        self.folder = os.path.join(authority.folder, "tsa")
        os.makedirs(self.folder)
        certificate, key = authority.issue("Test Time Stamps", "time_stamping")
        config = os.path.join(self.folder, "tsa.cnf")
        with open(config, "w", encoding="ascii") as file:
            file.write(TSA_CONFIG.format(serial=os.path.join(self.folder, "serial")))
        with open(os.path.join(self.folder, "serial"), "w", encoding="ascii") as file:
            file.write("01\n")
        reply = [OPENSSL, "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                 "-signer", certificate, "-inkey", key, "-chain", authority.certificate,
                 "-out", "/dev/stdout"]

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):  # noqa: N802 (the name http.server calls)
                request = self.rfile.read(int(self.headers["Content-Length"]))
                answer = subprocess.run(reply, input=request, capture_output=True, check=False)
                self.send_response(200 if answer.returncode == 0 else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(answer.stdout)))
                self.end_headers()
                self.wfile.write(answer.stdout)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


@dataclass
class Token:
    """A SoftHSM2 token holding a key: `uri` names the key, `module` is the
    PKCS#11 module, `pin_file` holds the user PIN, `env` points SoftHSM2 at
    the token's own folder."""
    uri: str
    module: str
    pin_file: str
    env: dict


def make_token(folder, key):
    module = next((path for path in SOFTHSM_MODULES if os.path.exists(path)), None)
    if module is None:
        missing("SoftHSM2's PKCS#11 module (Debian's softhsm2)")
    softhsm2_util = shutil.which("softhsm2-util") or missing("softhsm2-util (Debian's softhsm2)")
    if not os.path.exists(PKCS11_ENGINE):
        missing("OpenSSL's pkcs11 engine (Debian's libengine-pkcs11-openssl)")
    os.makedirs(os.path.join(folder, "tokens"))
    config = os.path.join(folder, "softhsm2.conf")
    with open(config, "w", encoding="ascii") as file:
        file.write(f"directories.tokendir = {folder}/tokens\nobjectstore.backend = file\n"
                   "log.level = ERROR\n")
    env = {"SOFTHSM2_CONF": config}
    pin = "31415926"
    with open(os.path.join(folder, "pin"), "w", encoding="ascii") as file:
        file.write(pin + "\n")
    pkcs8 = os.path.join(folder, "key.p8")
    openssl("pkcs8", "-topk8", "-nocrypt", "-in", key, "-out", pkcs8)
    for command in (["--init-token", "--free", "--label", "avxlevel-test", "--so-pin", "27182818",
                     "--pin", pin],
                    ["--import", pkcs8, "--token", "avxlevel-test", "--label", "code-signing",
                     "--id", "01", "--pin", pin]):
        subprocess.run([softhsm2_util, *command], env=dict(os.environ, **env), check=True,
                       capture_output=True)
    os.remove(pkcs8)
    return Token("pkcs11:token=avxlevel-test;object=code-signing;type=private", module,
                 os.path.join(folder, "pin"), env)


def signing_env(publisher, timestamp_url, token=None):
    """sign-release's environment for Authenticode signing with the
    publisher's key file, or with the key on `token`."""
    env = {"AVXLEVEL_AUTHENTICODE_CERTS": publisher.certificates,
           "AVXLEVEL_AUTHENTICODE_KEY": publisher.key,
           "AVXLEVEL_TIMESTAMP_URL": timestamp_url,
           "AVXLEVEL_PROJECT_URL": "https://avxlevel.example/"}
    if token:
        env.update(token.env, AVXLEVEL_AUTHENTICODE_KEY=token.uri,
                   AVXLEVEL_PKCS11_MODULE=token.module,
                   AVXLEVEL_AUTHENTICODE_PASSWORD_FILE=token.pin_file)
    return env


def fix_pe_checksum(data):
    """Writes into `data` (a bytearray of a PE file) the header checksum its
    bytes now have, as a linker would: a changed exe that looks built."""
    field = int.from_bytes(data[0x3C:0x40], "little") + 0x58
    data[field:field + 4] = bytes(4)
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for offset in range(0, len(padded), 2):
        total += padded[offset] | padded[offset + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    data[field:field + 4] = (total + len(data)).to_bytes(4, "little")


def sign_file(publisher, source, signed, timestamp_url=None, description="avxlevel"):
    """Signs a PE file directly with osslsigncode, as an integrator's own
    signing command would; with a time stamp where `timestamp_url` is given."""
    stamp = ["-ts", timestamp_url] if timestamp_url else []
    subprocess.run([OSSLSIGNCODE, "sign", "-certs", publisher.certificates,
                    "-key", publisher.key, "-h", "sha256", "-n", description, *stamp,
                    "-in", source, "-out", signed], check=True, capture_output=True)


def sign_in_place_command(publisher, timestamp_url, folder, description):
    """A signing command of an integrator's, as NSIS's !finalize runs it:
    it signs the file named by %1 in place."""
    script = os.path.join(folder, "sign-in-place.sh")
    with open(script, "w", encoding="ascii") as file:
        file.write(f"""#!/bin/sh
set -eu
'{OSSLSIGNCODE}' sign -certs '{publisher.certificates}' -key '{publisher.key}' -h sha256 \\
  -n '{description}' -ts '{timestamp_url}' -in "$1" -out "$1.signed" >/dev/null
mv "$1.signed" "$1"
""")
    return f'sh {script} "%1"'


def verify_file(authority, path):
    """osslsigncode's check of a signed file against `authority`'s root."""
    return subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", authority.certificate,
                           "-TSA-CAfile", authority.certificate, "-in", path],
                          capture_output=True, text=True, check=False)
