"""Every output the tool may write, byte for byte, with its exit status."""

AVX2 = b"AVX2 can be used (OS and CPU)\n"
AVXI = b"AVX and AVXI can be used (OS and CPU)\n"
AVX_ONLY = b"AVX supported, but FMA3 and F16C unsupported\nUsing AVX not possible\n"
NONE = b"Using AVX not possible\n"

ALLOWED = {AVX2: 2, AVXI: 1, AVX_ONLY: 0, NONE: 0}
