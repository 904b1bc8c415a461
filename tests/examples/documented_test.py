#!/usr/bin/env python3
"""The advice the README and the man page give for a shell script: the same
lines in both, and they take a level for exactly the honest answers of the
table of answers, run by dash with a stand-in avxlevel on PATH."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import test_main
from answer_cases import ANSWERS, BUILD_OF_LEVEL, KILLED, MISSING
from standins import build_check, check_answer

ARGS = test_main.arguments("--readme", "--man-page")
SH = shutil.which("dash") or shutil.which("sh")


def man_page_example():
    """The shell lines of the man page's EXAMPLES, as a reader sees them."""
    with open(ARGS.man_page, encoding="utf-8") as page:
        text = page.read()
    examples = text[text.index(".SH EXAMPLES"):text.index(".SH NOTES")]
    block = re.search(r"^\.EX\n(.*?)^\.EE\n", examples, re.MULTILINE | re.DOTALL).group(1)
    return block.replace("\\-", "-")


def readme_example():
    with open(ARGS.readme, encoding="utf-8") as readme:
        text = readme.read()
    section = text[text.index("### Acting on the status"):]
    return re.search(r"^```sh\n(.*?)^```\n", section, re.MULTILINE | re.DOTALL).group(1)


class DocumentedAdvice(unittest.TestCase):
    def test_readme_and_man_page_give_the_same_lines(self):
        self.assertEqual(readme_example(), man_page_example())

    def test_the_lines_take_a_level_for_exactly_the_honest_answers(self):
        with tempfile.TemporaryDirectory() as folder:
            tools = os.path.join(folder, "tools")
            os.mkdir(tools)
            for build in ("avx2", "avx", "sse2"):
                program = os.path.join(folder, f"myprog-{build}")
                with open(program, "w", encoding="ascii") as script:
                    script.write(f"#!/bin/sh\necho {build}\n")
                os.chmod(program, 0o755)
            check = build_check(os.path.join(folder, "check"))
            script = os.path.join(folder, "start")
            with open(script, "w", encoding="ascii") as start:
                start.write(man_page_example())
            for name, answer in ANSWERS.items():
                with self.subTest(name):
                    env = {"PATH": f"{tools}:/usr/bin:/bin"}
                    avxlevel = os.path.join(tools, "avxlevel")
                    if os.path.exists(avxlevel):
                        os.remove(avxlevel)
                    if answer.status == KILLED:
                        with open(avxlevel, "w", encoding="ascii") as killed:
                            killed.write("#!/bin/sh\necho 'AVX2 can be used (OS and CPU)'\n"
                                         "kill -KILL $$\n")
                        os.chmod(avxlevel, 0o755)
                    elif answer.status != MISSING:
                        shutil.copy(check, avxlevel)
                        env.update(check_answer(answer.status, answer.output.decode()))
                    result = subprocess.run([SH, script], cwd=folder, env=env,
                                            capture_output=True, text=True, check=False)
                    self.assertEqual(result.stdout, BUILD_OF_LEVEL[answer.level] + "\n")


if __name__ == "__main__":
    test_main.main()
