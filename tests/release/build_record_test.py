#!/usr/bin/env python3
"""The build record lists every Debian package the release build used.
Each release build of the test run ran under strace (configure and build);
every program it ran and every file it read from the system (/usr, and the
/bin, /lib and /sbin that lead there) is mapped to the package that installed
it, and each of those packages must be in the build record's
Installed-Build-Depends, at the version installed."""
import os
import re
import subprocess
import unittest

import test_main

ARGS = test_main.arguments("--source-dir", "--linux-build", "--windows-build",
                           "--linux-trace", "--windows-trace")
PACKAGE_OWNER = os.path.join(ARGS.source_dir, "scripts", "package-owner")
SYSTEM = ("/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/")

# What the build reads that cannot change the bytes of a release file, and
# so need not be in the record; each with the reason.
NOT_SHAPING = {
    # Every step runs in UTC (packaging/release_env.sh), and C's time
    # functions read /usr/share/zoneinfo/UTC to learn that UTC is UTC.
    "tzdata": "time-zone data; every step runs in UTC",
    # libc reads locale.alias to resolve the locale the builder's
    # environment names (LANG) where a program that reads no file of the
    # release starts (cmake configuring, git); the steps that make files
    # run in C.UTF-8.
    "locales": "the table of locale names",
    # CMake's check of the compiler links a test program; ld, looking for
    # the C library in every folder it knows, opens the 32-bit one and
    # passes over it as being of the wrong class.
    "libc6-i386": "the 32-bit C library, which ld opens and passes over",
}

# strace pads the process id to the width of the largest one there can be.
CALL = re.compile(r'^(\d+) +(execve|openat)\((?:AT_FDCWD, )?"([^"]*)"(.*)$')
RESUMED = re.compile(r'^(\d+) +<\.\.\. (execve|openat) resumed>(.*)$')
RESULT = re.compile(r"\) = (\d+)")


def used_files(trace):
    """Programs run and files opened for reading, that exist and are files."""
    pending, used = {}, set()

    def take(call, path, rest):
        result = RESULT.search(rest)
        if result is None or not path.startswith("/"):
            return
        if call == "openat" and ("O_DIRECTORY" in rest or "O_WRONLY" in rest
                                 or "O_RDWR" in rest):
            return
        used.add(path)

    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = CALL.match(line)
            if match:
                pid, call, path, rest = match.groups()
                if rest.endswith("<unfinished ...>\n") or rest.endswith("<unfinished ...>"):
                    pending[pid] = (call, path)
                else:
                    take(call, path, rest)
                continue
            match = RESUMED.match(line)
            if match and match.group(1) in pending:
                call, path = pending.pop(match.group(1))
                take(call, path, match.group(3))
    return {path for path in used
            if path.startswith(SYSTEM) and os.path.isfile(path)}


# Python's byte code, which Debian compiles when it installs a package
# (py3compile), from that package's own source beside it.
BYTE_CODE = re.compile(r"^(?P<folder>.*)/__pycache__/(?P<module>[^/.]+)\.cpython-[0-9]+\.pyc$")


def source_of(path):
    match = BYTE_CODE.match(path)
    return f"{match['folder']}/{match['module']}.py" if match else path


def owners(paths):
    result = subprocess.run([PACKAGE_OWNER, *sorted({source_of(path) for path in paths})],
                            capture_output=True, text=True, check=True).stdout
    found = {}
    for line in result.splitlines():
        path, package = line.split("\t")
        found.setdefault(package, []).append(path)
    return found


def recorded_packages(build):
    record = next(os.path.join(build, name) for name in os.listdir(build)
                  if name.endswith(".buildinfo"))
    with open(record, encoding="utf-8") as text:
        block = re.search(r"^Installed-Build-Depends:\n((?: .*\n)+)", text.read(),
                          re.MULTILINE).group(1)
    return dict(re.fullmatch(r" (\S+) \(= (\S+)\),?", line).groups()
                for line in block.splitlines())


def installed_version(package):
    return subprocess.run(["dpkg-query", "--show", "--showformat=${Version}", package],
                          capture_output=True, text=True, check=True).stdout


class BuildRecord(unittest.TestCase):
    def test_every_package_the_build_used_is_recorded(self):
        for build, trace in ((ARGS.linux_build, ARGS.linux_trace),
                             (ARGS.windows_build, ARGS.windows_trace)):
            with self.subTest(build):
                used = owners(used_files(trace))
                self.assertGreater(len(used), 20, "the trace names next to nothing")
                recorded = recorded_packages(build)
                missing = {package: files[:3] for package, files in used.items()
                           if package and package not in recorded
                           and package not in NOT_SHAPING}
                self.assertEqual(missing, {}, "used by the build, not in its record")
                # A file of no package: put there by hand, or made on this
                # machine, which no record could name. The one such file a
                # build may read is the archive of compiled locales, where
                # libc looks first for C.UTF-8 (which libc-bin carries).
                unowned = [path for path in used.get("", [])
                           if path != "/usr/lib/locale/locale-archive"]
                self.assertEqual(unowned, [], "files of no package")
                for package in used:
                    if package in recorded:
                        self.assertEqual(recorded[package], installed_version(package), package)


if __name__ == "__main__":
    test_main.main()
