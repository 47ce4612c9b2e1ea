// Draws the editor's backdrop and button icons and writes them as PNG files.
// Everything is drawn with juce::Graphics so the images can be regenerated and
// reviewed like code; any texture uses a fixed seed so the output is repeatable.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>
#include <iostream>

using namespace juce;

namespace
{
    namespace Palette
    {
        // Shared colours as ARGB values whose 0xff top byte makes each one fully opaque. The slate
        // shades set the backdrop's base gradient. The accent is reused by the backdrop's motifs
        // and by the show-file icon.
        const Colour slateTop { 0xff2c3139 };
        const Colour slateMid { 0xff22262d };
        const Colour slateBottom { 0xff17191e };
        const Colour accent { 0xff46b8b0 };
        const Colour pink { 0xffff4fa3 };
        const Colour pinkLight { 0xffff9fcd };
        const Colour pinkDeep { 0xffd42a7c };
        const Colour glyph { 0xffeef1f4 };
    }

    //==============================================================================
    // Smooth EQ-like curve: a gentle low shelf, a mid bump and a high dip.
    float eqCurve (float t)
    {
        // A Gaussian bump that equals gain at the centre and falls to about 0.37 × gain one width
        // away (d = 1, so exp(-1)).
        auto bell = [] (float x, float centre, float width, float gain)
        {
            const auto d = (x - centre) / width;
            return gain * std::exp (-d * d);
        };

        // The tanh term is a step centred at t = 0.95. Well below that point tanh is about -1, so
        // +0.25 - 0.25 cancels to 0. At t = 1 it gives about -0.43, which pulls the top end down.
        // For example, at t = 0 only the first bell matters: 0.55 × exp(-1.44) ≈ 0.13.
        return bell (t, 0.12f, 0.10f, 0.55f)
             + bell (t, 0.46f, 0.14f, -0.45f)
             + bell (t, 0.78f, 0.09f, 0.80f)
             - 0.25f * std::tanh ((t - 0.95f) * 18.0f) - 0.25f;
    }

    // Samples eqCurve at steps + 1 evenly spaced points across the area and joins them with
    // straight segments, so steps must be at least 1. Values are not clamped, so the path can
    // leave the area wherever eqCurve goes beyond ±1.
    Path makeEqCurvePath (Rectangle<float> area, int steps)
    {
        Path p;

        for (int i = 0; i <= steps; ++i)
        {
            // t runs from 0 to 1 inclusive. With 400 steps, for example, the 401 samples are
            // 0.0025 apart.
            const auto t = (float) i / (float) steps;
            const auto x = area.getX() + t * area.getWidth();
            // Screen y grows downward, so positive curve values rise above the centre line. A
            // value of 1.0 lands exactly on the area's top edge.
            const auto y = area.getCentreY() - eqCurve (t) * area.getHeight() * 0.5f;

            // Only the first sample opens the subpath; every later sample extends it.
            if (i == 0)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
        }

        return p;
    }

