// Small signal-processing kit for the instrument synthesiser. Every function is built from plain
// double additions and multiplications, so the bank images come out bit for bit the same on
// every machine (a libm's last-bit behaviour may differ between versions; ours does not).
#pragma once

#include <cstdint>
#include <vector>

namespace instruments {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;
constexpr double Ln2 = 0.69314718055994530942;

// sin(x) for any x: reduced to [-pi/2, pi/2], then its Taylor series (error below 1e-11).
double detSin(double x);
inline double detCos(double x) {
    return detSin(x + Pi / 2.0);
}
// e^x for |x| up to a few hundred: 2^k * e^r with |r| <= ln2 / 2.
double detExp(double x);
// 2^(semitones / 12): the frequency ratio of an equal-tempered interval.
inline double semitoneRatio(double semitones) {
    return detExp(semitones / 12.0 * Ln2);
}
// Frequency of a MIDI note (69 = A 440 Hz).
inline double noteHz(double note) {
    return 440.0 * semitoneRatio(note - 69.0);
}

// xorshift64*: fixed-seed noise, the same on every run.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t next();
    double uniform();  // [-1, 1)
    double sign() { return (next() >> 63) != 0 ? 1.0 : -1.0; }

private:
    std::uint64_t state_;
};

// A second-order filter in the usual cookbook forms, direct form I.
class Biquad {
public:
    static Biquad lowPass(double hz, double q, double rateHz);
    static Biquad highPass(double hz, double q, double rateHz);
    static Biquad bandPass(double hz, double q, double rateHz);
    double step(double in);

private:
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A sum of cosines on the grid of a ping-pong loop of `loopFrames` frames. Partial k sounds at
// k * rate / (2 * loopFrames) Hz; frame n holds sum of amp[k] * cos(pi * k * n / loopFrames).
// Every such sum is mirror-symmetric about frame 0 and frame loopFrames, so playing the loop
// forwards and backwards is the same as one periodic wave: the turns are seamless.
class CosineSeries {
public:
    explicit CosineSeries(int loopFrames);
    int loopFrames() const { return loopFrames_; }
    double binHz(int rateHz) const { return rateHz / (2.0 * loopFrames_); }
    // Adds a partial at the grid bin nearest to hz (ignored above the rate's Nyquist limit).
    void addPartial(double hz, double amplitude, int rateHz);
    // Value at frame n (n may be negative: frames before the loop mirror those after it).
    double at(int n) const;
    // Frames first .. first + out.size() - 1 (first >= 0), faster than one at() per frame.
    void render(int first, std::vector<double>& out) const;
    // The partials' amplitudes, for building a variant of the same series.
    const std::vector<double>& amplitudes() const { return amp_; }
    std::vector<double>& amplitudes() { return amp_; }

private:
    int loopFrames_;
    std::vector<double> amp_;       // by bin
    std::vector<double> cosTable_;  // cos(pi * j / loopFrames) for j in [0, 2 * loopFrames)
    mutable std::vector<int> active_;
    mutable bool activeValid_ = false;
    void refreshActive() const;
};

}  // namespace instruments
