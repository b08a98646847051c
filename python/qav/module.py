"""qav.Module: one loaded module and its audio, like the C++ class
qav::Module over the same C interface."""

import array
import collections
import ctypes
import os

from . import _library as c

try:
    import numpy
except ImportError:  # array.array instead
    numpy = None

Position = collections.namedtuple("Position", "order pattern row tick speed tempo pass_ seconds")
ChannelState = collections.namedtuple("ChannelState", "active instrument period frequency volume pan")
Cell = collections.namedtuple("Cell", "note instrument volume effect param")

# The metadata keys the library answers.
METADATA_KEYS = ("title", "message", "tracker", "format", "signature", "artist", "date", "warnings")


class QavError(Exception):
    """A call of the library failed: `code` is its error code, the message
    says why (naming the module where the library does)."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


def _check(code, what):
    if code != c.OK:
        raise QavError(code, "%s: %s" % (what, c.text(c.lib.qav_error_string(code))))


class Module:
    """A module loaded from a path or from bytes, read as PCM.

    rules: "tracker" (as its tracker played it; the default here) or
    "classic". rate: 8,000 to 192,000 Hz. channels: 1 (mono) or 2 (stereo).
    The keyword settings after them are those of qav.h: interpolation
    ("nearest", "linear", "cubic"), stereo_separation (percent; by default
    the rules' own, 50 for a MOD under the tracker rules), gain_db,
    precise, repeat (more passes; -1 for ever), tempo_factor (per mille),
    pitch_factor (cents), max_seconds. name: for bytes, the file name whose
    extension chooses the loader where the content carries no signature.

    Reads give numpy int16 arrays where numpy is installed (shape (frames,)
    in mono, (frames, 2) in stereo), else array.array("h") of interleaved
    samples. One Module is used by one thread at a time."""

    _m = None  # the C handle; None before it is made and once closed

    def __init__(self, source, rules="tracker", rate=44100, channels=1, name=None, interpolation="nearest",
                 stereo_separation=None, gain_db=0.0, precise=False, repeat=0, tempo_factor=1000,
                 pitch_factor=0, max_seconds=None):
        if rules not in c.PLAYBACK:
            raise ValueError("rules must be 'tracker' or 'classic', not %r" % (rules,))
        if interpolation not in c.INTERPOLATION:
            raise ValueError("interpolation must be 'nearest', 'linear' or 'cubic', not %r" % (interpolation,))
        settings = [
            (c.SETTING_PLAYBACK, c.PLAYBACK[rules]),
            (c.SETTING_SAMPLE_RATE, int(rate)),
            (c.SETTING_CHANNELS, int(channels)),
            (c.SETTING_INTERPOLATION, c.INTERPOLATION[interpolation]),
            (c.SETTING_GAIN, int(round(gain_db * 100))),
            (c.SETTING_PRECISE, 1 if precise else 0),
            (c.SETTING_REPEAT_COUNT, int(repeat)),
        ]
        # The separation only where asked for: each family has its own.
        if stereo_separation is not None:
            settings.append((c.SETTING_STEREO_SEPARATION, int(stereo_separation)))
        # The factors only where asked for: the classic rules refuse them.
        if tempo_factor != 1000:
            settings.append((c.SETTING_TEMPO_FACTOR, int(tempo_factor)))
        if pitch_factor != 0:
            settings.append((c.SETTING_PITCH_FACTOR, int(pitch_factor)))
        options = (c.Option * len(settings))(*settings)
        error = ctypes.c_int(c.OK)
        detail = ctypes.create_string_buffer(1024)
        self._m = None
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            buffer = ctypes.create_string_buffer(data, len(data))
            label = name.encode() if name is not None else None
            self._m = c.lib.qav_module_create_detailed(buffer, len(data), label, options, len(settings), c.NO_LOG,
                                                       None, ctypes.byref(error), detail, len(detail))
        else:
            path = os.fsencode(os.fspath(source))
            self._m = c.lib.qav_module_create_from_file_with_options(path, c.DETECT_ANY, options, len(settings),
                                                                     c.NO_LOG, None, ctypes.byref(error), detail,
                                                                     len(detail))
        if not self._m:
            why = c.text(detail.value) or c.text(c.lib.qav_error_string(error.value))
            raise QavError(error.value, why)
        if max_seconds is not None:
            _check(c.lib.qav_module_set_max_seconds(self._m, float(max_seconds)), "max_seconds")
        self.output_channels = int(channels)
        self.rate = int(rate)

    # ---- lifetime ----
    def close(self):
        """Frees the module; reading it afterwards raises ValueError."""
        if self._m:
            c.lib.qav_module_destroy(self._m)
            self._m = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _handle(self):
        if not self._m:
            raise ValueError("the module is closed")
        return self._m

    # ---- audio ----
    def read(self, frames):
        """The next `frames` frames, fewer only at the end (then empty)."""
        m, samples = self._handle(), int(frames) * self.output_channels
        if numpy is not None:
            out = numpy.empty(samples, dtype=numpy.int16)
            got = c.lib.qav_module_read(m, out.ctypes.data_as(c._int16s), int(frames))
            out = out[: got * self.output_channels]
            return out.reshape(-1, 2) if self.output_channels == 2 else out
        out = array.array("h", bytes(2 * samples))
        address, _ = out.buffer_info()
        got = c.lib.qav_module_read(m, ctypes.cast(address, c._int16s), int(frames))
        del out[got * self.output_channels:]
        return out

    def read_all(self, block=16384):
        """Everything to the end (every pass of a repeat; not with repeat=-1)."""
        blocks = list(self)
        if numpy is not None:
            empty = numpy.empty((0, 2) if self.output_channels == 2 else 0, dtype=numpy.int16)
            return numpy.concatenate(blocks) if blocks else empty
        out = array.array("h")
        for b in blocks:
            out.extend(b)
        return out

    def __iter__(self):
        """Blocks of 4,096 frames (the last one shorter) until the end."""
        while True:
            block = self.read(4096)
            if len(block) == 0:
                return
            yield block

    @property
    def ended(self):
        return bool(c.lib.qav_module_ended(self._handle()))

    # ---- place and length ----
    @property
    def duration(self):
        """Seconds of one pass of the subsong chosen, without rendering."""
        return c.lib.qav_module_duration_seconds(self._handle())

    def seek(self, seconds):
        """To `seconds` into the subsong; the frames after it are those a
        read from the start gives there."""
        _check(c.lib.qav_module_seek_seconds(self._handle(), float(seconds)), "seek")

    def seek_order(self, order, row=0):
        _check(c.lib.qav_module_seek_order_row(self._handle(), int(order), int(row)),
               "order %d, row %d" % (order, row))

    @property
    def position(self):
        """Where the tick read last stands (order, pattern, row, tick, speed,
        tempo, pass_, seconds)."""
        p = c.Position()
        c.lib.qav_module_position(self._handle(), ctypes.byref(p))
        return Position(p.order, p.pattern, p.row, p.tick, p.speed, p.tempo, p.pass_, p.seconds)

    # ---- subsongs ----
    @property
    def subsongs(self):
        return c.lib.qav_module_subsongs(self._handle())

    @property
    def subsong(self):
        """The subsong chosen (from 0); setting it starts that subsong."""
        return c.lib.qav_module_current_subsong(self._handle())

    @subsong.setter
    def subsong(self, index):
        _check(c.lib.qav_module_select_subsong(self._handle(), int(index)), "subsong %d" % index)

    # ---- what the song is ----
    @property
    def channels(self):
        """The song's channels (the output's are output_channels)."""
        return c.lib.qav_module_channels(self._handle())

    @property
    def metadata(self):
        """The keys the module has text for: title, message, tracker,
        format, artist, date, warnings ("" where the file states none)."""
        m = self._handle()
        found = {}
        for key in METADATA_KEYS:
            value = c.lib.qav_module_metadata(m, key.encode())
            if value is not None:
                found[key] = c.text(value)
        return found

    @property
    def title(self):
        return c.text(c.lib.qav_module_title(self._handle()))

    @property
    def format(self):
        return c.text(c.lib.qav_module_format(self._handle()))

    @property
    def rules(self):
        return c.text(c.lib.qav_module_rules(self._handle()))

    @property
    def orders(self):
        return c.lib.qav_module_orders(self._handle())

    @property
    def samples(self):
        """The samples' names, in order."""
        m = self._handle()
        return [c.text(c.lib.qav_module_sample_name(m, i)) for i in range(1, c.lib.qav_module_samples(m) + 1)]

    @property
    def instruments(self):
        """The instruments' names (XM); empty where the format has none."""
        m = self._handle()
        return [c.text(c.lib.qav_module_instrument_name(m, i))
                for i in range(1, c.lib.qav_module_instruments(m) + 1)]

    # ---- the pattern view ----
    def order_pattern(self, order):
        """The pattern `order` plays, -1 for a marker, None outside."""
        pattern = c.lib.qav_module_order_pattern(self._handle(), int(order))
        return None if pattern == c.ORDER_OUTSIDE else pattern

    def pattern_rows(self, pattern):
        return c.lib.qav_module_pattern_rows(self._handle(), int(pattern))

    def cell(self, pattern, row, channel):
        """The cell in the format's numbers (see qav_cell); IndexError outside."""
        out = c.Cell()
        if c.lib.qav_module_pattern_cell(self._handle(), int(pattern), int(row), int(channel), ctypes.byref(out)):
            raise IndexError("no cell at pattern %d, row %d, channel %d" % (pattern, row, channel))
        return Cell(out.note, out.instrument, out.volume, out.effect, out.param)

    def cell_text(self, pattern, row, channel):
        """The cell as its tracker shows it ("C-4 01 40 A0F"); "" outside."""
        out = ctypes.create_string_buffer(64)
        c.lib.qav_module_format_cell(self._handle(), int(pattern), int(row), int(channel), out, len(out))
        return c.text(out.value)

    # ---- channels ----
    def channel_state(self, channel):
        out = c.ChannelState()
        _check(c.lib.qav_module_channel_state(self._handle(), int(channel), ctypes.byref(out)), "channel %d" % channel)
        return ChannelState(bool(out.active), out.instrument, out.period, out.frequency, out.volume, out.pan)

    def channel_vu(self, channel):
        """0..1: the channel's peak over the last read (metered from the
        first call on; -1 under the classic rules)."""
        return c.lib.qav_module_channel_vu(self._handle(), int(channel))

    def mute_channel(self, channel, mute=True):
        """Silences the channel from the next tick (tracker rules)."""
        _check(c.lib.qav_module_mute_channel(self._handle(), int(channel), 1 if mute else 0), "channel %d" % channel)

    def set(self, setting, value):
        """A setting of qav.h by number (SETTING_...), as qav_module_set."""
        _check(c.lib.qav_module_set(self._handle(), int(setting), int(value)), "setting %d" % setting)

    def get(self, setting):
        return c.lib.qav_module_get(self._handle(), int(setting))
