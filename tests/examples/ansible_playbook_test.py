#!/usr/bin/env python3
"""examples/ansible/avxlevel.yml run by ansible-playbook on an inventory of
local hosts: some run the release binary under a QEMU processor model each,
one gets the binary copied, one already has a tool of its own, and one host
answers each row of the table of answers. Each host must land in the group
of its level with an integer fact: an honest answer's level, else 0 with
the reason said and kept. And a --check run: it copies nothing, leaves out
with a message the hosts that lack avxlevel, and groups the others."""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

import test_main
from answer_cases import ANSWERS, KILLED, MISSING
from tool_check import missing

ARGS = test_main.arguments("--playbook", "--tool")
BINARY = os.path.abspath(ARGS.tool)
PLAYBOOK = os.path.abspath(ARGS.playbook)
ANSIBLE_PLAYBOOK = shutil.which("ansible-playbook") or missing("ansible-playbook (ansible-core)")
QEMU = shutil.which("qemu-x86_64") or missing("qemu-x86_64 (Debian's qemu-user)")

# Host: (its inventory variables, its level).
GOOD_HOSTS = {
    "haswell": ({"avxlevel_command": f"{QEMU} -cpu Haswell {BINARY}"}, 2),
    "opteron_g5": ({"avxlevel_command": f"{QEMU} -cpu Opteron_G5 {BINARY}"}, 1),
    "sandybridge": ({"avxlevel_command": f"{QEMU} -cpu SandyBridge {BINARY}"}, 0),
    "nehalem": ({"avxlevel_command": f"{QEMU} -cpu Nehalem {BINARY}"}, 0),
}


def answering(answer):
    """A command line that answers as the table's row says."""
    if answer.status == KILLED:
        return "sh -c 'kill -KILL $$'"
    if answer.status == MISSING:
        return "/nonexistent/avxlevel"
    written = "".join(f"\\{byte:03o}" for byte in answer.output)
    return shlex.join(["sh", "-c", f"printf '{written}'; exit {answer.status}"])


def reason(answer):
    """What the playbook says of a row, or the start of it."""
    if answer.level is not None:
        return ""
    if answer.status == KILLED:
        return "avxlevel was killed by signal 9"
    if answer.status == MISSING:
        return "avxlevel could not start: [Errno 2] No such file or directory"
    if answer.status in (0, 1, 2):
        return f"avxlevel exited with {answer.status} without its verdict line"
    return f"avxlevel exited with {answer.status}, which is no level"


# One host for each row of the table: name, command, level, reason.
TABLE_HOSTS = {re.sub(r"[^a-z0-9]+", "_", name.lower()).strip("_"): answer
               for name, answer in ANSWERS.items()}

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
                       'reason': avxlevel_reason, 'groups': group_names}} | to_json }}}}"
        dest: "{results}/host-{{{{ inventory_hostname }}}}.json"
        mode: "0644"
      # Also in a --check run; not for a host the playbook left out.
      check_mode: false
      when: avxlevel is defined
    - name: Record the groups
      ansible.builtin.copy:
        content: "{{{{ groups | to_json }}}}"
        dest: "{results}/groups.json"
        mode: "0644"
      check_mode: false
      run_once: true
