// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-snapshot out.png [--preset N] [--scale S] [--text-rects FILE]
//
// Renders the editor to a PNG without a display: builds the processor, runs
// a moment of seeded noise through it so the meters, the CPU figure and the
// decay curve show live values, and paints the editor into an image. --scale
// sizes the editor as its corner handle would (0.5 to 2: 2 is 2000 x 1320).
// --text-rects also writes where the painting put text: one rectangle per run
// of glyphs, in the picture's pixels. The glyphs come from the system's fonts,
// which differ between Linux and Windows, so a comparison of the two pictures
// leaves these rectangles out (scripts/test-windows.sh).
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SafeFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
// About 0.4 s: long enough for several curve estimates (one every 0.1 s) and
// for the peak meters to settle on the noise.
constexpr int kNumBlocks = 40;

int usage()
{
    std::cerr << "usage: zarn-snapshot out.png [--preset N] [--scale S] [--text-rects FILE]\n";
    return 2;
}

// A graphics context that paints through the software renderer it wraps and
// notes the pixels each glyph can touch. It follows the transform the way the
// renderer does, so the boxes land where the glyphs land at any scale.
class TextRecorder final : public juce::LowLevelGraphicsContext
{
public:
    explicit TextRecorder(juce::Image& image)
        : inner(image.createLowLevelContext())
    {
    }

    // One rectangle per run of glyphs on a baseline, in device pixels.
    const std::vector<juce::Rectangle<int>>& textRects() const { return runs; }

    bool isVectorDevice() const override { return false; }
    void setOrigin(juce::Point<int> o) override
    {
        inner->setOrigin(o);
        transform = juce::AffineTransform::translation(o).followedBy(transform);
    }
    void addTransform(const juce::AffineTransform& t) override
    {
        inner->addTransform(t);
        transform = t.followedBy(transform);
    }
    float getPhysicalPixelScaleFactor() override { return inner->getPhysicalPixelScaleFactor(); }
    bool clipToRectangle(const juce::Rectangle<int>& r) override { return inner->clipToRectangle(r); }
    bool clipToRectangleList(const juce::RectangleList<int>& r) override { return inner->clipToRectangleList(r); }
    void excludeClipRectangle(const juce::Rectangle<int>& r) override { inner->excludeClipRectangle(r); }
    void clipToPath(const juce::Path& p, const juce::AffineTransform& t) override { inner->clipToPath(p, t); }
    void clipToImageAlpha(const juce::Image& i, const juce::AffineTransform& t) override
    {
        inner->clipToImageAlpha(i, t);
    }
    bool clipRegionIntersects(const juce::Rectangle<int>& r) override { return inner->clipRegionIntersects(r); }
    juce::Rectangle<int> getClipBounds() const override { return inner->getClipBounds(); }
    bool isClipEmpty() const override { return inner->isClipEmpty(); }
    void saveState() override
    {
        inner->saveState();
        savedTransforms.push_back(transform);
    }
    void restoreState() override
    {
        inner->restoreState();
        popTransform();
    }
    void beginTransparencyLayer(float opacity) override
    {
        inner->beginTransparencyLayer(opacity);
        savedTransforms.push_back(transform);
    }
    void endTransparencyLayer() override
    {
        inner->endTransparencyLayer();
        popTransform();
    }
    void setFill(const juce::FillType& f) override { inner->setFill(f); }
    void setOpacity(float o) override { inner->setOpacity(o); }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality q) override { inner->setInterpolationQuality(q); }
    void fillAll() override { inner->fillAll(); }
    void fillRect(const juce::Rectangle<int>& r, bool replace) override { inner->fillRect(r, replace); }
    void fillRect(const juce::Rectangle<float>& r) override { inner->fillRect(r); }
    void fillRectList(const juce::RectangleList<float>& r) override { inner->fillRectList(r); }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override { inner->fillPath(p, t); }
    void drawImage(const juce::Image& i, const juce::AffineTransform& t) override { inner->drawImage(i, t); }
    void drawLine(const juce::Line<float>& l) override { inner->drawLine(l); }
    void setFont(const juce::Font& f) override { inner->setFont(f); }
    const juce::Font& getFont() override { return inner->getFont(); }

    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        noteGlyph(glyphNumber, t);
        inner->drawGlyph(glyphNumber, t);
    }