    //==============================================================================
    void drawBackground (Graphics& g, int width, int height)
    {
        const auto w = (float) width;
        const auto h = (float) height;
        // The whole image. The overlay gradients below fill all of it and rely on their stops to
        // stay faint.
        const auto bounds = Rectangle<float> (w, h);

        // Base: a calm vertical slate gradient.
        ColourGradient base (Palette::slateTop, 0.0f, 0.0f, Palette::slateBottom, 0.0f, h, false);
        // The mid stop sits at 55% of the height, so the upper part of the panel stays lighter for
        // longer.
        base.addColour (0.55, Palette::slateMid);
        g.setGradientFill (base);
        g.fillAll();

        // A broad, soft light from above the band area, so the panel has some depth.
        {
            // A radial gradient centred 40 px above the top edge at x = 400. Its radius is the
            // distance to the second point, 560 px, and the fixed pixel coordinates assume the
            // 1024-wide backdrop.
            ColourGradient glow (Colour (0xff4a5563).withAlpha (0.28f), 400.0f, -40.0f,
                                 Colour (0xff4a5563).withAlpha (0.0f), 400.0f + 560.0f, -40.0f, true);
            g.setGradientFill (glow);
            g.fillRect (bounds);
        }

        // Darkened corners pull the eye towards the controls.
        {
            // A radial gradient whose radius reaches the top-left corner. For 1024 × 335 the
            // centre is (512, 150.75) and the radius is about 534 px. Points farther out, such as
            // the bottom corners, take the outer colour.
            ColourGradient vignette (Colours::black.withAlpha (0.0f), w * 0.5f, h * 0.45f,
                                     Colours::black.withAlpha (0.32f), 0.0f, 0.0f, true);
            // Keeping the fill almost clear up to 60% of the radius confines most of the darkening
            // to the outer ring.
            vignette.addColour (0.6, Colours::black.withAlpha (0.04f));
            g.setGradientFill (vignette);
            g.fillRect (bounds);
        }

        // Faint grid: texture without competing with the white tick scale.
        g.setColour (Colours::white.withAlpha (0.022f));

        // One-pixel lines every 16 px. For a width of 1024 that is 64 vertical lines from x = 8 to
        // 1016. The horizontal set starts at y = 7, giving 21 lines for a height of 335.
        for (int x = 8; x < width; x += 16)
            g.fillRect ((float) x, 0.0f, 1.0f, h);

        for (int y = 7; y < height; y += 16)
            g.fillRect (0.0f, (float) y, w, 1.0f);

        // Sparse fine speckle, fixed seed so every run writes the same file.
        {
            // The fixed seed yields the same sequence of positions and shades each run. Dots may
            // land on each other and stack their alpha.
            Random rng (0x7a52);

            for (int i = 0; i < 2600; ++i)
            {
                const auto x = (float) rng.nextInt (width);
                const auto y = (float) rng.nextInt (height);
                // Bright and dark dots use different alphas (0.035 and 0.08) because white on dark
                // slate shows far more than black does.
                const auto bright = rng.nextBool();
                g.setColour ((bright ? Colours::white : Colours::black).withAlpha (bright ? 0.035f : 0.08f));
                g.fillRect (x, y, 1.0f, 1.0f);
            }
        }

        // Faint EQ curve motif low across the window, under the controls.
        {
            // The area overhangs each side by 10 px so the stroke's round caps fall outside the
            // image. The curve occupies y 262 to 318.
            const auto curveArea = Rectangle<float> (-10.0f, 262.0f, w + 20.0f, 56.0f);
            const auto curve = makeEqCurvePath (curveArea, 400);

            // A copy of the curve is extended down both sides to the image bottom and closed,
            // forming the region under the curve for the fading fill.
            Path fill (curve);
            fill.lineTo (curveArea.getRight(), h);
            fill.lineTo (curveArea.getX(), h);
            fill.closeSubPath();

            ColourGradient fillGrad (Palette::accent.withAlpha (0.07f), 0.0f, curveArea.getY(),
                                     Palette::accent.withAlpha (0.0f), 0.0f, h, false);
            g.setGradientFill (fillGrad);
            g.fillPath (fill);

            g.setColour (Palette::accent.withAlpha (0.16f));
            g.strokePath (curve, PathStrokeType (1.5f, PathStrokeType::curved, PathStrokeType::rounded));
        }

        // Left strip: a slightly darker column with a thin accent edge.
        {
            // Its 84 px width matches the gradient's end point, so the darkening eases from 0.22
            // to 0.10 alpha across exactly the strip.
            const auto strip = Rectangle<float> (0.0f, 0.0f, 84.0f, h);
            ColourGradient stripGrad (Colours::black.withAlpha (0.22f), 0.0f, 0.0f,
                                      Colours::black.withAlpha (0.10f), 84.0f, 0.0f, false);
            g.setGradientFill (stripGrad);
            g.fillRect (strip);

            // A vertical gradient that is transparent at y = 12 and at h - 12 and fully strong
            // between 25% and 75%. The one-pixel edge at x = 83 therefore fades in and out at its
            // ends.
            ColourGradient edge (Palette::accent.withAlpha (0.0f), 0.0f, 12.0f,
                                 Palette::accent.withAlpha (0.0f), 0.0f, h - 12.0f, false);
            edge.addColour (0.25, Palette::accent.withAlpha (0.45f));
            edge.addColour (0.75, Palette::accent.withAlpha (0.45f));
            g.setGradientFill (edge);
            g.fillRect (83.0f, 12.0f, 1.0f, h - 24.0f);
        }

        // Emblem in the left strip: three faders in a rounded frame.
        {
            // A 44 px square at (20, 28). The outline is inset by half a pixel and shares the
            // fill's 9 px corner radius.
            const auto frame = Rectangle<float> (20.0f, 28.0f, 44.0f, 44.0f);
            g.setColour (Colours::white.withAlpha (0.05f));
            g.fillRoundedRectangle (frame, 9.0f);
            g.setColour (Palette::accent.withAlpha (0.55f));
            g.drawRoundedRectangle (frame.reduced (0.5f), 9.0f, 1.5f);

            // Knob positions as fractions of each track's length measured from the top. A larger
            // value places the knob lower.
            const float knobY[] = { 0.62f, 0.32f, 0.52f };

            for (int i = 0; i < 3; ++i)
            {
                // The tracks are centred at x = 32, 42 and 52, which centres the three around the
                // frame's middle at 42.
                const auto x = frame.getX() + 12.0f + 10.0f * (float) i;
                // The tracks run from y = 37 to 63, a span of 26 px. The first knob, for example,
                // centres at 37 + 0.62 × 26 ≈ 53.1.
                const auto top = frame.getY() + 9.0f;
                const auto bottom = frame.getBottom() - 9.0f;

                g.setColour (Colours::white.withAlpha (0.28f));
                g.fillRoundedRectangle (x - 1.0f, top, 2.0f, bottom - top, 1.0f);

                const auto ky = top + knobY[i] * (bottom - top);
                g.setColour (Colours::white.withAlpha (0.75f));
                g.fillRoundedRectangle (x - 3.5f, ky - 2.5f, 7.0f, 5.0f, 1.5f);
            }

            // A short curve under the emblem, echoing the bottom motif.
            const auto small = makeEqCurvePath ({ 18.0f, 86.0f, 48.0f, 14.0f }, 60);
            // Only 60 samples are used because the curve is just 48 px wide.
            g.setColour (Palette::accent.withAlpha (0.40f));
            g.strokePath (small, PathStrokeType (1.5f, PathStrokeType::curved, PathStrokeType::rounded));
        }

        // Right column: a quiet inset panel with dividers between the control groups.
        {
            // The column spans x 732 to 1019. That leaves a 5 px margin on the 1024-wide backdrop
            // and a 6 px inset top and bottom.
            const auto column = Rectangle<float> (732.0f, 6.0f, 287.0f, h - 12.0f);

            ColourGradient colGrad (Colours::white.withAlpha (0.035f), 0.0f, column.getY(),
                                    Colours::white.withAlpha (0.012f), 0.0f, column.getBottom(), false);
            g.setGradientFill (colGrad);
            g.fillRoundedRectangle (column, 6.0f);

            g.setColour (Colours::white.withAlpha (0.06f));
            g.drawRoundedRectangle (column.reduced (0.5f), 6.0f, 1.0f);

            // Two one-pixel dividers at fixed heights. Each gradient runs over the same inset span
            // as its rect, so it peaks at the middle and vanishes at both ends.
            for (auto y : { 154.0f, 262.0f })
            {
                ColourGradient divider (Colours::white.withAlpha (0.0f), column.getX() + 8.0f, 0.0f,
                                        Colours::white.withAlpha (0.0f), column.getRight() - 8.0f, 0.0f, false);
                divider.addColour (0.5, Colours::white.withAlpha (0.10f));
                g.setGradientFill (divider);
                g.fillRect (column.getX() + 8.0f, y, column.getWidth() - 16.0f, 1.0f);
            }
        }

        // Thin accent line along the bottom edge of the band area.
        {
            // The gradient's end points, 88 and 712, match the rect's 624 px span. With stops at
            // 0.2 and 0.8, the line fades over its outer fifths and sits 4 px above the bottom
            // edge.
            ColourGradient line (Palette::accent.withAlpha (0.0f), 88.0f, 0.0f,
                                 Palette::accent.withAlpha (0.0f), 712.0f, 0.0f, false);
            line.addColour (0.2, Palette::accent.withAlpha (0.35f));
            line.addColour (0.8, Palette::accent.withAlpha (0.35f));
            g.setGradientFill (line);
            g.fillRect (88.0f, h - 4.0f, 624.0f, 1.0f);
        }
    }

