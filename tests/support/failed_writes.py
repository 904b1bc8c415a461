"""The cases in which every write of the tool fails, for any way of running
it: the exit status must still be the level, and stderr must stay empty."""
import os


class FailedWriteCases:
    """Mixed into a unittest.TestCase that provides `run_tool(**kwargs)`, a
    subprocess.run of the tool that takes stdout and preexec_fn, and
    `level`, the status of a run whose writes succeed."""

    def assert_level_and_silence(self, result):
        self.assertEqual(result.returncode, self.level)
        self.assertEqual(result.stderr, b"")

    def test_stdout_closed(self):
        self.assert_level_and_silence(self.run_tool(stdout=None, preexec_fn=lambda: os.close(1)))

    def test_stdout_on_dev_full(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full on this system")
        with open("/dev/full", "wb") as full:
            self.assert_level_and_silence(self.run_tool(stdout=full))

    def test_pipe_reader_gone(self):
        # subprocess restores SIGPIPE to its default action in the child, as
        # a shell would leave it; the tool itself must keep it from killing it.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_tool(stdout=write_end)
        finally:
            os.close(write_end)
        self.assertNotEqual(result.returncode, -13, "killed by SIGPIPE")
        self.assert_level_and_silence(result)