private:
    void popTransform()
    {
        if (! savedTransforms.empty())
        {
            transform = savedTransforms.back();
            savedTransforms.pop_back();
        }
    }

    void noteGlyph(int glyphNumber, const juce::AffineTransform& t)
    {
        const auto& font = inner->getFont();
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph(glyphNumber, outline);
        if (outline.isEmpty())
            return;

        const float height = font.getHeight();
        const auto toDevice = juce::AffineTransform::scale(height * font.getHorizontalScale(), height)
                                  .followedBy(t)
                                  .followedBy(transform);
        const auto clip = inner->getClipBounds().toFloat().transformedBy(transform);
        const auto box = outline.getBoundsTransformed(toDevice).getIntersection(clip);
        if (box.isEmpty())
            return;
        // The renderer puts a cached glyph on a whole pixel row (and column,
        // for a hinted face) and hinting moves its edges by less than a pixel:
        // a pixel more on every side holds all of it.
        const auto pixels = box.getSmallestIntegerContainer().expanded(1);

        float baseline = 0.0f, unused = 0.0f;
        t.followedBy(transform).transformPoint(unused, baseline);
        // Glyphs of one text are at most a space apart: less than the font's
        // height on the device.
        const float gap = height * std::hypot(transform.mat01, transform.mat11);
        if (! runs.empty() && std::abs(baseline - lastBaseline) < 0.01f && pixels.getX() >= runs.back().getX()
            && static_cast<float>(pixels.getX() - runs.back().getRight()) <= gap)
            runs.back() = runs.back().getUnion(pixels);
        else
            runs.push_back(pixels);
        lastBaseline = baseline;
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> inner;
    juce::AffineTransform transform;
    std::vector<juce::AffineTransform> savedTransforms;
    std::vector<juce::Rectangle<int>> runs;
    float lastBaseline = 0.0f;
};

// The picture, as Component::createComponentSnapshot paints it, with the text
// rectangles of that painting.
juce::Image paintEditor(juce::Component& editor, std::vector<juce::Rectangle<int>>& textRects)
{
    juce::Image image(
        editor.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        TextRecorder recorder(image);
        juce::Graphics g(recorder);
        editor.paintEntireComponent(g, true);
        textRects = recorder.textRects();
    }
    return image;
}

bool writeTextRects(const juce::File& file, const std::vector<juce::Rectangle<int>>& rects, std::string& error)
{
    std::string text = "# zarn-snapshot: where text was drawn, in pixels: x y width height\n";
    for (const auto& r : rects)
        text += std::to_string(r.getX()) + " " + std::to_string(r.getY()) + " " + std::to_string(r.getWidth()) + " "
            + std::to_string(r.getHeight()) + "\n";
    return zr::files::writeFileSafely(file.getFullPathName().toStdString(), text.data(), text.size(), error);
}

void runNoise(ZarnProcessor& processor)
{
    processor.prepareToPlay(kSampleRate, kBlockSize);

    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random(20260101); // fixed seed: the same picture every run

    for (int block = 0; block < kNumBlocks; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer(ch);
            for (int n = 0; n < kBlockSize; ++n)
                samples[n] = 0.5f * (random.nextFloat() - 0.5f);
        }
        processor.processBlock(buffer, midi);
    }
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceGui;

    juce::String outPath;
    juce::String rectsPath;
    int preset = -1;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--preset" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789"))
            preset = juce::String(argv[++i]).getIntValue();
        else if (arg == "--scale" && i + 1 < argc && juce::String(argv[i + 1]).containsOnly("0123456789.")
            && juce::String(argv[i + 1]).getDoubleValue() >= 0.5 && juce::String(argv[i + 1]).getDoubleValue() <= 2.0)
            scale = juce::String(argv[++i]).getDoubleValue();
        else if (arg == "--text-rects" && i + 1 < argc && rectsPath.isEmpty())
            rectsPath = argv[++i];
        else if (! arg.startsWith("-") && outPath.isEmpty())
            outPath = arg;
        else
            return usage();
    }
    if (outPath.isEmpty())
        return usage();

    ZarnProcessor processor;
    if (preset >= 0)
    {
        if (preset >= processor.getNumPrograms())
        {
            std::cerr << "zarn-snapshot: preset " << preset << " out of range 0.." << processor.getNumPrograms() - 1
                      << "\n";
            return 2;
        }
        processor.setCurrentProgram(preset);
    }

    runNoise(processor);

    // The picture shows the scale asked for, whatever size the user's
    // settings remember, and the user's settings file is neither read nor
    // written: the editor gets a scratch file of its own.
    const auto scratchSettings = juce::File::createTempFile("zarn-snapshot.settings");
#ifdef _WIN32
    (void)::_putenv_s("ZARN_SETTINGS_FILE", scratchSettings.getFullPathName().toRawUTF8());
#else
    ::setenv("ZARN_SETTINGS_FILE", scratchSettings.getFullPathName().toRawUTF8(), 1);
#endif
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    if (auto* zarnEditor = dynamic_cast<ZarnEditor*>(editor.get()))
        zarnEditor->setEditorScale(scale);

    // The mode buttons and the preset box follow the processor on the editor's
    // timer, so let it tick a few times before taking the picture.
    juce::Timer::callAfterDelay(150, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    std::vector<juce::Rectangle<int>> textRects;
    const auto image = paintEditor(*editor, textRects);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto file = cwd.getChildFile(outPath);
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    std::string error = "cannot encode the image";
    if (! png.writeImageToStream(image, encoded)
        || ! zr::files::writeFileSafely(
            file.getFullPathName().toStdString(), encoded.getData(), encoded.getDataSize(), error)
        || (rectsPath.isNotEmpty() && ! writeTextRects(cwd.getChildFile(rectsPath), textRects, error)))
    {
        editor.reset();
        scratchSettings.deleteFile();
        std::cerr << "zarn-snapshot: " << error << "\n";
        return 1;
    }

    editor.reset();
    scratchSettings.deleteFile();
    processor.releaseResources();
    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