    //==============================================================================
    // Round badge shared by the two small toggle icons, so they look like a pair.
    void drawBadge (Graphics& g, float size, Colour ring, Colour fillTop, Colour fillBottom)
    {
        // The disc is inset by 6% on each side and lifted by 1% of the size. For 339 px that is a
        // margin of about 20.3 px and a lift of about 3.4 px.
        const auto margin = size * 0.06f;
        const auto circle = Rectangle<float> (size, size).reduced (margin).translated (0.0f, -size * 0.01f);

        Path disc;
        disc.addEllipse (circle);

        // The shadow radius is 3.5% of the size and it is offset down by 1.5%; for 339 px,
        // roundToInt gives 12 and 5. The shadow is drawn first, so the body covers all of it
        // except the rim that shows around the disc.
        DropShadow (Colours::black.withAlpha (0.55f), roundToInt (size * 0.035f), { 0, roundToInt (size * 0.015f) })
            .drawForPath (g, disc);

        ColourGradient body (fillTop, circle.getCentreX(), circle.getY(),
                             fillBottom, circle.getCentreX(), circle.getBottom(), false);
        g.setGradientFill (body);
        g.fillPath (disc);

        // Soft top highlight.
        {
            // The gradient fades from the disc's top to its centre and is painted into an ellipse
            // inset by 4% of the size.
            ColourGradient sheen (Colours::white.withAlpha (0.14f), circle.getCentreX(), circle.getY(),
                                  Colours::white.withAlpha (0.0f), circle.getCentreX(), circle.getCentreY(), false);
            g.setGradientFill (sheen);
            g.fillEllipse (circle.reduced (size * 0.04f));
        }

        // The ring is inset by half its width, and drawEllipse centres the stroke on the outline.
        // As a result, the ring's outer edge lands on the disc edge.
        const auto ringWidth = size * 0.055f;
        g.setColour (ring);
        g.drawEllipse (circle.reduced (ringWidth * 0.5f), ringWidth);
    }

