#!/usr/bin/env python3
"""examples/ansible/avxlevel.yml run by ansible-playbook on an inventory of
local hosts: some run the release binary under a QEMU processor model each,
one gets the binary copied, one already has a tool of its own, and the rest
have a tool that is missing, crashes, or answers a status without its line.
Each good host must land in the group of its level with an integer fact;
each bad one must fail with its reason, in no group, while the others go on."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import test_main
from tool_check import missing

ARGS = test_main.arguments("--playbook", "--tool")
BINARY = os.path.abspath(ARGS.tool)
PLAYBOOK = os.path.abspath(ARGS.playbook)
ANSIBLE_PLAYBOOK = shutil.which("ansible-playbook") or missing("ansible-playbook (ansible-core)")
QEMU = shutil.which("qemu-x86_64") or missing("qemu-x86_64 (Debian's qemu-user)")

# Host: (its inventory variables, the group it must join, or the failure).
GOOD_HOSTS = {
    "haswell": ({"avxlevel_command": f"{QEMU} -cpu Haswell {BINARY}"}, 2),
    "opteron_g5": ({"avxlevel_command": f"{QEMU} -cpu Opteron_G5 {BINARY}"}, 1),
    "sandybridge": ({"avxlevel_command": f"{QEMU} -cpu SandyBridge {BINARY}"}, 0),
    "nehalem": ({"avxlevel_command": f"{QEMU} -cpu Nehalem {BINARY}"}, 0),
}
BAD_HOSTS = {
    "missing": ({"avxlevel_command": "/nonexistent/avxlevel"},
                "avxlevel could not run: [Errno 2] No such file or directory"),
    "crashes": ({"avxlevel_command": "sh -c 'kill -SEGV $$'"},
                "avxlevel was killed by signal 11"),
    "status_without_line": ({"avxlevel_command": "sh -c 'exit 2'"},
                            'avxlevel exited with 2 but wrote "", not the verdict line '
                            '"AVX2 can be used (OS and CPU)"'),
    "wrong_line": ({"avxlevel_command": "sh -c 'echo AVX2 can be used \\(OS and CPU\\); exit 1'"},
                   'avxlevel exited with 1 but wrote "AVX2 can be used (OS and CPU)", '
                   'not the verdict line "AVX and AVXI can be used (OS and CPU)"'),
    "another_status": ({"avxlevel_command": "sh -c 'exit 7'"},
                       "avxlevel exited with 7, which is no level"),
}

# After the playbook, a play that writes down what it left: the fact and
# groups of every host still in the play, and the groups as a whole.
RECORD_PLAY = """
- name: Find the AVX level of every host
  ansible.builtin.import_playbook: {playbook}

- name: Record what the playbook left
  hosts: all
  gather_facts: false
  tasks:
    - name: Record the fact and groups of each host
      ansible.builtin.copy:
        content: "{{{{ {{'avxlevel': avxlevel, 'type': avxlevel | type_debug,
                       'groups': group_names}} | to_json }}}}"
        dest: "{results}/host-{{{{ inventory_hostname }}}}.json"
        mode: "0644"
    - name: Record the groups
      ansible.builtin.copy:
        content: "{{{{ groups | to_json }}}}"
        dest: "{results}/groups.json"
        mode: "0644"
      run_once: true
