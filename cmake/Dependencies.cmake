# Debian's JUCE 7.0.5 ships its own CMake package; nothing of JUCE lives in this repository.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Debian's JUCE uses the system FLAC/Vorbis/Ogg libraries but does not link them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

find_package(Threads REQUIRED)
