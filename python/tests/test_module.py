"""qav.Module against the C library's own PCM (the program's raw output),
and the calls a player makes: seeking, position, subsongs, metadata, the
pattern view, channels, errors, and the array fallback without numpy."""

import array
import io
import wave

import pytest

import qav
import qav.module
from conftest import mod_bytes, program_pcm

numpy = qav.module.numpy  # the tests run with or without it


def as_bytes(pcm):
    return pcm.tobytes()


@pytest.mark.parametrize(
    "settings, options",
    [
        ({}, []),
        ({"rate": 48000, "channels": 2, "interpolation": "linear"}, ["--rate", "48000", "--stereo", "--interpolation", "linear"]),
        ({"rules": "classic"}, ["--classic"]),
    ],
)
def test_reads_the_pcm_the_c_library_renders(program, demo, tmp_path, settings, options):
    reference = program_pcm(program, demo, tmp_path, *options)
    song = qav.Module(demo, **settings)
    assert as_bytes(song.read_all()) == reference
    # Blocks of any size give the same samples.
    song = qav.Module(demo, **settings)
    blocks = []
    while True:
        block = song.read(1000)
        if len(block) == 0:
            break
        blocks.append(as_bytes(block))
    assert b"".join(blocks) == reference
    assert song.ended


def test_bytes_and_paths_load_the_same_song(demo):
    with open(demo, "rb") as f:
        data = f.read()
    from_path, from_bytes = qav.Module(demo), qav.Module(data, name="DEMO.MOD")
    assert as_bytes(from_path.read(5000)) == as_bytes(from_bytes.read(5000))
    assert from_path.title == from_bytes.title


def test_duration_seek_and_position(demo):
    song = qav.Module(demo, rate=22050)
    total = song.read_all()
    assert len(total) == round(song.duration * 22050)
    song.seek(1.5)
    at = 33075  # 1.5 s at 22,050 Hz
    assert as_bytes(song.read(2000)) == as_bytes(total[at:at + 2000])
    p = song.position
    assert p.seconds == pytest.approx(1.5 + 2000 / 22050, abs=0.05)
    assert p.speed > 0 and p.tempo > 0 and p.pass_ == 0
    with pytest.raises(qav.QavError):
        song.seek(-1)


def test_iteration_yields_blocks_to_the_end(demo):
    song = qav.Module(demo, channels=2)
    blocks = list(song)
    assert all(len(b) == 4096 for b in blocks[:-1]) and 0 < len(blocks[-1]) <= 4096
    assert sum(len(b) for b in blocks) == round(song.duration * 44100)
    if numpy is not None:
        assert blocks[0].shape == (4096, 2) and blocks[0].dtype == numpy.int16


def test_without_numpy_reads_give_arrays_of_the_same_samples(demo, monkeypatch):
    expected = as_bytes(qav.Module(demo, channels=2).read(3000))
    monkeypatch.setattr(qav.module, "numpy", None)
    block = qav.Module(demo, channels=2).read(3000)
    assert isinstance(block, array.array) and block.typecode == "h" and len(block) == 6000
    assert block.tobytes() == expected


def test_what_the_song_is(demo):
    song = qav.Module(demo)
    assert song.format == "MOD"
    assert song.rules == "tracker (ProTracker 2.3)"
    assert song.channels == 4 and song.output_channels == 1
    assert song.metadata["title"] == song.title
    assert song.metadata["tracker"] == "ProTracker" and song.metadata["format"] == "ProTracker (MOD)"
    assert song.metadata["warnings"] == "" and song.metadata["message"] == ""
    assert song.subsongs == 1 and song.subsong == 0
    assert len(song.samples) == 31 and song.instruments == []
    assert qav.library_version() == "1.2.0"


def test_two_songs_in_one_order_list():
    # Orders 0-1 loop by B00; orders 2 is a second song that runs off the end.
    cells = {(p, 0, 0): (428, 1, 0, 0) for p in range(3)}
    cells[(1, 63, 1)] = (0, 0, 0xB, 0)
    song = qav.Module(mod_bytes(cells, [0, 1, 2]), name="TWO.MOD")
    assert song.subsongs == 2
    first = song.duration
    song.subsong = 1
    assert song.subsong == 1
    assert song.duration == pytest.approx(first / 2, abs=0.01)
    assert song.position.order == 2
    with pytest.raises(qav.QavError):
        song.subsong = 2


def test_the_pattern_view_reads_the_cells_that_built_it():
    cells = {(0, 0, 0): (428, 1, 0xA, 0x0F), (0, 5, 3): (214, 1, 0xC, 0x20)}
    song = qav.Module(mod_bytes(cells, [0]), name="VIEW.MOD")
    assert song.order_pattern(0) == 0 and song.order_pattern(1) is None
    assert song.pattern_rows(0) == 64
    assert song.cell(0, 0, 0) == qav.Cell(25, 1, -1, 0xA, 0x0F)
    assert song.cell_text(0, 5, 3) == "C-3 01 C20"
    assert song.cell_text(0, 64, 0) == ""
    with pytest.raises(IndexError):
        song.cell(0, 0, 4)


def test_channels_mute_and_meter():
    cells = {(0, 0, c): (428, 1, 0, 0) for c in range(4)}
    song = qav.Module(mod_bytes(cells, [0]), name="FOUR.MOD")
    assert song.channel_vu(0) == 0  # metering begins with the first call
    song.read(2000)
    assert 0 < song.channel_vu(0) <= 1
    assert song.channel_state(0).active
    song.mute_channel(0)
    song.read(2000)  # ends inside the first tick mixed without it
    song.read(2000)
    assert song.channel_vu(0) == 0 and song.channel_vu(1) > 0
    with pytest.raises(qav.QavError):
        song.mute_channel(4)
    classic = qav.Module(mod_bytes(cells, [0]), rules="classic", name="FOUR.MOD")
    assert classic.channel_vu(0) == -1


def test_errors_say_why():
    with pytest.raises(qav.QavError) as refused:
        qav.Module(b"not a module at all", name="junk.bin")
    assert "junk.bin" in str(refused.value)
    with pytest.raises(qav.QavError) as missing:
        qav.Module("/nonexistent/song.mod")
    assert missing.value.code == 6  # QAV_ERROR_READ
    with pytest.raises(ValueError):
        qav.Module(b"", rules="fast")
    song = qav.Module(mod_bytes({}, [0]), name="X.MOD")
    song.close()
    with pytest.raises(ValueError):
        song.read(10)


def test_a_wav_with_the_standard_library(demo):
    song = qav.Module(demo, rate=48000, channels=2)
    out = io.BytesIO()
    with wave.open(out, "wb") as w:  # as the README writes it
        w.setparams((2, 2, 48000, 0, "NONE", ""))
        w.writeframes(song.read_all().tobytes())
    out.seek(0)
    with wave.open(out, "rb") as r:
        assert r.getnframes() == round(qav.Module(demo, rate=48000).duration * 48000)
