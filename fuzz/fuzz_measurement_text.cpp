// A measurement program's text export, an FRD file or a target curve read by the measurement
// reader (UTF-16, comma decimals, comments and headers included), then looked up as the graphs do.
//
// Input: byte 0 picks the file name the reader is told (it only tells a ".zma" impedance file);
// the rest is the file's bytes.
#include "FuzzChecks.h"

#include "measure/Measurement.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const names[] = { "", "woofer.txt", "tweeter.frd", "woofer.ZMA", "house.csv" };
    const std::string name = names[data[0] % 5];
    const std::string bytes (reinterpret_cast<const char*> (data + 1), size - 1);
    const auto read = measure::readMeasurementText (bytes, name);
    if (! read.ok)
    {
        if (read.error.empty())
            fuzzcheck::fail ("refused without a reason");
        return 0;
    }
    const auto& m = read.measurement;
    if (m.hz.size() < 10 || m.db.size() != m.hz.size() || (m.hasPhase && m.phaseDeg.size() != m.hz.size()))
        fuzzcheck::fail ("a measurement of " + std::to_string (m.hz.size()) + " points with "
                         + std::to_string (m.db.size()) + " levels");
    for (std::size_t i = 0; i < m.hz.size(); ++i)
    {
        if (! std::isfinite (m.hz[i]) || ! std::isfinite (m.db[i]) || (m.hasPhase && ! std::isfinite (m.phaseDeg[i])))
            fuzzcheck::fail ("point " + std::to_string (i) + " is not finite");
        if (i > 0 && ! (m.hz[i] > m.hz[i - 1]))
            fuzzcheck::fail ("frequencies do not rise at point " + std::to_string (i));
    }
    if (! m.covers (m.hz.front()) || ! m.covers (m.hz.back()))
        fuzzcheck::fail ("its own end points are not covered");
    for (const float hz : { 10.0f, 20.0f, 1000.0f, 20000.0f, m.hz.front(), m.hz.back(), std::sqrt (m.hz.front() * m.hz.back()) })
        if (! std::isfinite (m.levelAt (hz)) || ! std::isfinite (m.phaseAt (hz)))
            fuzzcheck::fail ("the level or phase at " + std::to_string (hz) + " Hz is not finite");
    return 0;
}
