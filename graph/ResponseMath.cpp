// Display filter math: bilinear biquad designs, level curves and the graphs' value callbacks, in single precision.
#include "ResponseMath.h"

#include <cmath>

namespace
{
constexpr float kPi = 3.14159265f, kTwoPi = 6.28318531f;
// The correctly rounded float of sqrt(2), so that sqrt(2 * 1.0f) equals it and 0 dB shelves are exactly flat.
constexpr float kSqrt2 = 1.41421356f;
// ln(10) / 20: exp(kNepersPerDb * dB) is the linear gain 10^(dB / 20).
constexpr float kNepersPerDb = 0.115129255f;
constexpr float kLn10 = 2.302585093f;

/** x = -L / 6 for the six display input levels L = -50, -40, ... 0 dB. */
constexpr float kLevelX[DEQ_LEVEL_COUNT] = { 8.333333f, 6.666667f, 5.0f, 3.333333f, 1.666667f, 0.0f };
/** Linear amplitudes of the display input levels -50 ... 0 dB. */
constexpr float kLevelAmplitude[DEQ_LEVEL_COUNT] = { 0.00316228f, 0.01f, 0.0316228f, 0.1f, 0.316228f, 1.0f };

// Nothing else names this record directly: all access goes through theResponseTables, which is
// what lets ScopedResponseTables put another record in its place.
ResponseTables processTables {};

float prewarp (float freqHz)
{
    // The bilinear transform bends the frequency axis; designing with K = tan(pi f / fs) puts the
    // corner or centre exactly at freqHz. K is 1 at 24000 Hz and grows without bound towards 48000
    // Hz.
    return std::tan (kPi * freqHz / DISPLAY_SAMPLE_RATE);
}

float linear_gain (float gainDb)
{
    return std::exp (kNepersPerDb * gainDb);
}

float to_db (float x)
{
    // This is 20 log10(x), so a squared magnitude comes out as twice its level: 0.5 gives -6.02
    // where the filter itself is at -3.01 dB. Callers test for x > 0 first.
    return 20.0f * std::log (x) / kLn10;
}

bool valid_channel (int channel)
{
    return channel >= 0 && channel < CHANNEL_COUNT;
}

float magnitude_squared (const BiquadSection& q, const UnitPhase& p)
{
    // Real and imaginary sums of the numerator, then of the denominator. The minus sign of the
    // sine terms is left out because squaring removes it. An all-zero section gives 0 / 1 = 0.
    const float nr = q.b0 + q.b1 * p.c + q.b2 * p.c2;
    const float ni = q.b1 * p.s + q.b2 * p.s2;
    const float dr = 1.0f + q.a1 * p.c + q.a2 * p.c2;
    const float di = q.a1 * p.s + q.a2 * p.s2;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

float product (const BiquadSection* sections, int count, const UnitPhase& p)
{
    // A count of 0 gives 1, which is flat, while a single all-zero section pulls the whole product
    // to 0.
    float result = 1.0f;
    for (int i = 0; i < count; ++i)
        result *= magnitude_squared (sections[i], p);
    return result;
}

/** Second-order Butterworth denominator shared by several designs. */
void butterworth_denominator (float K, BiquadSection& s)
{
    // N is the constant term of the transformed denominator; dividing by it makes a0 equal 1, as
    // BiquadSection assumes. With K = 1, N is 3.414, a1 is 0 and a2 is 0.586 / 3.414 = 0.172.
    const float N = 1.0f + kSqrt2 * K + K * K;
    s.a1 = 2.0f * (K * K - 1.0f) / N;
    s.a2 = (1.0f - kSqrt2 * K + K * K) / N;
}

void butterworth_high_pass (float K, BiquadSection& s)
{
    const float N = 1.0f + kSqrt2 * K + K * K;
    // The pattern 1, -2, 1 is a double zero at 0 Hz, so the numerator sums to 0 there, and the
    // division by N brings the gain to 1 at half the sample rate.
    s.b0 = s.b2 = 1.0f / N;
    s.b1 = -2.0f / N;
    butterworth_denominator (K, s);
}

void butterworth_low_pass (float K, BiquadSection& s)
{
    // This equals K * K / N with numerator and denominator divided by K * K. Together with b1 = 2
    // * b0 it gives a gain of 1 at 0 Hz and a double zero at half the sample rate.
    s.b0 = s.b2 = 1.0f / (kSqrt2 / K + 1.0f + 1.0f / (K * K));
    s.b1 = 2.0f * s.b0;
    butterworth_denominator (K, s);
}

float deq_band_response (int band, int level, float frequencyHz)
{
    const ResponseTables& t = *theResponseTables;
    const int channel = t.deq_display_channel;
    if (! valid_channel (channel) || level < 0 || level >= DEQ_LEVEL_COUNT)
        return RESPONSE_FLOOR;

    // b runs from 0 outside the band to 1 at its peak and blends between an untouched input and
    // the mix value. With a mix of 0.5 at level 3 (-20 dB), the peak gives 0.5 * 0.1 = 0.05, or
    // -26 dB, while far from the band the curve stays at -20 dB.
    const float b = section_magnitude_squared (t.deq_sections[channel][band], frequencyHz);
    const float value = (1.0f - b * (1.0f - t.deq_mix[channel][band][level])) * kLevelAmplitude[level];
    // The comparison is also false for a value that is not a number, so such a result ends at the
    // floor instead of reaching the graph.
    return value > 0.0f ? to_db (value) : RESPONSE_FLOOR;
}
} // namespace

// The address is a constant initialiser, so the pointer is already set when constructors of other
// static objects run.
ResponseTables* theResponseTables = &processTables;

UnitPhase::UnitPhase (float frequencyHz)
{
    const float w = kTwoPi * frequencyHz / DISPLAY_SAMPLE_RATE;
    c = std::cos (w);
    s = std::sin (w);
    // Double-angle identities give the values for 2w from those for w and save a second sine and
    // cosine call.
    c2 = c * c - s * s;
    s2 = 2.0f * c * s;
}

ScopedResponseTables::ScopedResponseTables() : previous (theResponseTables)
{
    // From here on the designers and callbacks work on the fresh record, which has no graphs
    // installed, so designs made in the scope move no handles of the previous record's graphs.
    theResponseTables = &fresh;
}

ScopedResponseTables::~ScopedResponseTables()
{
    // Scopes must end in the reverse of the order they began; otherwise the pointer is put back to
    // a record that may already be gone.
    theResponseTables = previous;
}

//==============================================================================
bool peq_section (int type, float freqHz, float gainDb, float q, BiquadSection& out)
{
    const float K = prewarp (freqHz);
    const float KK = K * K;
    const float V = linear_gain (gainDb);
    // The design is built in a local and copied to out only after the switch, so an unknown type
    // leaves the caller's section as it was.
    BiquadSection s;

    switch (type)
    {
        case 0:
            // "OFF" has to be a pass-through here, because the PEQ bands are multiplied together
            // and an all-zero section would send the whole curve to the floor.
            s = identity_section();
            break;

        case 1: // bilinear (s^2 + s A/q + 1) / (s^2 + s / (A q) + 1), A = sqrt(V)
        {
            // The centre gain is the ratio of the two middle terms, (A / q) / (1 / (A q)) = V,
            // whatever q is. Replacing V by 1 / V swaps numerator and denominator, so boost and
            // cut are mirror images.
            const float u = K / (std::sqrt (V) * q);
            const float v = 1.0f / (1.0f + u + KK);
            s.a1 = s.b1 = 2.0f * (KK - 1.0f) * v;
            s.a2 = (1.0f - u + KK) * v;
            // b0 would be (1 + V u + KK) v; since (1 + u + KK) v is 1, that is 1 + (V - 1) u v. At
            // 0 dB lift is exactly 0, the b and a coefficients agree and the band is perfectly
            // flat.
            const float lift = (V - 1.0f) * u * v;
            s.b0 = 1.0f + lift;
            s.b2 = s.a2 - lift;
            break;
        }

        case 2: // boost and cut mirror each other: a boost moves the zero, a cut the pole
        {
            // At V = 1 both forms give (K - 1) / (K + 1), so the curve does not jump when the gain
            // crosses 0 dB.
            const float c = V > 1.0f ? (K - 1.0f) / (K + 1.0f) : (K - V) / (K + V);
            // Adding h to both b0 and b1 makes the gain at 0 Hz V (1 + c) / (1 + c) = V, while at
            // half the sample rate the two h terms cancel and the gain is 1.
            const float h = (V - 1.0f) * (1.0f + c) / 2.0f;
            s.b0 = 1.0f + h;
            s.b1 = c + h;
            s.a1 = c;
            break;
        }

        case 3:
            if (V > 1.0f)
            {
                // V scales only the K * K terms and, through its root, the middle one. At 0 Hz the
                // sums are 4 V KK / N over 4 KK / N, a gain of V; at half the sample rate both are
                // 4 / N, a gain of 1.
                const float r = std::sqrt (2.0f * V);
                const float N = 1.0f + kSqrt2 * K + KK;
                s.b0 = (1.0f + r * K + V * KK) / N;
                s.b1 = 2.0f * (V * KK - 1.0f) / N;
                s.b2 = (1.0f - r * K + V * KK) / N;
                s.a1 = 2.0f * (KK - 1.0f) / N;
                s.a2 = (1.0f - kSqrt2 * K + KK) / N;
            }
            else // the inverse of a boost by 1/V
            {
                // Numerator and denominator of the boost trade places, and everything is divided
                // by the new denominator's constant term N. For -6.02 dB, V is 0.5, W is 2 and r
                // is 2, so this curve is the exact mirror of the +6.02 dB one.
                const float W = 1.0f / V;
                const float r = std::sqrt (2.0f * W);
                const float N = 1.0f + r * K + W * KK;
                s.b0 = (1.0f + kSqrt2 * K + KK) / N;
                s.b1 = 2.0f * (KK - 1.0f) / N;
                s.b2 = (1.0f - kSqrt2 * K + KK) / N;
                s.a1 = 2.0f * (W * KK - 1.0f) / N;
                s.a2 = (1.0f - r * K + W * KK) / N;
            }
            break;

        case 4:
        {
            // For a cut the pole moves to K * V instead of the zero, which mirrors the boost. The
            // (V - 1) terms below cancel at 0 Hz, giving a gain of 1, and add up to a gain of V at
            // half the sample rate.
            const float m = V > 1.0f ? K : K * V;
            const float c = (m - 1.0f) / (m + 1.0f);
            s.b0 = 1.0f + (1.0f - c) * (V - 1.0f) / 2.0f;
            s.b1 = c + (c - 1.0f) * (V - 1.0f) / 2.0f;
            s.a1 = c;
            break;
        }

        case 5:
            if (V > 1.0f)
            {
                // The mirror of the low shelf: V now multiplies the constant term, not K * K, so
                // the gain is 1 at 0 Hz and V at half the sample rate.
                const float r = std::sqrt (2.0f * V);
                const float N = 1.0f + kSqrt2 * K + KK;
                s.b0 = (V + r * K + KK) / N;
                s.b1 = 2.0f * (KK - V) / N;
                s.b2 = (V - r * K + KK) / N;
                s.a1 = 2.0f * (KK - 1.0f) / N;
                s.a2 = (1.0f - kSqrt2 * K + KK) / N;
            }
            else // the inverse of a boost by 1/V
            {
                const float W = 1.0f / V;
                const float r = std::sqrt (2.0f * W);
                const float N1 = W + r * K + KK;
                s.b0 = (1.0f + kSqrt2 * K + KK) / N1;
                s.b1 = 2.0f * (KK - 1.0f) / N1;
                s.b2 = (1.0f - kSqrt2 * K + KK) / N1;
                // The denominator is the boost's numerator with every term divided by W, so N2
                // equals N1 / W and rInv equals r / W. The a coefficients are ratios, so the
                // common factor drops out and they still match b coefficients normalised by N1.
                const float rInv = std::sqrt (2.0f / W);
                const float N2 = 1.0f + rInv * K + KK / W;
                s.a1 = 2.0f * (KK / W - 1.0f) / N2;
                s.a2 = (1.0f - rInv * K + KK / W) / N2;
            }
            break;

        case 7:
            // Gain and q have no effect on this type or the next; both have the fixed Butterworth
            // damping.
            butterworth_high_pass (K, s);
            break;

        case 8:
            butterworth_low_pass (K, s);
            break;

        default:
            return false;
    }

    out = s;
    return true;
}

bool deq_section (int type, float freqHz, float q, float gainDb, BiquadSection& out)
{
    const float K = prewarp (freqHz);
    const float KK = K * K;
    BiquadSection s; // "OFF" stays all zeros: the band contributes nothing

    switch (type)
    {
        case 0:
            break;

        case 1: // unit-peak band pass; a boost is narrowed like the peaking filter it stands for
        {
            const float V = linear_gain (gainDb);
            const float alpha = V > 1.0f ? K / (std::sqrt (V) * q) : K / q;
            const float D = 1.0f / (1.0f + alpha + KK);
            // b1 stays 0, which places zeros at 0 Hz and at half the sample rate. At the centre
            // the response is alpha / alpha = 1 for any q or gain, so the depth of the band comes
            // from the mix values alone.
            s.b0 = alpha * D;
            s.b2 = -alpha * D;
            s.a1 = 2.0f * (KK - 1.0f) * D;
            s.a2 = (1.0f - alpha + KK) * D;
            break;
        }

        case 2:
            // This is K / (K + 1) written with 1 / K; the equal b0 and b1 give a gain of 1 at 0 Hz
            // and a zero at half the sample rate.
            s.b0 = s.b1 = 1.0f / (1.0f + 1.0f / K);
            s.a1 = (1.0f - 1.0f / K) / (1.0f + 1.0f / K);
            break;

        case 3:
            butterworth_low_pass (K, s);
            break;

        case 4:
            s.b0 = 1.0f / (K + 1.0f);
            s.b1 = -s.b0;
            s.a1 = (K - 1.0f) / (K + 1.0f);
            break;

        case 5:
            butterworth_high_pass (K, s);
            break;

        default:
            return false;
    }

    out = s;
    return true;
}

DeqLevel deq_level (float gainDb, float thresholdDb, float ratio)
{
    const float G = gainDb;
    const float r = 1.0f - 1.0f / ratio;
    // The ratio must be above 1, or r is 0 and there is nothing to divide by. For -6 dB, threshold
    // -20 dB and ratio 2, r is 0.5 and the level is -20 + 12 = -8 dB; for +6 dB it is -32 dB.
    const float fullGainLevel = thresholdDb - G / r; // T': the input level at which the full gain G is reached
    const bool cut = G <= 0.0f;

    DeqLevel level;
    DeqLevelCurve& k = level.curve;
    if (cut)
    {
        // The curve is 0 above the knee, a parabola through it and a line of slope S below it. The
        // knee spans 10 dB centred on fullGainLevel. For a cut Xhi and Xlo are kept in units of
        // level / 6, not as x, which is why they are negated when compared below.
        k.S = 0.5f - 0.5f / ratio;
        k.Xhi = (fullGainLevel + 5.0f) / 6.0f;
        k.Xlo = (fullGainLevel - 5.0f) / 6.0f;
        // This A makes the parabola A (x + Xhi)^2 reach slope S exactly where the line takes over,
        // and D then makes the two values equal there. Changing one of these constants alone puts
        // a kink or a step in the curve.
        k.A = k.S / (2.0f * (k.Xhi - k.Xlo));
        k.B = 2.0f * k.A * k.Xhi;
        k.C = k.A * k.Xhi * k.Xhi;
        k.D = k.C - (k.B - k.A * k.Xlo - k.S) * k.Xlo;
    }
    else
    {
        // For a boost the full gain holds at low levels and fades as the input gets louder, so the
        // line lies on the loud side and S is negative. Here Xlo and Xhi are already on the x
        // axis, and the parabola is A (x - Xhi)^2.
        k.S = (1.0f / ratio - 1.0f) - 0.5f;
        k.Xlo = -(fullGainLevel + 5.0f) / 6.0f;
        k.Xhi = -(fullGainLevel - 5.0f) / 6.0f;
        k.A = k.S / (2.0f * (k.Xlo - k.Xhi));
        k.B = -2.0f * k.A * k.Xhi;
        k.C = k.A * k.Xhi * k.Xhi;
        k.D = (k.A * k.Xlo + k.B - k.S) * k.Xlo + k.C;
    }

    const float V = linear_gain (G);
    for (int i = 0; i < DEQ_LEVEL_COUNT; ++i)
    {
        // x falls as the level rises, so a larger x means a quieter input. In the -6 dB example
        // the knee runs from x = 0.5 to 2.167: -20 dB (x = 3.333) is on the line with y = 1.5, -10
        // dB (x = 1.667) is in the knee with y = 0.306, and 0 dB gives y = 0.
        const float x = kLevelX[i];
        const float linear = 3.0f * (k.S * x + k.D);
        const float knee = 3.0f * (k.A * x * x + k.B * x + k.C);
        float y;
        if (cut)
            y = x >= -k.Xlo ? linear : (x >= -k.Xhi ? knee : 0.0f);
        else
            y = x >= k.Xhi ? 0.0f : (x >= k.Xlo ? knee : linear);

        level.y[i] = y;
        // y is how far, in dB, the band's effect has faded: at 0 the mix is the full linear gain
        // V, and as y grows it tends to 1, no change. With V = 0.5 and y = 6.02 the mix is 1 - 0.5
        // * 0.5 = 0.75. At 0 dB gain it is 1 for every level.
        level.mix[i] = 1.0f - std::exp (-kNepersPerDb * y) * (1.0f - V);
    }
    return level;
}

BiquadSection identity_section()
{
    BiquadSection s;
    s.b0 = 1.0f;
    return s;
}

BiquadSection xover_first_order_section (float K, bool isLowPass)
{
    BiquadSection s;
    if (isLowPass)
    {
        const float c = 1.0f / K;
        // Equal b0 and b1 put the zero at half the sample rate; the high-pass branch uses opposite
        // signs and puts it at 0 Hz.
        s.b0 = s.b1 = 1.0f / (c + 1.0f);
        s.a1 = (1.0f - c) / (1.0f + c);
    }
    else
    {
        s.b0 = 1.0f / (K + 1.0f);
        s.b1 = -s.b0;
        s.a1 = (K - 1.0f) / (K + 1.0f);
    }
    return s;
}

BiquadSection xover_second_order_section (float K, bool isLowPass, double d)
{
    // Low corners need the extra precision: at 20 Hz K is about 0.00065 and K * K about 4e-7, only
    // a few float steps when added to 1, so a1 and a2 would lose most of what sets the corner.
    const double k = K;
    const double N = k * d + 1.0 + k * k;
    // Both forms share the denominator N; the low-pass one is k * k / N rearranged.
    const double b0 = isLowPass ? 1.0 / (d / k + 1.0 + 1.0 / (k * k)) : 1.0 / N;

    BiquadSection s;
    s.b0 = static_cast<float> (b0);
    s.b1 = static_cast<float> (isLowPass ? 2.0 * b0 : -2.0 * b0);
    s.b2 = s.b0;
    s.a1 = static_cast<float> (2.0 * (k * k - 1.0) / N);
    s.a2 = static_cast<float> ((1.0 - k * d + k * k) / N);
    return s;
}

void xover_side_sections (bool isLowPass, int slopeIndex, float freqHz, BiquadSection out[XOVER_SIDE_SECTIONS])
{
    constexpr double butterworth2 = 1.4142135623730951;
    constexpr double bessel2 = 1.7320508075688772;
    constexpr double butterworth4[2] = { 1.8477590650225735, 0.7653668647301797 };
    constexpr double butterworth8[4] = { 1.9615705608064609, 1.6629392246050905, 1.1111404660392046,
                                         0.39018064403225666 };
    // Fourth-order Bessel: two pole pairs at 1.0588 f and 0.9444 f, paired with their dampings as the
    // amplifier's own filter pairs them (so the drawing matches what the amplifier does).
    constexpr double besselDampingA = 1.241405963897705;
    constexpr double besselDampingB = 1.9159488677978516;
    constexpr float besselAbove = 3.3263733f; // pi x 1.0588175
    constexpr float besselBelow = 2.9670765f; // pi x 0.9444498

    const float K = prewarp (freqHz);
    // n is the next free section; both helpers below write there and advance it, so a slope may
    // add at most four sections.
    int n = 0;
    auto first = [&] { out[n++] = xover_first_order_section (K, isLowPass); };
    auto second = [&] (double d) { out[n++] = xover_second_order_section (K, isLowPass, d); };

    switch (slopeIndex)
    {
        case 1: first(); break;
        case 2: second (butterworth2); break;
        case 3: second (bessel2); break;
        case 4: first(); first(); break;
        // Two equal first-order sections are each at -3.01 dB at the corner, so the side is at
        // -6.02 dB there, as a Linkwitz-Riley crossover requires. "LR24" and "LR48" likewise use a
        // Butterworth set twice.
        case 5: first(); second (1.0); break;
        case 6: second (butterworth4[0]); second (butterworth4[1]); break;
        case 7:
        {
            // The two pole pairs have their own corners, so the shared K is not used: for 1000 Hz
            // they are designed at about 1059 and 944 Hz. The dampings change places between
            // low-pass and high-pass.
            const float kAbove = std::tan (besselAbove * freqHz / DISPLAY_SAMPLE_RATE);
            const float kBelow = std::tan (besselBelow * freqHz / DISPLAY_SAMPLE_RATE);
            out[n++] = xover_second_order_section (kAbove, isLowPass, isLowPass ? besselDampingB : besselDampingA);
            out[n++] = xover_second_order_section (kBelow, isLowPass, isLowPass ? besselDampingA : besselDampingB);
            break;
        }
        case 8: second (butterworth2); second (butterworth2); break;
        case 9: for (double d : butterworth8) second (d); break;
        // The index runs 0, 1, 0, 1, using each damping twice and filling all four sections.
        case 10: for (int i = 0; i < 4; ++i) second (butterworth4[i % 2]); break;
        default: break; // "OFF" and unknown slopes: all pass-through
    }

    // Unused sections must be overwritten, not skipped: out may be the live table, where sections
    // of a steeper earlier slope would otherwise go on shaping the curve.
    while (n < XOVER_SIDE_SECTIONS)
        out[n++] = identity_section();
}

//==============================================================================
void peq_band_design (int channel, int band, int type, float freqHz, float gainDb, float q)
{
    ResponseTables& t = *theResponseTables;
    if (! valid_channel (channel) || band < 0 || band >= PEQ_BAND_COUNT)
        return;
    // A rejected type returns before the frequency is stored, so filter, frequency and handle go
    // on describing the same earlier design.
    if (! peq_section (type, freqHz, gainDb, q, t.peq_sections[channel][band]))
        return;

    t.peq_band_frequency[channel][band] = freqHz;
    // Only the displayed channel's handles: a change of the other channel (received, or its copy)
    // must not move a handle off the curve in front.
    if (channel != t.peq_display_channel)
        return;
    // The selection changes even when no PEQ graph is installed, because the index belongs to the
    // record and not to a graph.
    t.selected_handle = band;
    if (t.peq_graph != nullptr)
        t.peq_graph->setHandleFrequency (band, freqHz);
}

void deq_band_design (int channel, int band, int type, float freqHz, float q, float gainDb, float thresholdDb,
                      float ratio)
{
    ResponseTables& t = *theResponseTables;
    if (! valid_channel (channel) || band < 0 || band >= DEQ_BAND_COUNT)
        return;

    deq_section (type, freqHz, q, gainDb, t.deq_sections[channel][band]);

    const DeqLevel level = deq_level (gainDb, thresholdDb, ratio);
    t.deq_level_curve[channel][band] = level.curve;
    // The drawn curves read these mix values; the curve constants stored above are not used by the
    // callbacks here.
    for (int i = 0; i < DEQ_LEVEL_COUNT; ++i)
        t.deq_mix[channel][band][i] = level.mix[i];

    // Kept for either channel. Only the displayed one goes on to a graph, where the handle index
    // is 0 because each band has a graph of its own.
    t.deq_band_frequency[channel][band] = freqHz;
    // The page's tab alone chooses the displayed channel; another channel's design moves no handle.
    if (channel == t.deq_display_channel && t.deq_graphs[band] != nullptr)
        t.deq_graphs[band]->setHandleFrequency (0, freqHz);
}

void xover_side_design (int channel, bool isLowPass, int slopeIndex, float freqHz)
{
    if (! valid_channel (channel))
        return;
    // Points straight at sections 0 to 3 or 4 to 7 of the channel, so the call below replaces the
    // side in place and leaves the opposite side alone.
    BiquadSection* side = theResponseTables->xover_sections[channel] + (isLowPass ? XOVER_SIDE_SECTIONS : 0);
    xover_side_sections (isLowPass, slopeIndex, freqHz, side);
}

namespace
{
BiquadSection* xover_section (int channel, int section)
{
    if (! valid_channel (channel) || section < 0 || section >= XOVER_SECTION_COUNT)
        return nullptr;
    // The pointer leads into the record installed at this moment, so the helpers use it at once
    // and do not keep it.
    return &theResponseTables->xover_sections[channel][section];
}
} // namespace

void xover_section_identity (int channel, int section)
{
    if (auto* s = xover_section (channel, section))
        *s = identity_section();
}

void xover_first_order (float K, int channel, bool isLowPass, int section)
{
    // isLowPass selects the formula only; the slot comes from section, so a low-pass section
    // belongs at 4 to 7.
    if (auto* s = xover_section (channel, section))
        *s = xover_first_order_section (K, isLowPass);
}

void xover_second_order (float K, int channel, bool isLowPass, double d, int section)
{
    if (auto* s = xover_section (channel, section))
        *s = xover_second_order_section (K, isLowPass, d);
}

//==============================================================================
float magnitude_squared_at (const BiquadSection& section, const UnitPhase& phase)
{
    return magnitude_squared (section, phase);
}

std::complex<float> section_response_at (const BiquadSection& q, const UnitPhase& p)
{
    // z^-1 = cos w - j sin w: the same sums as the squared magnitude, with the imaginary parts' sign.
    const std::complex<float> numerator (q.b0 + q.b1 * p.c + q.b2 * p.c2, -(q.b1 * p.s + q.b2 * p.s2));
    const std::complex<float> denominator (1.0f + q.a1 * p.c + q.a2 * p.c2, -(q.a1 * p.s + q.a2 * p.s2));
    return numerator / denominator;
}

std::complex<float> response_complex_product (const BiquadSection* sections, int count, float frequencyHz)
{
    // One phase serves all sections, so the sine and cosine are computed once per frequency and
    // not once per section.
    const UnitPhase phase (frequencyHz);
    // Starting from 1 + 0j makes an empty list of sections a flat response with no phase shift.
    std::complex<float> result (1.0f, 0.0f);
    for (int i = 0; i < count; ++i)
        result *= section_response_at (sections[i], phase);
    return result;
}

float section_magnitude_squared (const BiquadSection& section, float frequencyHz)
{
    // Each call computes its own sine and cosine; for several sections at one frequency
    // response_product does that once.
    return magnitude_squared (section, UnitPhase (frequencyHz));
}

float response_product (const BiquadSection* sections, int count, float frequencyHz)
{
    return product (sections, count, UnitPhase (frequencyHz));
}

float xover_response (int curve, float frequencyHz)
{
    const ResponseTables& t = *theResponseTables;
    if (! valid_channel (curve))
        return RESPONSE_FLOOR;

    // High-pass and low-pass sides are multiplied in series. A side that was never designed is all
    // zeros, which makes P 0 and returns the floor.
    const float P = response_product (t.xover_sections[curve], XOVER_SECTION_COUNT, frequencyHz);
    // to_db of a squared magnitude is already twice the level, so the gain is doubled to stay on
    // the same scale: P = 0.5 with a gain of -3 dB gives -6.02 - 6 = -12.02.
    return P > 0.0f ? to_db (P) + 2.0f * t.xover_gain[curve] : RESPONSE_FLOOR;
}

float peq_response (int, float frequencyHz)
{
    const ResponseTables& t = *theResponseTables;
    const int channel = t.peq_display_channel;
    if (! valid_channel (channel))
        return RESPONSE_FLOOR;

    const UnitPhase phase (frequencyHz);
    float P = product (t.peq_sections[channel], PEQ_BAND_COUNT, phase);
    float offset = 0.0f;
    if (t.peq_shows_xover)
    {
        // The crossover joins as a further factor under the same phase, and its gain is doubled
        // for the same reason as in xover_response.
        P *= product (t.xover_sections[channel], XOVER_SECTION_COUNT, phase);
        offset = 2.0f * t.xover_gain[channel];
    }
    // Guarded in both modes: bands never designed are zero and would give log(0).
    return P > 0.0f ? to_db (P) + offset : RESPONSE_FLOOR;
}

float deq_response_band1 (int curve, float frequencyHz)
{
    // A graph callback receives only a curve and a frequency, so the band is fixed by the choice
    // of function and curve carries the input level.
    return deq_band_response (0, curve, frequencyHz);
}

float deq_response_band2 (int curve, float frequencyHz)
{
    return deq_band_response (1, curve, frequencyHz);
}
