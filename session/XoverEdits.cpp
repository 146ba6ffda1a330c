// Editing a crossover side or output gain.
#include "XoverEdits.h"

#include "EditSession.h"

#include "model/Tree.h"
#include "model/XoverSlopes.h"

#include <algorithm>

namespace xover_edits
{
namespace
{
using namespace xover_slopes;
/** Token of a family at slope 0..4 (6, 12, 18, 24, 48 dB); -1 where not offered. */
constexpr int familyToken[4][5] = {
    { 0, 0, 0, 0, 0 },
    { 1, 2, 5, 6, 9 },
    { -1, 3, -1, 7, -1 },
    { -1, 4, -1, 8, 10 },
};
/** Item id of each token in the slope list of its family. */
constexpr int tokenItem[tokenCount] = { 0, 1, 2, 1, 1, 3, 4, 2, 2, 5, 3 };
// These are positions on the 0..600 grid, not hertz. The crossover goes to the middle, and the
// outer sides keep 10 positions from either end.
constexpr int lowestFrequency = 10, crossoverFrequency = 300, highestFrequency = 590;
} // namespace

// Family 1 with choice 4 sets slope to 3 and gives token 6. Family 3 with choice 0 and slope 0
// finds -1 and falls back to its 12 dB, token 4, while slope itself stays 0.
int sideToken (int family, int choice, int& slope) noexcept
{
    family = std::clamp (family, 0, 3);
    if (choice > 0)
        slope = std::clamp (choice - 1, 0, 4);
    const int token = familyToken[family][std::clamp (slope, 0, 4)];
    return std::clamp (token >= 0 ? token : familyToken[family][1], 0, tokenCount - 1);
}

// Family 3 gives 1, 3 and 4; family 0 gives an empty list. A slope's place in the list plus one is
// its item id, which tokenItem must match.
std::vector<int> offeredSlopes (int family)
{
    std::vector<int> slopes;
    if (family >= 1 && family <= 3)
        for (int p = 0; p < 5; ++p)
            if (familyToken[family][p] >= 0)
                slopes.push_back (p);
    return slopes;
}

int slopeItem (int token) noexcept
{
    return tokenItem[std::clamp (token, 0, tokenCount - 1)];
}

int familyItemChoice (int itemId) noexcept
{
    // Items 3 and 4 start at choice 2 because their rows in familyToken have no 6 dB.
    return itemId <= 1 ? 0 : (itemId == 2 ? 1 : 2);
}

int slopeItemChoice (int family, int itemId) noexcept
{
    const auto slopes = offeredSlopes (family);
    if (itemId < 1 || itemId > static_cast<int> (slopes.size()))
        return 0;
    // Item 2 of family 3 is slope 3, so choice 4. sideToken turns that into token 8, which
    // slopeItem maps back to item 2.
    return slopes[static_cast<std::size_t> (itemId - 1)] + 1;
}

void setSideType (Cxover& side, Cxover* twin, int token)
{
    side.type->setPosition (token);
    if (twin != nullptr)
        twin->type->setPosition (token);
}

void setSideFrequency (Cxover& side, Cxover* twin, int index)
{
    index = std::clamp (index, 0, 600);
    side.freq->setPosition (index);
    if (twin != nullptr)
        twin->freq->setPosition (index);
}

bool sameSides (const Cxover& a, const Cxover& b) noexcept
{
    return a.type->getRawPosition() == b.type->getRawPosition() && a.freq->getRawPosition() == b.freq->getRawPosition();
}

int linkedSide (int side) noexcept
{
    return side == 1 ? 2 : (side == 2 ? 1 : -1);
}

int copyToLinkedSide (Cxover* const (&sides)[4], int side)
{
    const int other = linkedSide (side);
    if (other >= 0)
        copyPositions (*sides[side], *sides[other]);
    return other;
}

bool linkResumes (bool wasLinked, const Cxover& lowPassA, const Cxover& highPassB) noexcept
{
    return wasLinked || sameSides (lowPassA, highPassB);
}

std::vector<int> linkDefaults (Sides sides, int& lowPassSlope)
{
    Cxover& lowPass = *sides[1];
    // Only a side that is off gets a new type, and choice 2 then also sets lowPassSlope to 1. A
    // side already in use keeps its type, but its frequency still moves to the default.
    if (lowPass.type->getPosition() == 0)
        setSideType (lowPass, nullptr, sideToken (1, 2, lowPassSlope));
    setSideFrequency (lowPass, nullptr, crossoverFrequency);
    copyPositions (lowPass, *sides[2]);
    std::vector<int> changed { 2, 1 };
    // With A's high-pass at 350 the crossover at 300 lies below it, so the high-pass drops to 10.
    // Equal positions are left alone.
    if (lowPass.freq->getPosition() < sides[0]->freq->getPosition())
    {
        setSideFrequency (*sides[0], nullptr, lowestFrequency);
        changed.push_back (0);
    }
    if (sides[3]->freq->getPosition() < lowPass.freq->getPosition())
    {
        setSideFrequency (*sides[3], nullptr, highestFrequency);
        changed.push_back (3);
    }
    return changed;
}

void setChannelGain (session::EditSession& session, Cxovergain& gain, Cxovergain* twin, float dB)
{
    gain.gain->setValue (dB);
    if (twin != nullptr)
        twin->gain->setValue (dB);
    session.commit (gain);
    // A locked amplifier makes commit put the old gain back. If 0 dB was to become 3 dB, the twin
    // already holds 3 and this copy returns it to 0 as well.
    if (twin != nullptr)
        copyPositions (gain, *twin);
}
} // namespace xover_edits