    // Only the width is used, so the image is assumed to be square.
    void drawPinkNoiseIcon (Graphics& g, int imageSize)
    {
        const auto s = (float) imageSize;
        drawBadge (g, s, Palette::pink, Colour (0xff4b2243), Colour (0xff1f0f1b));

        // A noisy spectrum falling off towards the highs: the 1/f shape of pink noise.
        const auto area = Rectangle<float> (s * 0.21f, s * 0.25f, s * 0.58f, s * 0.44f);
        // 36 segments give 37 points. The jitter RNG has a fixed seed, so the ragged outline is
        // identical on every run.
        const int steps = 36;
        Random rng (1303);

        Path top;
        Path spectrum;
        // The filled shape starts and ends at the baseline so that it closes under the spectrum.
        // The separate top path holds only the outline that gets stroked.
        spectrum.startNewSubPath (area.getX(), area.getBottom());

        for (int i = 0; i <= steps; ++i)
        {
            const auto t = (float) i / (float) steps;
            // log10(1 + 9t) runs from 0 at t = 0 to 1 at t = 1, and is already about 0.74 at t =
            // 0.5.
            const auto fall = std::log10 (1.0f + 9.0f * t); // 0..1, steep at first like a log-frequency slope
            // Jitter is within ±0.065 and is forced to zero at both ends, so the endpoints always
            // sit at levels 0.98 and 0.18.
            const auto jitter = (i == 0 || i == steps) ? 0.0f : (rng.nextFloat() - 0.5f) * 0.13f;
            const auto level = jlimit (0.0f, 1.0f, 0.98f - 0.80f * fall + jitter);
            const auto x = area.getX() + t * area.getWidth();
            const auto y = area.getBottom() - level * area.getHeight();

            spectrum.lineTo (x, y);

            if (i == 0)
                top.startNewSubPath (x, y);
            else
                top.lineTo (x, y);
        }

        spectrum.lineTo (area.getRight(), area.getBottom());
        spectrum.closeSubPath();

        ColourGradient fill (Palette::pinkLight, 0.0f, area.getY(), Palette::pinkDeep, 0.0f, area.getBottom(), false);
        g.setGradientFill (fill);
        g.fillPath (spectrum);

        g.setColour (Colours::white.withAlpha (0.9f));
        g.strokePath (top, PathStrokeType (s * 0.022f, PathStrokeType::mitered, PathStrokeType::rounded));

        // Baseline gives the shape a floor at small sizes.
        g.setColour (Palette::pinkLight);
        // The baseline bar overhangs the spectrum by 2% of the size on each side and hangs just
        // below it.
        g.fillRoundedRectangle (area.getX() - s * 0.02f, area.getBottom(), area.getWidth() + s * 0.04f, s * 0.035f, s * 0.015f);
    }

