"""Command lines of every kind, none of which may change what the tool does."""


def argument_cases(longest_argument=100_000):
    """Named argument vectors. Windows caps a whole command line at 32,767
    characters, so a caller there passes a shorter `longest_argument`."""
    return {
        "no arguments": [],
        "--help": ["--help"],
        "-h": ["-h"],
        "/?": ["/?"],
        "--version": ["--version"],
        "-v -V": ["-v", "-V"],
        "empty string": [""],
        "invalid UTF-8": [b"\xff\xfe\x80", b"\xc3\x28", b"\xed\xa0\x80"],
        "format specifiers": ["%s%n%x%p"],
        "a thousand arguments": [f"--arg{i}" for i in range(1000)],
        "one long argument": ["x" * longest_argument],
        "option terminator and dash": ["--", "-"],
    }
