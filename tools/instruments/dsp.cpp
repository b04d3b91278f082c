// The deterministic maths, noise, filters and loop-grid additive synthesis of the instruments.
#include "dsp.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace instruments {

// Works on any x whose count of whole turns fits 64 bits. detCos goes through here too, so both
// share the same error.
double detSin(double x) {
    // Reduce to [-pi, pi], then fold onto [-pi/2, pi/2] where the series converges fast.
    const double turns = x / TwoPi;
    // The cast truncates towards zero, so the half added with the sign of turns makes it round to
    // nearest. For x = 5, turns is 0.796, whole is 1 and r is -1.283.
    const double whole =
        static_cast<double>(static_cast<std::int64_t>(turns + (turns >= 0 ? 0.5 : -0.5)));
    double r = x - whole * TwoPi;
    // Folding relies on sin(pi - r) = sin(r): r = 3 becomes 0.1416, with the same sine.
    if (r > Pi / 2) {
        r = Pi - r;
    } else if (r < -Pi / 2) {
        r = -Pi - r;
    }
    const double r2 = r * r;
    double term = r;
    double sum = r;
    for (int k = 1; k <= 8; ++k) {
        // Each term comes from the one before: k = 1 gives -r^3/6, and k = 8 ends the series at
        // r^17/17!.
        term *= -r2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

double detExp(double x) {
    // Nearest whole number of doublings: x = 1 gives 1.44, so k = 1 and r = 0.307, small enough
    // for 14 terms.
    const double k =
        static_cast<double>(static_cast<std::int64_t>(x / Ln2 + (x >= 0 ? 0.5 : -0.5)));
    const double r = x - k * Ln2;
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i <= 14; ++i) {
        term *= r / i;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));  // exact: only the exponent changes
}

std::uint64_t Noise::next() {
    // A zero state would stay zero for good; the constructor's seed | 1 rules that out. The final
    // multiplication shapes the output only and is not fed back.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
}

double Noise::uniform() {
    // The top 53 bits fit a double exactly; dividing by 2^52 gives [0, 2), then the shift centres
    // it.
    return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

namespace {

struct Cookbook {
    double cosW, alpha;
};

Cookbook cookbook(double hz, double q, double rateHz) {
    const double w = TwoPi * hz / rateHz;
    return {detCos(w), detSin(w) / (2.0 * q)};
}

}  // namespace

// Every coefficient is divided by a0 here, so step() needs no division. A constant input passes at
// gain 1.
Biquad Biquad::lowPass(double hz, double q, double rateHz) {
    const Cookbook c = cookbook(hz, q, rateHz);
    const double a0 = 1.0 + c.alpha;
    Biquad f;
    f.b1_ = (1.0 - c.cosW) / a0;
    f.b0_ = f.b1_ / 2.0;
    f.b2_ = f.b0_;
    f.a1_ = -2.0 * c.cosW / a0;
    f.a2_ = (1.0 - c.alpha) / a0;
    return f;
}

// The three b coefficients sum to zero, so a constant input dies away; blockOffset relies on this.
Biquad Biquad::highPass(double hz, double q, double rateHz) {
    const Cookbook c = cookbook(hz, q, rateHz);
    const double a0 = 1.0 + c.alpha;
    Biquad f;
    f.b0_ = (1.0 + c.cosW) / 2.0 / a0;
    f.b1_ = -(1.0 + c.cosW) / a0;
    f.b2_ = f.b0_;
    f.a1_ = -2.0 * c.cosW / a0;
    f.a2_ = (1.0 - c.alpha) / a0;
    return f;
}

Biquad Biquad::bandPass(double hz, double q, double rateHz) {
    const Cookbook c = cookbook(hz, q, rateHz);
    const double a0 = 1.0 + c.alpha;
    Biquad f;
    f.b0_ = c.alpha / a0;
    f.b1_ = 0.0;
    f.b2_ = -c.alpha / a0;
    f.a1_ = -2.0 * c.cosW / a0;
    f.a2_ = (1.0 - c.alpha) / a0;
    return f;
}

// Carries the last two inputs and outputs between calls, so each signal needs its own Biquad, fed
// in frame order.
double Biquad::step(double in) {
    const double out = b0_ * in + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    // The older value must move before the newer one is overwritten.
    x2_ = x1_;
    x1_ = in;
    y2_ = y1_;
    y1_ = out;
    return out;
}

CosineSeries::CosineSeries(int loopFrames)
    : loopFrames_(loopFrames),
      amp_(static_cast<std::size_t>(loopFrames) + 1, 0.0),
      cosTable_(2 * static_cast<std::size_t>(loopFrames)) {
    assert(loopFrames > 0);
    for (std::size_t j = 0; j < cosTable_.size(); ++j) {
        cosTable_[j] = detCos(Pi * static_cast<double>(j) / loopFrames);
    }
}

void CosineSeries::addPartial(double hz, double amplitude, int rateHz) {
    const double bin = hz / binHz(rateHz);
    // Frequencies snap to the grid, and partials that land on one bin add up. Anything below half
    // a bin rounds to 0 and is dropped, which keeps a constant offset out of the loop.
    const auto k = static_cast<std::int64_t>(bin + 0.5);
    if (k <= 0 || k >= loopFrames_) {
        return;  // at or above Nyquist (bin loopFrames is rate / 2)
    }
    amp_[static_cast<std::size_t>(k)] += amplitude;
    activeValid_ = false;
}

// Lists the bins with non-zero amplitude in rising order, so that render() and at() skip the empty
// ones.
void CosineSeries::refreshActive() const {
    if (activeValid_) {
        return;
    }
    active_.clear();
    for (std::size_t k = 0; k < amp_.size(); ++k) {
        if (amp_[k] != 0.0) {
            active_.push_back(static_cast<int>(k));
        }
    }
    activeValid_ = true;
}

void CosineSeries::render(int first, std::vector<double>& out) const {
    assert(first >= 0);
    refreshActive();
    std::fill(out.begin(), out.end(), 0.0);
    const std::int64_t period = 2 * static_cast<std::int64_t>(loopFrames_);
    for (const int k : active_) {
        const double a = amp_[static_cast<std::size_t>(k)];
        // The product is taken in 64 bits and reduced once. After that k stays below the period,
        // so one subtraction per frame is enough: with 4 loop frames and k = 3 the index runs 0,
        // 3, 6, 1, 4.
        std::int64_t index = (k * static_cast<std::int64_t>(first)) % period;
        for (double& v : out) {
            v += a * cosTable_[static_cast<std::size_t>(index)];
            index += k;
            if (index >= period) {
                index -= period;
            }
        }
    }
}

double CosineSeries::at(int n) const {
    refreshActive();
    const std::int64_t period = 2 * static_cast<std::int64_t>(loopFrames_);
    // Cosine is even, so a negative frame reads its mirror image; widening before the negation
    // keeps the lowest int from overflowing.
    const std::int64_t frame = n < 0 ? -static_cast<std::int64_t>(n) : n;
    double sum = 0.0;
    for (const int k : active_) {
        sum += amp_[static_cast<std::size_t>(k)] *
               cosTable_[static_cast<std::size_t>((k * frame) % period)];
    }
    return sum;
}

}  // namespace instruments