    void drawShowFileIcon (Graphics& g, int imageSize)
    {
        const auto s = (float) imageSize;
        drawBadge (g, s, Palette::accent, Colour (0xff2d4a4f), Colour (0xff13201f));

        // Document with a folded corner.
        const auto doc = Rectangle<float> (s * 0.27f, s * 0.21f, s * 0.40f, s * 0.52f);
        // The fold cuts a triangle off the top-right corner. The other three corners are rounded
        // with quadratic curves of radius corner.
        const auto fold = s * 0.13f;
        const auto corner = s * 0.03f;

        Path page;
        // The outline runs clockwise from just after the top-left rounding. Each quadraticTo uses
        // the sharp corner as its control point.
        page.startNewSubPath (doc.getX() + corner, doc.getY());
        page.lineTo (doc.getRight() - fold, doc.getY());
        page.lineTo (doc.getRight(), doc.getY() + fold);
        page.lineTo (doc.getRight(), doc.getBottom() - corner);
        page.quadraticTo (doc.getRight(), doc.getBottom(), doc.getRight() - corner, doc.getBottom());
        page.lineTo (doc.getX() + corner, doc.getBottom());
        page.quadraticTo (doc.getX(), doc.getBottom(), doc.getX(), doc.getBottom() - corner);
        page.lineTo (doc.getX(), doc.getY() + corner);
        page.quadraticTo (doc.getX(), doc.getY(), doc.getX() + corner, doc.getY());
        page.closeSubPath();

        g.setColour (Palette::glyph);
        g.fillPath (page);

        // The triangle lies just inside the page's diagonal cut and is filled in a darker tone, so
        // it reads as the folded flap.
        Path dogEar;
        dogEar.startNewSubPath (doc.getRight() - fold, doc.getY());
        dogEar.lineTo (doc.getRight() - fold, doc.getY() + fold);
        dogEar.lineTo (doc.getRight(), doc.getY() + fold);
        dogEar.closeSubPath();
        g.setColour (Colour (0xffa9b7bd));
        g.fillPath (dogEar);

        // Waveform bars across the page.
        const float bars[] = { 0.35f, 0.80f, 1.0f, 0.60f, 0.30f };
        const auto waveArea = Rectangle<float> (doc.getX() + s * 0.07f, doc.getY() + s * 0.17f,
                                                doc.getWidth() - s * 0.17f, s * 0.24f);
        const auto n = (int) std::size (bars);
        // Dividing by n - 1 places the first and last bars' centres on waveArea's left and right
        // edges. For 209 px the spacing is about 12 px.
        const auto step = waveArea.getWidth() / (float) (n - 1);
        const auto barW = s * 0.042f;

        g.setColour (Colour (0xff1f6f69));

        for (int i = 0; i < n; ++i)
        {
            const auto x = waveArea.getX() + step * (float) i;
            const auto half = bars[i] * waveArea.getHeight() * 0.5f;
            g.fillRoundedRectangle (x - barW * 0.5f, waveArea.getCentreY() - half, barW, half * 2.0f, barW * 0.5f);
        }

        // "Open" arrow in a small accent disc at the lower right.
        const auto disc = Rectangle<float> (s * 0.53f, s * 0.53f, s * 0.27f, s * 0.27f);
        Path discPath;
        discPath.addEllipse (disc);
        DropShadow (Colours::black.withAlpha (0.5f), roundToInt (s * 0.02f), {}).drawForPath (g, discPath);
        g.setColour (Palette::accent);
        g.fillPath (discPath);
        g.setColour (Colour (0xff13201f));
        // The dark outline uses the badge's bottom colour to separate the disc from the white
        // page.
        g.drawEllipse (disc, s * 0.022f);

        // The arrow is two open subpaths: a diagonal from lower left to upper right, and an
        // L-shaped head meeting at (c.x + r, c.y - r). Both are stroked with round caps.
        const auto c = disc.getCentre();
        const auto r = disc.getWidth() * 0.24f;
        Path arrow;
        arrow.startNewSubPath (c.x - r, c.y + r);
        arrow.lineTo (c.x + r, c.y - r);
        arrow.startNewSubPath (c.x - r * 0.35f, c.y - r);
        arrow.lineTo (c.x + r, c.y - r);
        arrow.lineTo (c.x + r, c.y + r * 0.35f);

        g.setColour (Colours::white);
        g.strokePath (arrow, PathStrokeType (s * 0.045f, PathStrokeType::curved, PathStrokeType::rounded));
    }

