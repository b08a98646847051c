"""qav: tracker modules (MOD, S3M, XM, 669, MTM, PLM) rendered to PCM, over
libqav's C interface (found by QAV_LIBRARY, else as libqav.so.1).

    import qav
    song = qav.Module("song.xm", rate=48000, channels=2)
    for block in song:   # numpy int16 arrays of (frames, 2), or array("h")
        ...
"""

from ._library import (NOTE_CUT, NOTE_FADE, NOTE_OFF, SETTING_CHANNELS, SETTING_GAIN, SETTING_INTERPOLATION,
                       SETTING_PITCH_FACTOR, SETTING_PLAYBACK, SETTING_PRECISE, SETTING_REPEAT_COUNT,
                       SETTING_SAMPLE_RATE, SETTING_STEREO_SEPARATION, SETTING_TEMPO_FACTOR, lib, text)
from .module import Cell, ChannelState, Module, Position, QavError

__version__ = "1.2.0"


def library_version():
    """The version of the libqav found, such as "1.2.0"."""
    return text(lib.qav_version_string())


__all__ = ["Module", "QavError", "Position", "ChannelState", "Cell", "library_version", "NOTE_CUT", "NOTE_FADE",
           "NOTE_OFF", "SETTING_SAMPLE_RATE", "SETTING_CHANNELS", "SETTING_STEREO_SEPARATION", "SETTING_INTERPOLATION",
           "SETTING_PRECISE", "SETTING_PLAYBACK", "SETTING_REPEAT_COUNT", "SETTING_GAIN", "SETTING_TEMPO_FACTOR",
           "SETTING_PITCH_FACTOR"]
