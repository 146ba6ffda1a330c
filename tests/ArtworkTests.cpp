// Artwork: every picture has its size and is not empty.
#include "resources/Artwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// Counts the pixels with an alpha above 128, so faint edges and a pixel at exactly 128 are left
// out. An image without pixels gives 0.
int opaquePixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    return count;
}
} // namespace

TEST (Artwork, SizesAndContent)
{
    // The text in what names the picture in a failure message and also becomes its file name when
    // the pictures are written out.
    struct Case { juce::Image image; int w, h; const char* what; };
    // The two scales are drawn to the size asked for, so their expected width and height repeat
    // the first two arguments; the other pictures have sizes of their own.
    const Case cases[] = {
        { artwork::modelName (0), 103, 11, "model 0 lettering" },
        { artwork::modelName (1), 113, 11, "model 1 lettering" },
        { artwork::modelName (2), 113, 11, "model 2 lettering" },
        { artwork::brandLogo(), 106, 86, "logo" },
        { artwork::familyLettering(), 151, 86, "family lettering" },
        { artwork::amplifierRange(), 714, 361, "range" },
        { artwork::modelFront (2), 350, 84, "model front" },
        { artwork::modePicture (4), 580, 102, "mode picture" },
        { artwork::statusIcon (artwork::Block::limiter, true), 48, 48, "status icon" },
        { artwork::frequencyScale (673, 19, 7.0f, 660.0f), 673, 19, "frequency scale" },
        { artwork::levelScale (24, 127, { "+15", "0 dB", "-15" }), 24, 127, "level scale" },
    };
    // TESSARO_ARTWORK_DIR=folder writes every picture there as PNG, to look at them.
    const char* dumpDir = std::getenv ("TESSARO_ARTWORK_DIR");
    for (const auto& c : cases)
    {
        if (dumpDir != nullptr)
        {
            juce::PNGImageFormat png;
            // Spaces turn into hyphens, so "model 0 lettering" is written as
            // model-0-lettering.png.
            juce::FileOutputStream out (juce::File (dumpDir).getChildFile (juce::String (c.what).replaceCharacter (' ', '-') + ".png"));
            // A FileOutputStream on an existing file starts at its end. Without going back to 0
            // and truncating, a second run would append its PNG to the old one.
            out.setPosition (0);
            out.truncate();
            png.writeImageToStream (c.image, out);
        }
        EXPECT_EQ (c.image.getWidth(), c.w) << c.what;
        EXPECT_EQ (c.image.getHeight(), c.h) << c.what;
        // The size alone would also pass for a blank image; at least 11 clearly visible pixels are
        // needed.
        EXPECT_GT (opaquePixels (c.image), 10) << c.what;
    }
    // The valid indices here are 0 to 2; one past them gives an invalid image, which callers can
    // test for.
    EXPECT_FALSE (artwork::modelName (3).isValid());
    // Comparing one pixel in the upper half of the 48 by 48 icon is enough to show that the on and
    // off states are drawn differently.
    EXPECT_NE (artwork::statusIcon (artwork::Block::peq, true).getPixelAt (24, 12),
               artwork::statusIcon (artwork::Block::peq, false).getPixelAt (24, 12));
}

// Frequency labels never touch ("400500600"), and the decades always stay.
TEST (Artwork, FrequencyLabelsKeepClearOfEachOther)
{
    struct Case { int width, height; float offset, graphWidth; };
    // The graph is narrower than its picture: 7 + 660 = 667 leaves 6 pixels to the right of 673,
    // and 8 + 320 = 328 leaves 6 of 334. The labels must fit into the whole picture, not into the
    // graph.
    for (const Case c : { Case { 673, 19, 7.0f, 660.0f }, Case { 334, 15, 8.0f, 320.0f } })
    {
        const auto labels = artwork::frequencyLabels (c.width, c.height, c.offset, c.graphWidth);
        std::vector<int> shown;
        for (std::size_t i = 0; i < labels.size(); ++i)
        {
            shown.push_back (labels[i].hz);
            EXPECT_GE (labels[i].left, 0.0f);
            EXPECT_LE (labels[i].right, static_cast<float> (c.width));
            if (i > 0)
            {
                // The gap runs from the right edge of one label to the left edge of the next, so
                // labels must come in order from left to right. A label ending at 50 allows the
                // next one from 54 on.
                EXPECT_GE (labels[i].left - labels[i - 1].right, 4.0f) << labels[i - 1].text << " and " << labels[i].text;
            }
        }
        // Besides the decades, the two ends of the axis, 20 and 20000, must survive the thinning.
        for (const int decade : { 20, 100, 1000, 10000, 20000 })
            EXPECT_NE (std::find (shown.begin(), shown.end(), decade), shown.end()) << decade << " Hz on " << c.width;
        // Dropping labels is an easy way to keep the gaps, so a minimum is set: 12 on the 673 wide
        // scale and 7 on the 334 wide one, both more than the five required above.
        EXPECT_GE (shown.size(), c.width > 400 ? 12u : 7u) << "still a useful axis";
    }
}
