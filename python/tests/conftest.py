"""What the tests need from a build tree: the library (QAV_LIBRARY, or
build/libqav.so.1 beside this folder), the program whose output is the C
library's PCM (QAV_PROGRAM, or build/redevurur) and modules built here."""

import os
import struct
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("QAV_BUILD_DIR", os.path.join(ROOT, "build"))
os.environ.setdefault("QAV_LIBRARY", os.path.join(BUILD, "libqav.so.1"))
sys.path.insert(0, os.path.dirname(HERE))  # the package from the source tree, not an installed one


def mod_bytes(cells, orders, title=b"python song", sample_points=None, loop=(0, 32)):
    """A 4-channel M.K. module: `cells` maps (pattern, row, channel) to
    (period, sample, effect, param); one looped saw sample."""
    points = sample_points if sample_points is not None else bytes((i * 4) & 0xFF for i in range(64))
    out = bytearray(title.ljust(20, b"\0")[:20])
    for number in range(1, 32):
        if number == 1:
            out += b"saw".ljust(22, b"\0") + struct.pack(">HBBHH", len(points) // 2, 0, 64, loop[0], loop[1])
        else:
            out += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0") + b"M.K."
    for pattern in range(max(orders) + 1):
        for row in range(64):
            for channel in range(4):
                period, sample, effect, param = cells.get((pattern, row, channel), (0, 0, 0, 0))
                out += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])
    return bytes(out + points)


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("QAV_PROGRAM", os.path.join(BUILD, "redevurur"))
    if not os.access(path, os.X_OK):
        pytest.skip("the program is not built at %s (QAV_PROGRAM)" % path)
    return path


@pytest.fixture(scope="session")
def demo():
    path = os.path.join(BUILD, "DEMO.MOD")
    if not os.path.exists(path):
        pytest.skip("the demo song is not built at %s" % path)
    return path


def program_pcm(program, module, tmp_path, *options):
    """The raw PCM the program (the C library) renders for `module`."""
    out = tmp_path / "reference.raw"
    subprocess.run([program, "-q", *options, "-o", str(out), str(module)], check=True)
    return out.read_bytes()
