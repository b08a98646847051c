# The optional libraries, found through pkg-config. Each sets
# QAV_HAVE_<NAME> and, when found, the imported target PkgConfig::<NAME>.
# Nothing in the library depends on them; without them the program leaves
# out what needs them and says so here.
find_package(PkgConfig QUIET)
set(QAV_HAVE_SNDFILE OFF)
set(QAV_HAVE_SDL2 OFF)
if(PkgConfig_FOUND)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
  pkg_check_modules(SDL2 QUIET IMPORTED_TARGET sdl2)
  if(SNDFILE_FOUND)
    set(QAV_HAVE_SNDFILE ON)
  endif()
  if(SDL2_FOUND)
    set(QAV_HAVE_SDL2 ON)
  endif()
endif()
if(NOT QAV_HAVE_SNDFILE)
  message(STATUS "libsndfile not found (Debian: libsndfile1-dev): WAV, FLAC, Ogg and MP3 output left out")
endif()
if(NOT QAV_HAVE_SDL2)
  message(STATUS "SDL2 not found (Debian: libsdl2-dev): --play and the SDL2 example left out")
endif()
