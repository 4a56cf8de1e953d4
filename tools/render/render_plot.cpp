// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zarn-render --plot: the analysis drawn with JUCE's own software renderer
// (no window, no display needed). Left, the reverberation time over
// frequency: the curve the editor displays, and the measured T30 (dots) and
// EDT (rings) of each octave band. Right, the energy decay curves of the
// bands and of the whole, each band beside the straight decay its displayed
// time promises (dashed).
#include "render_analyze.h"

#include "Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace zr::render
{
namespace
{

// The plot's own background, behind both panels and the header.
const juce::Colour kBackground { 0xFF161B21 };
// Text and grid as in the editor; the plot's own colours beside them.
const juce::Colour kGrid = zrui::palette::kDim;
const juce::Colour kText = zrui::palette::kText;
const juce::Colour kCurve { 0xFFE8ECF0 };

juce::Font font(float size)
{
    return zrui::palette::font(size, false);
}

// One colour per band, from red (125 Hz) round to violet (8 kHz).
juce::Colour bandColour(int b)
{
    // Hue climbs with the band index and stops at 0.8 of the circle rather than 1, so the last
    // band never wraps back to the first band's red; with seven bands, for example, band 6 gets
    // hue 0.8 × 6/7 ≈ 0.69.
    return juce::Colour::fromHSV(
        static_cast<float>(b) / static_cast<float>(zr::analysis::kNumBands) * 0.8f, 0.65f, 0.95f, 1.0f);
}

void drawTimes(juce::Graphics& g, const Analysis& a, juce::Rectangle<float> area)
{
    // The vertical scale must fit the displayed curve between 60 Hz and 16 kHz and every measured
    // T30 and EDT; 0.1 s is its floor when nothing larger is found.
    double top = 0.1;
    for (std::size_t j = 0; j < a.curveHz.size(); ++j)
        if (a.curveHz[j] >= 60.0 && a.curveHz[j] <= 16000.0)
            top = std::max(top, a.curveT60[j]);
    // Only measures that exist count; a band whose T30 or EDT could not be measured leaves the
    // scale alone.
    for (const auto& band : a.bands)
        for (const auto& t : { band.t30, band.edt })
            if (t)
                top = std::max(top, *t);
    // 15 % headroom keeps the highest dot or ring inside the panel instead of on its top edge.
    top *= 1.15;

    // Logarithmic frequency axis from 20 Hz at the left edge to 20 kHz at the right (a factor of
    // 1000); 632 Hz, for example, gives log(31.6)/log(1000) = 0.5 and lands halfway.
    const auto x = [&](double hz)
    { return area.getX() + static_cast<float>(std::log(hz / 20.0) / std::log(1000.0)) * area.getWidth(); };
    // 0 s sits on the bottom edge and `top` on the top edge.
    const auto y = [&](double t) { return area.getBottom() - static_cast<float>(t / top) * area.getHeight(); };

    g.setFont(font(10.0f));
    for (const double hz : { 100.0, 1000.0, 10000.0 })
    {
        g.setColour(kGrid);
        g.drawVerticalLine(static_cast<int>(x(hz)), area.getY(), area.getBottom());
        g.setColour(kText);
        g.drawText(hz >= 1000.0 ? juce::String(hz / 1000.0) + " kHz" : juce::String(hz) + " Hz",
            juce::Rectangle<float>(x(hz) - 30.0f, area.getBottom() + 2.0f, 60.0f, 12.0f), juce::Justification::centred);
    }
    // Grid step chosen from the scale's height; for top = 2.3 s the step is 0.5 s, giving lines at
    // 0.5, 1.0, 1.5 and 2.0, since only lines strictly below top are drawn.
    const double step = top > 8.0 ? 2.0 : top > 3.0 ? 1.0 : top > 1.2 ? 0.5 : 0.2;
    for (int i = 1; i * step < top; ++i)
    {
        const double t = i * step;
        g.setColour(kGrid);
        g.drawHorizontalLine(static_cast<int>(y(t)), area.getX(), area.getRight());
        g.setColour(kText);
        g.drawText(juce::String(t, step < 1.0 ? 1 : 0) + " s",
            juce::Rectangle<float>(area.getX() - 40.0f, y(t) - 6.0f, 36.0f, 12.0f), juce::Justification::centredRight);
    }

    juce::Path curve;
    bool started = false;
    for (std::size_t j = 0; j < a.curveHz.size(); ++j)
    {
        // Frequencies with no positive time are skipped; the line then joins the neighbouring
        // points across the gap.
        if (a.curveT60[j] <= 0.0)
            continue;
        // Curve points outside 60 Hz to 16 kHz did not set the scale and may exceed it, so they
        // are clamped to the top edge.
        const juce::Point<float> p(x(a.curveHz[j]), y(std::min(a.curveT60[j], top)));
        started ? curve.lineTo(p) : curve.startNewSubPath(p);
        started = true;
    }
    g.setColour(kCurve);
    g.strokePath(curve, juce::PathStrokeType(1.5f));

    // Each band draws a filled dot for T30 and a slightly larger ring for EDT at its centre
    // frequency, so both stay visible when they coincide; a missing measure draws nothing.
    for (int b = 0; b < zr::analysis::kNumBands; ++b)
    {
        const auto& band = a.bands[static_cast<std::size_t>(b)];
        g.setColour(bandColour(b));
        if (band.t30)
            g.fillEllipse(x(band.centre) - 4.0f, y(*band.t30) - 4.0f, 8.0f, 8.0f);
        if (band.edt)
            g.drawEllipse(x(band.centre) - 5.0f, y(*band.edt) - 5.0f, 10.0f, 10.0f, 1.2f);
    }
    g.setColour(kText);
    g.drawText("RT60: displayed (line), T30 (dot), EDT (ring)", area.withHeight(14.0f).translated(0.0f, -16.0f),
        juce::Justification::centredLeft);
}

void drawDecays(juce::Graphics& g, const Analysis& a, juce::Rectangle<float> area)
{
    // The decay axis runs from 0 dB at the top to −80 dB at the bottom; deeper curve values are
    // clamped to the floor.
    constexpr double floorDb = -80.0;
    double span = 0.1;
    // The time span covers the longest measured T30 or displayed time of any band, plus 30 %,
    // capped at 60 s; designed 2.0 s and T30 2.2 s give 2.86 s.
    for (const auto& band : a.bands)
        span = std::max({ span, band.t30.value_or(0.0), band.designed });
    span = std::min(span * 1.3, 60.0);

    const auto x = [&](double t) { return area.getX() + static_cast<float>(t / span) * area.getWidth(); };
    const auto y = [&](double db) { return area.getY() + static_cast<float>(db / floorDb) * area.getHeight(); };

    g.setFont(font(10.0f));
    // Lines every 20 dB: −20, −40, −60 and −80, the last included because the test is >=.
    for (int i = 1; i * -20.0 >= floorDb; ++i)
    {
        const double db = i * -20.0;
        g.setColour(kGrid);
        g.drawHorizontalLine(static_cast<int>(y(db)), area.getX(), area.getRight());
        g.setColour(kText);
        g.drawText(juce::String(static_cast<int>(db)) + " dB",
            juce::Rectangle<float>(area.getX() - 44.0f, y(db) - 6.0f, 40.0f, 12.0f), juce::Justification::centredRight);
    }
    // As in the left panel; 2.86 s gives 0.5 s lines, and spans up to 1.2 s get 0.1 s lines.
    const double step = span > 8.0 ? 2.0 : span > 3.0 ? 1.0 : span > 1.2 ? 0.5 : 0.1;
    for (int i = 1; i * step < span; ++i)
    {
        const double t = i * step;
        g.setColour(kGrid);
        g.drawVerticalLine(static_cast<int>(x(t)), area.getY(), area.getBottom());
        g.setColour(kText);
        g.drawText(juce::String(t, step < 1.0 ? 1 : 0) + " s",
            juce::Rectangle<float>(x(t) - 20.0f, area.getBottom() + 2.0f, 40.0f, 12.0f), juce::Justification::centred);
    }

    // The clip keeps curves that run past the span or the floor off the axis labels; restoreState
    // lifts it again before the title is drawn outside the area.
    g.saveState();
    g.reduceClipRegion(area.toNearestInt());
    const auto curvePath = [&](const std::vector<double>& edc)
    {
        juce::Path p;
        for (std::size_t i = 0; i < edc.size(); ++i)
        {
            // Sample i of a decay curve lies at i × kEdcStep seconds.
            const juce::Point<float> pt(x(static_cast<double>(i) * Analysis::kEdcStep), y(std::max(edc[i], floorDb)));
            i == 0 ? p.startNewSubPath(pt) : p.lineTo(pt);
        }
        return p;
    };
    const float dashes[] = { 4.0f, 3.0f };
    for (int b = 0; b < zr::analysis::kNumBands; ++b)
    {
        const auto& band = a.bands[static_cast<std::size_t>(b)];
        g.setColour(bandColour(b).withAlpha(0.55f));
        // A band without a positive displayed time gets no dashed line.
        if (band.designed > 0.0)
        {
            juce::Path promised, dashed;
            promised.startNewSubPath(x(0.0), y(0.0));
            // A straight decay of 60 dB in `designed` seconds reaches the −80 dB floor at designed
            // × 80/60; 3 s reaches it at 4 s.
            promised.lineTo(x(band.designed * floorDb / -60.0), y(floorDb));
            // The dashed stroke is an outline of 4-pixel dashes with 3-pixel gaps, so it is filled
            // rather than stroked.
            juce::PathStrokeType(1.0f).createDashedStroke(dashed, promised, dashes, 2);
            g.fillPath(dashed);
        }
        g.setColour(bandColour(b));
        g.strokePath(curvePath(band.edcDb), juce::PathStrokeType(1.2f));
    }
    g.setColour(kCurve);
    // The broadband curve is drawn last and thickest, on top of the bands.
    g.strokePath(curvePath(a.broadband.edcDb), juce::PathStrokeType(1.8f));
    g.restoreState();

    g.setColour(kText);
    g.drawText("energy decay: measured (solid), displayed (dashed)", area.withHeight(14.0f).translated(0.0f, -16.0f),
        juce::Justification::centredLeft);
}

} // namespace

std::vector<unsigned char> analysisPng(const Analysis& a, int width, int height)
{
    // An RGB image cleared on creation, drawn by the software renderer so no display is involved.
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        // The Graphics lives only inside this block, so drawing is finished before the image is
        // encoded.
        juce::Graphics g(image);
        g.fillAll(kBackground);
        const auto w = static_cast<float>(width), h = static_cast<float>(height);

        g.setColour(kCurve);
        g.setFont(font(13.0f));
        g.drawText(juce::String(a.programName) + "  " + juce::String(a.sampleRate / 1000.0, 1) + " kHz",
            juce::Rectangle<float>(10.0f, 4.0f, w - 20.0f, 16.0f), juce::Justification::centredLeft);

        // The band colours, as a legend along the bottom.
        g.setFont(font(10.0f));
        for (int b = 0; b < zr::analysis::kNumBands; ++b)
        {
            const double c = zr::analysis::kBandCentres[b];
            g.setColour(bandColour(b));
            g.drawText(c >= 1000.0 ? juce::String(c / 1000.0) + "k" : juce::String(c),
                juce::Rectangle<float>(10.0f + static_cast<float>(b) * 40.0f, h - 14.0f, 40.0f, 12.0f),
                juce::Justification::centredLeft);
        }

        // Two side-by-side panels; the 44-pixel left margins hold the value labels, and the 34
        // pixels below hold the axis labels and the legend.
        drawTimes(g, a, juce::Rectangle<float>(44.0f, 44.0f, w * 0.5f - 60.0f, h - 44.0f - 34.0f));
        drawDecays(g, a, juce::Rectangle<float>(w * 0.5f + 44.0f, 44.0f, w * 0.5f - 56.0f, h - 44.0f - 34.0f));
    }
    juce::MemoryOutputStream encoded;
    // An empty result means the PNG could not be encoded; callers must treat it as a failure.
    if (! juce::PNGImageFormat().writeImageToStream(image, encoded))
        return {};
    const auto* bytes = static_cast<const unsigned char*>(encoded.getData());
    return { bytes, bytes + encoded.getDataSize() };
}

} // namespace zr::render