"""


class Playbook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.results = os.path.join(cls.work, "results")
        os.mkdir(cls.results)
        level = subprocess.run([BINARY], capture_output=True, check=False).returncode
        cls.copied_to = os.path.join(cls.work, "copied", "avxlevel")
        cls.copied_with_blank = os.path.join(cls.work, "my tools", "avxlevel")
        # Hosts that have a tool of their own at the path: it is kept and
        # run, unless the host asks for it to be replaced.
        cls.own_tool = cls.older_tool(os.path.join(cls.work, "own", "avxlevel"))
        cls.replaced = cls.older_tool(os.path.join(cls.work, "replaced", "avxlevel"))
        cls.hosts = {
            **{name: variables for name, (variables, _) in {**GOOD_HOSTS, **BAD_HOSTS}.items()},
            "copied": {"avxlevel_path": cls.copied_to},
            "path_with_blank": {"avxlevel_path": cls.copied_with_blank},
            "own_tool": {"avxlevel_path": cls.own_tool},
            "replaced": {"avxlevel_path": cls.replaced, "avxlevel_replace": True},
        }
        cls.levels = {**{name: level for name, (_, level) in GOOD_HOSTS.items()},
                      "copied": level, "path_with_blank": level, "own_tool": 1,
                      "replaced": level}

        inventory = os.path.join(cls.work, "inventory.json")
        with open(inventory, "w", encoding="utf-8") as out:
            json.dump({"all": {"hosts": cls.hosts, "vars": {
                "ansible_connection": "local",
                "ansible_python_interpreter": sys.executable if sys.executable.startswith(
                    "/usr/bin/") else "/usr/bin/python3",
                "avxlevel_binary": BINARY,
            }}}, out)
        play = os.path.join(cls.work, "record.yml")
        with open(play, "w", encoding="utf-8") as out:
            out.write(RECORD_PLAY.format(playbook=PLAYBOOK, results=cls.results))
        env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="minimal", ANSIBLE_NOCOLOR="1",
                   ANSIBLE_LOCAL_TEMP=os.path.join(cls.work, "tmp"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(cls.work, "remote-tmp"),
                   ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_FORKS="5")
        cls.playbook_run = subprocess.run([ANSIBLE_PLAYBOOK, "-i", inventory, play], env=env,
                                 capture_output=True, text=True, check=False, timeout=600)
        cls.failures = {
            host: json.loads(body)["msg"] for host, body in re.findall(
                r"^(\S+) \| FAILED! => (\{.*?^\})", cls.playbook_run.stdout, re.MULTILINE | re.DOTALL)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @staticmethod
    def older_tool(path):
        """An avxlevel already on a host, told apart by its answer."""
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="ascii") as tool:
            tool.write("#!/bin/sh\necho 'AVX and AVXI can be used (OS and CPU)'\nexit 1\n")
        os.chmod(path, 0o755)
        return path

    def host_record(self, host):
        path = os.path.join(self.results, f"host-{host}.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as record:
            return json.load(record)

    def test_the_run_reports_the_failed_hosts(self):
        # ansible-playbook exits with 2 when some hosts failed.
        self.assertEqual(self.playbook_run.returncode, 2, self.playbook_run.stdout + self.playbook_run.stderr)

    def test_each_good_host_in_the_group_of_its_level_with_an_integer_fact(self):
        for host, level in self.levels.items():
            with self.subTest(host):
                record = self.host_record(host)
                self.assertIsNotNone(record, self.playbook_run.stdout)
                self.assertEqual(record, {"avxlevel": level, "type": "int",
                                          "groups": [f"avxlevel_{level}"]})

    def test_each_bad_host_fails_with_its_reason_and_joins_no_group(self):
        with open(os.path.join(self.results, "groups.json"), encoding="utf-8") as record:
            groups = json.load(record)
        grouped = {host for name, hosts in groups.items() if name.startswith("avxlevel_")
                   for host in hosts}
        self.assertEqual(grouped, set(self.levels))
        for host, (_, reason) in BAD_HOSTS.items():
            with self.subTest(host):
                self.assertIsNone(self.host_record(host))
                self.assertIn(host, self.failures, self.playbook_run.stdout)
                self.assertTrue(self.failures[host].startswith("no AVX level taken: " + reason),
                                self.failures[host])
        self.assertEqual(set(self.failures), set(BAD_HOSTS))

    def test_the_binary_is_copied_only_where_it_lacks_or_is_to_be_replaced(self):
        with open(BINARY, "rb") as shipped:
            binary = shipped.read()
        for path in (self.copied_to, self.copied_with_blank, self.replaced):
            with self.subTest(path), open(path, "rb") as copied:
                self.assertEqual(copied.read(), binary)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o755)
        with open(self.own_tool, encoding="ascii") as own:
            self.assertIn("AVX and AVXI", own.read(), "a host's own tool was replaced")


if __name__ == "__main__":
    test_main.main()
