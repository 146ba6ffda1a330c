// render-icon: draws the application icon's SVG into a square PNG at build time, so the hicolor
// PNGs always match the SVG in the repository.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char* argv[])
{
    if (argc != 4 || std::atoi (argv[2]) <= 0)
    {
        std::fputs ("usage: render-icon IN.svg SIZE OUT.png\n", stderr);
        return 64;
    }
    const juce::ScopedJuceInitialiser_GUI juce; // drawables are components; they want a message manager
    const int size = std::atoi (argv[2]);

    const auto svg = juce::parseXML (juce::File (argv[1]));
    const auto drawable = svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
    const double width = svg != nullptr ? svg->getDoubleAttribute ("width") : 0.0;
    if (drawable == nullptr || width <= 0.0)
    {
        std::fprintf (stderr, "render-icon: %s: not an SVG with a width\n", argv[1]);
        return 1;
    }

    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        // Scale the whole canvas, not the drawn content's bounds, so the tile keeps its margin.
        drawable->draw (g, 1.0f, juce::AffineTransform::scale ((float) (size / width)));
    }

    const juce::File out (argv[3]);
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "render-icon: %s: cannot be written\n", argv[3]);
        return 1;
    }
    return 0;
}