    //==============================================================================
    // Transport glyphs: a thin ring and a solid light symbol, for a dark grey panel.
    void drawTransportIcon (Graphics& g, int imageSize, const std::function<Path (float)>& makeGlyph)
    {
        const auto s = (float) imageSize;
        // The outer circle is inset by 8% and the ring by a further 2%. Stroking it at 4% gives a
        // filled ring path that can be merged with the glyph.
        const auto circle = Rectangle<float> (s, s).reduced (s * 0.08f);

        Path ring;
        ring.addEllipse (circle.reduced (s * 0.02f));
        Path ringStroke;
        PathStrokeType (s * 0.04f).createStrokedPath (ringStroke, ring);

        const auto glyph = makeGlyph (s);

        // The ring and glyph are merged so that a single shadow pass covers both shapes before
        // either one is filled.
        Path both (ringStroke);
        both.addPath (glyph);

        DropShadow (Colours::black.withAlpha (0.45f), roundToInt (s * 0.03f), { 0, roundToInt (s * 0.01f) })
            .drawForPath (g, both);

        g.setColour (Palette::glyph.withAlpha (0.45f));
        g.fillPath (ringStroke);

        // A vertical gradient from 30% to 70% of the height. Glyph areas above or below that band
        // take the end colours.
        ColourGradient fill (Colours::white, 0.0f, s * 0.3f, Colour (0xffd5dade), 0.0f, s * 0.7f, false);
        g.setGradientFill (fill);
        g.fillPath (glyph);
    }

    Path makePlayGlyph (float s)
    {
        // Shifted right so the triangle looks centred in the ring.
        const auto cx = s * 0.535f;
        const auto cy = s * 0.5f;
        // For 300 px, half is 60. The left edge sits at x = 109.5 and the tip at 223.5, so the box
        // around the triangle is centred at 166.5. The corners are rounded by 9 px.
        const auto half = s * 0.20f;

        Path tri;
        tri.addTriangle (cx - half * 0.85f, cy - half,
                         cx + half * 1.05f, cy,
                         cx - half * 0.85f, cy + half);
        return tri.createPathWithRoundedCorners (s * 0.03f);
    }

