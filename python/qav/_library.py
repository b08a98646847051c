"""The C interface of libqav (qav/qav.h) as ctypes sees it: the library,
its structs and every call's argument and result types, declared once."""

import ctypes
import os

# Settings (qav_setting), rules, interpolation and error codes, as qav.h
# numbers them.
SETTING_SAMPLE_RATE = 1
SETTING_CHANNELS = 2
SETTING_STEREO_SEPARATION = 3
SETTING_INTERPOLATION = 4
SETTING_PRECISE = 5
SETTING_PLAYBACK = 6
SETTING_REPEAT_COUNT = 7
SETTING_GAIN = 8
SETTING_TEMPO_FACTOR = 9
SETTING_PITCH_FACTOR = 10

PLAYBACK = {"classic": 0, "tracker": 1}
INTERPOLATION = {"nearest": 0, "linear": 1, "cubic": 2}
DETECT_ANY = 2

OK = 0
ERROR_ARGUMENT = 1
ORDER_OUTSIDE = -2
NOTE_FADE, NOTE_CUT, NOTE_OFF = 253, 254, 255


class Option(ctypes.Structure):
    _fields_ = [("setting", ctypes.c_int), ("value", ctypes.c_int)]


class Position(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("order", "pattern", "row", "tick", "speed", "tempo", "pass_")] + [
        ("seconds", ctypes.c_double)
    ]


class ChannelState(ctypes.Structure):
    _fields_ = [
        ("active", ctypes.c_int),
        ("instrument", ctypes.c_int),
        ("period", ctypes.c_int),
        ("frequency", ctypes.c_double),
        ("volume", ctypes.c_int),
        ("pan", ctypes.c_int),
    ]


class Cell(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in ("note", "instrument", "volume", "effect", "param")]


_handle = ctypes.c_void_p
_int, _size, _double, _float, _text = ctypes.c_int, ctypes.c_size_t, ctypes.c_double, ctypes.c_float, ctypes.c_char_p
_int16s, _floats = ctypes.POINTER(ctypes.c_int16), ctypes.POINTER(ctypes.c_float)
_LOG = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_void_p)

# name: (result, arguments)
_CALLS = {
    "qav_version_string": (_text, []),
    "qav_error_string": (_text, [_int]),
    "qav_module_create_detailed": (
        _handle,
        [ctypes.c_void_p, _size, _text, ctypes.POINTER(Option), _size, _LOG, ctypes.c_void_p, ctypes.POINTER(_int),
         ctypes.c_char_p, _size],
    ),
    "qav_module_create_from_file_with_options": (
        _handle,
        [_text, _int, ctypes.POINTER(Option), _size, _LOG, ctypes.c_void_p, ctypes.POINTER(_int), ctypes.c_char_p,
         _size],
    ),
    "qav_module_destroy": (None, [_handle]),
    "qav_module_read": (_size, [_handle, _int16s, _size]),
    "qav_module_read_float": (_size, [_handle, _floats, _size]),
    "qav_module_set": (_int, [_handle, _int, _int]),
    "qav_module_get": (_int, [_handle, _int]),
    "qav_module_set_max_seconds": (_int, [_handle, _double]),
    "qav_module_ended": (_int, [_handle]),
    "qav_module_title": (_text, [_handle]),
    "qav_module_channels": (_int, [_handle]),
    "qav_module_orders": (_int, [_handle]),
    "qav_module_patterns": (_int, [_handle]),
    "qav_module_samples": (_int, [_handle]),
    "qav_module_sample_name": (_text, [_handle, _int]),
    "qav_module_format": (_text, [_handle]),
    "qav_module_rules": (_text, [_handle]),
    "qav_module_duration_seconds": (_double, [_handle]),
    "qav_module_seek_seconds": (_int, [_handle, _double]),
    "qav_module_seek_order_row": (_int, [_handle, _int, _int]),
    "qav_module_position": (_int, [_handle, ctypes.POINTER(Position)]),
    "qav_module_channel_state": (_int, [_handle, _int, ctypes.POINTER(ChannelState)]),
    "qav_module_seconds_rendered": (_double, [_handle]),
    "qav_module_subsongs": (_int, [_handle]),
    "qav_module_select_subsong": (_int, [_handle, _int]),
    "qav_module_current_subsong": (_int, [_handle]),
    "qav_module_metadata": (_text, [_handle, _text]),
    "qav_module_order_pattern": (_int, [_handle, _int]),
    "qav_module_pattern_rows": (_int, [_handle, _int]),
    "qav_module_pattern_cell": (_int, [_handle, _int, _int, _int, ctypes.POINTER(Cell)]),
    "qav_module_format_cell": (_size, [_handle, _int, _int, _int, ctypes.c_char_p, _size]),
    "qav_module_instruments": (_int, [_handle]),
    "qav_module_instrument_name": (_text, [_handle, _int]),
    "qav_module_channel_vu": (_float, [_handle, _int]),
    "qav_module_mute_channel": (_int, [_handle, _int, _int]),
}

NO_LOG = _LOG()


def _load():
    """The library QAV_LIBRARY names (a path), else libqav.so.1 wherever the
    system's loader finds it."""
    path = os.environ.get("QAV_LIBRARY") or "libqav.so.1"
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(
            "cannot load libqav (%s): set QAV_LIBRARY to the path of libqav.so.1, or install the library" % error
        ) from error
    for name, (result, arguments) in _CALLS.items():
        try:
            call = getattr(library, name)
        except AttributeError as error:
            raise ImportError("%s lacks %s: this binding needs libqav 1.2 or later" % (path, name)) from error
        call.restype = result
        call.argtypes = arguments
    return library


lib = _load()


def text(raw):
    """A string the library returned, as Python text (its bytes as stored:
    names and messages are not always valid UTF-8)."""
    return raw.decode("utf-8", "replace") if raw is not None else None