"""


def run_playbook(work, inventory_hosts, *options):
    """ansible-playbook with the playbook and the recording play on local
    hosts; returns the run and the folder of what it recorded."""
    results = os.path.join(work, "results")
    os.makedirs(results)
    inventory = os.path.join(work, "inventory.json")
    with open(inventory, "w", encoding="utf-8") as out:
        json.dump({"all": {"hosts": inventory_hosts, "vars": {
            "ansible_connection": "local",
            "ansible_python_interpreter": sys.executable if sys.executable.startswith(
                "/usr/bin/") else "/usr/bin/python3",
            "avxlevel_binary": BINARY,
        }}}, out)
    play = os.path.join(work, "record.yml")
    with open(play, "w", encoding="utf-8") as out:
        out.write(RECORD_PLAY.format(playbook=PLAYBOOK, results=results))
    env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="minimal", ANSIBLE_NOCOLOR="1",
               ANSIBLE_LOCAL_TEMP=os.path.join(work, "tmp"),
               ANSIBLE_REMOTE_TEMP=os.path.join(work, "remote-tmp"),
               ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_FORKS="5")
    run = subprocess.run([ANSIBLE_PLAYBOOK, "-i", inventory, *options, play], env=env,
                         capture_output=True, text=True, check=False, timeout=600)
    return run, results


def host_record(results, host):
    path = os.path.join(results, f"host-{host}.json")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as record:
        return json.load(record)


def said(run, host):
    """The messages the play showed for a host."""
    return [json.loads(body)["msg"] for name, body in re.findall(
        r"^(\S+) \| SUCCESS => (\{.*?^\})", run.stdout, re.MULTILINE | re.DOTALL)
        if name == host and json.loads(body).get("msg", "All items completed")
        != "All items completed"]


class Playbook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        level = subprocess.run([BINARY], capture_output=True, check=False).returncode
        cls.copied_to = os.path.join(cls.work, "copied", "avxlevel")
        cls.copied_with_blank = os.path.join(cls.work, "my tools", "avxlevel")
        # Hosts that have a tool of their own at the path: it is kept and
        # run, unless the host asks for it to be replaced.
        cls.own_tool = cls.older_tool(os.path.join(cls.work, "own", "avxlevel"))
        cls.replaced = cls.older_tool(os.path.join(cls.work, "replaced", "avxlevel"))
        cls.hosts = {
            **{name: variables for name, (variables, _) in GOOD_HOSTS.items()},
            **{name: {"avxlevel_command": answering(answer)}
               for name, answer in TABLE_HOSTS.items()},
            "copied": {"avxlevel_path": cls.copied_to},
            "path_with_blank": {"avxlevel_path": cls.copied_with_blank},
            "own_tool": {"avxlevel_path": cls.own_tool},
            "replaced": {"avxlevel_path": cls.replaced, "avxlevel_replace": True},
        }
        cls.levels = {**{name: level for name, (_, level) in GOOD_HOSTS.items()},
                      **{name: answer.level or 0 for name, answer in TABLE_HOSTS.items()},
                      "copied": level, "path_with_blank": level, "own_tool": 1,
                      "replaced": level}
        cls.playbook_run, cls.results = run_playbook(os.path.join(cls.work, "run"), cls.hosts)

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

    def test_no_host_fails(self):
        self.assertEqual(self.playbook_run.returncode, 0,
                         self.playbook_run.stdout + self.playbook_run.stderr)

    def test_each_host_in_the_group_of_its_level_with_an_integer_fact(self):
        with open(os.path.join(self.results, "groups.json"), encoding="utf-8") as record:
            groups = json.load(record)
        for host, level in self.levels.items():
            with self.subTest(host):
                record = host_record(self.results, host)
                self.assertIsNotNone(record, self.playbook_run.stdout)
                self.assertEqual({key: record[key] for key in ("avxlevel", "type", "groups")},
                                 {"avxlevel": level, "type": "int",
                                  "groups": [f"avxlevel_{level}"]})
                self.assertIn(host, groups[f"avxlevel_{level}"])

    def test_a_host_without_an_honest_answer_gets_level_0_and_its_reason(self):
        for host, answer in TABLE_HOSTS.items():
            with self.subTest(host):
                expected = reason(answer)
                kept = host_record(self.results, host)["reason"]
                shown = said(self.playbook_run, host)
                if not expected:
                    self.assertEqual(kept, "")
                    self.assertEqual(shown, [])
                else:
                    self.assertTrue(kept.startswith(expected), kept)
                    self.assertEqual(shown, [f"no AVX level: {kept}; the host joins avxlevel_0"])

    def test_the_binary_is_copied_only_where_it_lacks_or_is_to_be_replaced(self):
        with open(BINARY, "rb") as shipped:
            binary = shipped.read()
        for path in (self.copied_to, self.copied_with_blank, self.replaced):
            with self.subTest(path), open(path, "rb") as copied:
                self.assertEqual(copied.read(), binary)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o755)
        with open(self.own_tool, encoding="ascii") as own:
            self.assertIn("AVX and AVXI", own.read(), "a host's own tool was replaced")

    def test_a_check_run_copies_nothing_and_leaves_out_only_the_hosts_that_lack_it(self):
        work = os.path.join(self.work, "check")
        lacking = os.path.join(work, "lacking", "avxlevel")
        own = self.older_tool(os.path.join(work, "own", "avxlevel"))
        run, results = run_playbook(work, {
            "lacking": {"avxlevel_path": lacking},
            "own_tool": {"avxlevel_path": own},
            "haswell": GOOD_HOSTS["haswell"][0],
        }, "--check")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertFalse(os.path.exists(lacking), "--check copied avxlevel")
        self.assertIsNone(host_record(results, "lacking"))
        self.assertEqual(said(run, "lacking"), [
            f"--check: avxlevel would be copied to {lacking} first, so this host's level "
            "cannot be known without a real run"])
        self.assertEqual(host_record(results, "own_tool")["groups"], ["avxlevel_1"])
        self.assertEqual(host_record(results, "haswell")["groups"], ["avxlevel_2"])


if __name__ == "__main__":
    test_main.main()
