// render-icon: draws the application icon's SVG into a square PNG at build time, so the hicolor
// PNGs always match the SVG in the repository.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char* argv[])
{
    if (argc != 4 || std::atoi (argv[2]) <= 0)
    {
        std::fputs ("usage: render-icon IN.svg SIZE OUT.png|OUT.ico\n", stderr);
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

    auto render = [&] (int pixels) {
        juce::Image image (juce::Image::ARGB, pixels, pixels, true);
        juce::Graphics g (image);
        // Scale the whole canvas, not the drawn content's bounds, so the tile keeps its margin.
        drawable->draw (g, 1.0f, juce::AffineTransform::scale ((float) (pixels / width)));
        return image;
    };
    auto pngOf = [] (const juce::Image& image, juce::OutputStream& stream) {
        return juce::PNGImageFormat().writeImageToStream (image, stream);
    };

    const juce::File out (argv[3]);
    out.deleteFile();
    juce::FileOutputStream stream (out);
    bool written = stream.openedOk();
    if (written && out.hasFileExtension ("ico"))
    {
        // A Windows icon: the small sizes Explorer and the taskbar pick, and SIZE, each as a PNG
        // inside the icon directory (read by Windows Vista and later).
        juce::Array<int> sizes { 16, 24, 32, 48 };
        sizes.addIfNotAlreadyThere (size);
        juce::Array<juce::MemoryBlock> images;
        for (int pixels : sizes)
        {
            juce::MemoryOutputStream encoded;
            written = written && pngOf (render (pixels), encoded);
            images.add (encoded.getMemoryBlock());
        }
        stream.writeShort (0);
        stream.writeShort (1); // an icon, not a cursor
        stream.writeShort ((short) sizes.size());
        int offset = 6 + 16 * sizes.size();
        for (int i = 0; i < sizes.size(); ++i)
        {
            stream.writeByte ((char) (sizes[i] >= 256 ? 0 : sizes[i])); // 0 stands for 256
            stream.writeByte ((char) (sizes[i] >= 256 ? 0 : sizes[i]));
            stream.writeByte (0);
            stream.writeByte (0);
            stream.writeShort (1);
            stream.writeShort (32);
            stream.writeInt ((int) images[i].getSize());
            stream.writeInt (offset);
            offset += (int) images[i].getSize();
        }
        for (const auto& encoded : images)
            written = written && stream.write (encoded.getData(), encoded.getSize());
    }
    else if (written)
    {
        written = pngOf (render (size), stream);
    }
    if (! written)
    {
        std::fprintf (stderr, "render-icon: %s: cannot be written\n", argv[3]);
        return 1;
    }
    return 0;
}
