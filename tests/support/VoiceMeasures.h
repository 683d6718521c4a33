#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** How an octave engine's voices are judged, so that two people measure the same thing.
    Test tones are harmonic series, partial h at 0.8^h / h.
    - Envelope: the magnitude of the analytic signal (FFT Hilbert transform of the whole
      render), averaged over one period of the voice's pitch (centred).
    - Steady level: the envelope's median from 0.6 s to 1.1 s after the note's start.
    - Onset: the time from the note's start until the envelope first reaches half of that.
    - Spectrum of the steady part: 0.5 s to 1.1 s after the start, Hann window,
      zero-padded to 2^20 points. Pitch: its strongest peak within a factor 1.5 either side
      of the voice's pitch. Purity: the energy within 4 Hz of every harmonic of the
      voice's pitch (of each shifted note, for a chord) over all other energy. */
namespace voicemeasures
{
/** Silence, then the sum of the notes (partials h = 1 ... maxPartials below 23 kHz),
    normalised to a 0.25 peak, for 1.2 s; the whole 1.5 s long. */
std::vector<float> harmonicNotes (const std::vector<double>& fundamentals, int maxPartials, double sampleRate);

/** When harmonicNotes' notes start. */
constexpr double noteStartSeconds = 0.1;

struct VoiceFigures
{
    double onsetMs, steadyLevel, pitchCents, purityDb;
};

/** The figures of a render whose note starts at noteStartSeconds, for a voice whose pitch
    is voiceHz and whose harmonics (for purity) are those of each of voiceFundamentals. */
VoiceFigures measureVoice (const std::vector<float>& render, double sampleRate, double voiceHz,
                           const std::vector<double>& voiceFundamentals);

/** A bright, lightly inharmonic string, so that the product of two partials falls off the
    grid an octave voice's partials sit on: partial h at h f0 sqrt (1 + B h^2), B = 2e-5,
    every one below 16 kHz, amplitude 1 / h, phase 0.7 h^2 rad; normalised to a 0.25 peak,
    1.2 s long after noteStartSeconds of silence, 1.5 s in all. */
std::vector<double> brightStringPartials (double f0);
std::vector<float> brightString (double f0, double sampleRate);

/** How a voice (frequency ratio `ratio`) treats the bright string's partials, from the
    steady part (0.5 to 1.1 s after the note starts, Hann-windowed) of the input and of
    the voice's render.
    - Balance: for each output octave band [125 x 2^k, 250 x 2^k) Hz up to 8 to 16 kHz
      that holds shifted partials, the energy within 4 Hz of them (ratio f_h) over the
      energy of the same partials in the input, in dB relative to the lowest such band.
    - Purity: the energy within 4 Hz of every shifted partial over everything else from
      20 Hz to half the rate. */
struct ToneFigures
{
    std::vector<std::pair<double, double>> balanceDb; // (band's low edge, dB)
    double purityDb;

    /** The band furthest from the lowest one, in dB either way. */
    double worstBalanceDb() const;
};

ToneFigures measureTone (const std::vector<float>& render, const std::vector<float>& input, double sampleRate, double f0, double ratio);

/** A plucked string (Karplus-Strong): N = round (fs / f0 - 0.5) samples of uniform noise
    in [-1, 1] from a fixed seed, then y[n] = 0.996 (y[n - N] + y[n - N - 1]) / 2, so that
    its pitch is exactly pluckPitch (f0, fs) = fs / (N + 0.5); 1.5 s of it, scaled to a 0.5
    peak, after pluckStartSeconds of silence. */
std::vector<float> pluckedString (double f0, double sampleRate);
double pluckPitch (double f0, double sampleRate);

/** The same string plucked `plucks` times, apartSeconds apart: each pluck a fresh burst of
    N noise samples (the generator running on) added into the ringing string's loop; the
    first is pluckedString's. 1 s longer than the plucks' span. */
std::vector<float> repluckedString (double f0, double sampleRate, int plucks, double apartSeconds);
constexpr double pluckStartSeconds = 0.3;

/** How loud an up voice (frequency ratio 2 or 4) carries pitches a true shift of the pluck
    does not hold, over [fromSeconds, toSeconds) after the pluck starts, in a render aligned
    with the input: from a Hann window over that span and a 65536-point FFT, the highest
    bin within 3 bins of each multiple of the pitch p the shifted pluck lacks (p and 3p
    for the +1 octave voice; p, 2p and 3p for the +2), over the highest within 3 bins of
    the voice's own fundamental (ratio p), in dB: lower is cleaner. 0 to 0.25 s is the
    note start, 0.25 to 0.75 s the note once it has settled ("late"). */
double foreignPitchesDb (const std::vector<float>& render, double sampleRate, double p, double ratio, double fromSeconds, double toSeconds);
} // namespace voicemeasures
