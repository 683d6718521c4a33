# Debian's JUCE 7.0.5 ships its own CMake package; nothing of JUCE lives in this repository.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

# Debian's JUCE uses the system FLAC/Vorbis/Ogg libraries but does not link them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

find_package(Threads REQUIRED)

# expat checks a restored state's XML before JUCE's lax reader sees it. Linked statically,
# like FFTW, so the plug-in carries exactly the parser it was tested with.
find_library(TOVRELIN_EXPAT_STATIC NAMES libexpat.a REQUIRED)
find_path(TOVRELIN_EXPAT_INCLUDE expat.h REQUIRED)

# The vocoders' real FFT (dsp/studio/RealFft.h): FFTW's real-input plans, linked statically so
# the plug-in needs no libfftw3f at run time, about twice as fast here as the other
# choice, juce::dsp::FFT's real-only transforms.
set(TOVRELIN_FFT "FFTW" CACHE STRING "The vocoders' FFT engine: FFTW or JUCE")
set_property(CACHE TOVRELIN_FFT PROPERTY STRINGS FFTW JUCE)

if(TOVRELIN_FFT STREQUAL "FFTW")
    find_library(TOVRELIN_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
endif()