    Path makeStopGlyph (float s)
    {
        Path square;
        // For 300 px the square's side is 93 px, centred on the image with corners of about 10.5
        // px.
        const auto side = s * 0.31f;
        square.addRoundedRectangle (Rectangle<float> (side, side).withCentre ({ s * 0.5f, s * 0.5f }), s * 0.035f);
        return square;
    }

    Path makeHideGlyph (float s)
    {
        // Collapse: an upward chevron over a bar, like closing a drawer.
        Path chevron;
        // The chevron's apex is at (0.5, 0.365) of the size and its arms end at x = 0.345 and
        // 0.655. Stroking converts it to an outline so it fills like the other glyphs, with the
        // bar placed below at y = 0.60 to 0.66.
        chevron.startNewSubPath (s * 0.345f, s * 0.52f);
        chevron.lineTo (s * 0.5f, s * 0.365f);
        chevron.lineTo (s * 0.655f, s * 0.52f);

        Path glyph;
        PathStrokeType (s * 0.065f, PathStrokeType::mitered, PathStrokeType::rounded).createStrokedPath (glyph, chevron);
        glyph.addRoundedRectangle (s * 0.33f, s * 0.60f, s * 0.34f, s * 0.06f, s * 0.03f);
        return glyph;
    }

    //==============================================================================
    bool writePng (const Image& image, const File& file)
    {
        // FileOutputStream appends to an existing file, so start from scratch.
        if (file.existsAsFile() && ! file.deleteFile())
            return false;

        // A failed delete or open ends early with false, before anything is encoded.
        FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        PNGImageFormat png;
        // Success needs both the encoder's result and a clean stream status.
        return png.writeImageToStream (image, out) && out.getStatus().wasOk();
    }

    bool render (const File& dir, const String& name, int width, int height,
                 const std::function<void (Graphics&, int, int)>& draw)
    {
        // The final true clears the image to transparent, so unpainted areas, such as outside the
        // round badges, stay see-through in the PNG.
        Image image (Image::ARGB, width, height, true);

        {
            // The Graphics context is scoped so it is released before the image is encoded.
            Graphics g (image);
            draw (g, width, height);
        }

        const auto file = dir.getChildFile (name);
        const auto ok = writePng (image, file);
        // Each file reports its own outcome, so a failure is named without stopping the run.
        std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << " (" << width << " x " << height << ")" << std::endl;
        return ok;
    }
}

//==============================================================================
int main (int argc, char* argv[])
{
    // Exactly one argument is required. Any other count prints usage and exits with 2.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <output-directory>" << std::endl;
        return 2;
    }

    // A relative argument resolves against the working directory. The directory may already exist.
    const auto dir = File::getCurrentWorkingDirectory().getChildFile (String::fromUTF8 (argv[1]));

    if (! dir.createDirectory())
    {
        std::cerr << "cannot create " << dir.getFullPathName() << std::endl;
        return 1;
    }

    // Using &= renders every file even after one fails. The process exits with 1 if any write
    // failed.
    bool ok = true;

    ok &= render (dir, "background.png", 1024, 335, drawBackground);
    // The icons are square, so these lambdas pass only the width. drawBackground already matches
    // render's callback signature.
    ok &= render (dir, "pank.png", 339, 339, [] (Graphics& g, int w, int) { drawPinkNoiseIcon (g, w); });
    ok &= render (dir, "show.png", 209, 209, [] (Graphics& g, int w, int) { drawShowFileIcon (g, w); });
    ok &= render (dir, "play.png", 300, 300, [] (Graphics& g, int w, int) { drawTransportIcon (g, w, makePlayGlyph); });
    ok &= render (dir, "stop.png", 300, 300, [] (Graphics& g, int w, int) { drawTransportIcon (g, w, makeStopGlyph); });
    ok &= render (dir, "hide.png", 300, 300, [] (Graphics& g, int w, int) { drawTransportIcon (g, w, makeHideGlyph); });

    return ok ? 0 : 1;
}
