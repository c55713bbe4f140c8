// Signed distance fields of glyph bitmaps by the published anti-aliased Euclidean distance
// transform "edtaa3": the distance of each pixel to the glyph's edge, estimated from the
// coverage of the pixels along the edge, outside and inside the glyph.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "text/FontFreeType.h"

namespace mica {
namespace {

// Stands for "no edge found yet": pixels without coverage start at this distance, and so does a
// candidate whose edge pixel has none.
constexpr double kFar = 1000000.0;
// A candidate has to be closer by more than this, so rounding differences cannot keep the sweeps
// in edtaa3 running.
constexpr double kEpsilon = 1e-3;

// Local gradient of the coverage at pixels on the edge (coverage strictly between 0 and 1).
void computegradient(const double* img, int w, int h, double* gx, double* gy)
{
    // Weights the direct neighbours against the diagonal ones. With 0 in the left column and 1 in
    // the right, gx is 3.41 and gy is 0, which normalises to (1, 0). The outermost rows and
    // columns are not visited, so the neighbour indices stay inside the image; those pixels keep
    // the zeros the caller put there.
    constexpr double sqrt2 = 1.4142136;
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            if (img[k] > 0.0 && img[k] < 1.0) {
                gx[k] = -img[k - w - 1] - sqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] + sqrt2 * img[k + 1] +
                        img[k + w + 1];
                gy[k] = -img[k - w - 1] - sqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] + sqrt2 * img[k + w] +
                        img[k + w + 1];
                double length = gx[k] * gx[k] + gy[k] * gy[k];
                if (length > 0.0) {
                    length = std::sqrt(length);
                    gx[k] /= length;
                    gy[k] /= length;
                }
            }
        }
    }
}

// Distance from a pixel's centre to the edge through it, from its coverage and the edge direction.
double edgedf(double gx, double gy, double a)
{
    // An edge parallel to a pixel side moves linearly with coverage: 0.5 puts it through the
    // centre (distance 0), and 1 gives -0.5. A pixel without a gradient takes this path too, which
    // also keeps gy / gx below from dividing by zero.
    if (gx == 0.0 || gy == 0.0)
        return 0.5 - a;
    const double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0) {
        gx /= length;
        gy /= length;
    }
    // By symmetry only the octant with gx >= gy > 0 has to be solved.
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    if (gx < gy) {
        const double t = gx;
        gx = gy;
        gy = t;
    }
    // Coverage at which the edge stops cutting off just a corner triangle. For the direction (0.8,
    // 0.6) it is 0.375; both the triangle formula and the linear one give 0.1 there, so the result
    // has no jump. The last branch mirrors the first for a nearly full pixel.
    const double a1 = 0.5 * gy / gx;
    if (a < a1)
        return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1)
        return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

// Distance of a pixel to the edge found by its neighbour c. (xc, yc) leads from the edge pixel to
// c, and (xi, yi) from the same edge pixel to the pixel being tested.
double distaa3(const double* img, const double* gximg, const double* gyimg, int w, int c, int xc, int yc, int xi,
               int yi)
{
    // Walking back along c's vector gives the edge pixel itself, whose coverage refines the
    // whole-pixel distance.
    const int closest = c - xc - yc * w;
    double a = img[closest];
    if (a > 1.0)
        a = 1.0;
    if (a < 0.0)
        a = 0.0;
    if (a == 0.0)
        return kFar;
    const double dx = xi;
    const double dy = yi;
    const double di = std::sqrt(dx * dx + dy * dy);
    // A zero vector has no direction, so the local gradient is used instead. Otherwise the
    // direction to the pixel serves as the edge normal: a step of (1, 0) from a fully covered
    // pixel gives 1 - 0.5 = 0.5.
    const double df = di == 0.0 ? edgedf(gximg[closest], gyimg[closest], a) : edgedf(dx, dy, a);
    return di + df;
}

// Fills dist by sweeping edge vectors from neighbour to neighbour. distx and disty hold the vector
// from the nearest known edge pixel to each pixel, and (0, 0) means the pixel itself. Pixels whose
// distance is 0 or less are at or within the edge and are skipped.
void edtaa3(const double* img, const double* gx, const double* gy, int w, int h, int* distx, int* disty, double* dist)
{
    const int n = w * h;
    for (int i = 0; i < n; ++i) {
        distx[i] = 0;
        disty[i] = 0;
        if (img[i] <= 0.0)
            dist[i] = kFar;
        else if (img[i] < 1.0)
            dist[i] = edgedf(gx[i], gy[i], img[i]);
        else
            dist[i] = 0.0;
    }

    const int offsetU = -w, offsetD = w, offsetR = 1, offsetL = -1;
    const int offsetUR = -w + 1, offsetUL = -w - 1, offsetDR = w + 1, offsetDL = w - 1;
    bool changed = false;
    double olddist = 0.0;
    // Takes the candidate's edge vector plus the step (dx, dy) when that brings pixel i closer.
    auto consider = [&](int i, int offset, int dx, int dy) {
        // The caller must first load olddist from dist[i], and must leave out neighbours that lie
        // beyond the left or right border, since the index would wrap into another row.
        const int c = i + offset;
        const int cdistx = distx[c];
        const int cdisty = disty[c];
        const int newdistx = cdistx + dx;
        const int newdisty = cdisty + dy;
        const double newdist = distaa3(img, gx, gy, w, c, cdistx, cdisty, newdistx, newdisty);
        if (newdist < olddist - kEpsilon) {
            distx[i] = newdistx;
            disty[i] = newdisty;
            dist[i] = newdist;
            olddist = newdist;
            changed = true;
        }
    };

    // One round may hand on a vector that is not yet the best, so rounds repeat until nothing
    // changes. Each accepted candidate lowers a distance by more than kEpsilon, so this ends.
    do {
        changed = false;
        // Downward: every row but the first, from above and the left, then from the right.
        for (int y = 1; y < h; ++y) {
            int i = y * w;
            olddist = dist[i];
            if (olddist > 0.0) {
                consider(i, offsetU, 0, 1);
                consider(i, offsetUR, -1, 1);
            }
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i) {
                olddist = dist[i];
                if (olddist <= 0.0)
                    continue;
                consider(i, offsetL, 1, 0);
                consider(i, offsetUL, 1, 1);
                consider(i, offsetU, 0, 1);
                consider(i, offsetUR, -1, 1);
            }
            olddist = dist[i];
            if (olddist > 0.0) {
                consider(i, offsetL, 1, 0);
                consider(i, offsetUL, 1, 1);
                consider(i, offsetU, 0, 1);
            }
            // The scan above could only carry edges rightwards along the row; this one carries
            // them back to the left.
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i) {
                olddist = dist[i];
                if (olddist <= 0.0)
                    continue;
                consider(i, offsetR, -1, 0);
            }
        }
        // Upward: every row but the last, from below and the right, then from the left.
        for (int y = h - 2; y >= 0; --y) {
            int i = y * w + w - 1;
            olddist = dist[i];
            if (olddist > 0.0) {
                consider(i, offsetD, 0, -1);
                consider(i, offsetDL, 1, -1);
            }
            --i;
            for (int x = w - 2; x > 0; --x, --i) {
                olddist = dist[i];
                if (olddist <= 0.0)
                    continue;
                consider(i, offsetR, -1, 0);
                consider(i, offsetDR, -1, -1);
                consider(i, offsetD, 0, -1);
                consider(i, offsetDL, 1, -1);
            }
            olddist = dist[i];
            if (olddist > 0.0) {
                consider(i, offsetR, -1, 0);
                consider(i, offsetDR, -1, -1);
                consider(i, offsetD, 0, -1);
            }
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i) {
                olddist = dist[i];
                if (olddist <= 0.0)
                    continue;
                consider(i, offsetL, 1, 0);
            }
        }
    } while (changed);
}

} // namespace

// Returns a malloc'd map with one byte per pixel, larger than the glyph by twice the spread each
// way, which the caller has to free; null when memory runs out or a size is negative. The input
// bitmap is not freed.
unsigned char* makeDistanceMap(unsigned char* img, long width, long height)
{
    const long spread = FontFreeType::DistanceMapSpread;
    const long w = width + 2 * spread;
    const long h = height + 2 * spread;
    const size_t n = static_cast<size_t>(w * h);
    // malloc(0) may return null, which would look like a failure.
    auto* out = static_cast<unsigned char*>(std::malloc(n ? n : 1));
    if (!out || width < 0 || height < 0) {
        std::free(out);
        return nullptr;
    }

    // Only the columns are shifted by the spread: the glyph sits on the top rows.
    std::vector<double> data(n, 0.0);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            data[static_cast<size_t>(y * w + spread + x)] = img[y * width + x] / 255.0;

    std::vector<double> gx(n, 0.0);
    std::vector<double> gy(n, 0.0);
    std::vector<int> xdist(n, 0);
    std::vector<int> ydist(n, 0);
    std::vector<double> outside(n, 0.0);
    std::vector<double> inside(n, 0.0);
    const int iw = static_cast<int>(w);
    const int ih = static_cast<int>(h);

    computegradient(data.data(), iw, ih, gx.data(), gy.data());
    edtaa3(data.data(), gx.data(), gy.data(), iw, ih, xdist.data(), ydist.data(), outside.data());
    // Pixels more than half covered have negative distances. They are cut to 0 because the
    // inverted pass measures that side: coverage 0.75 on a straight edge gives outside 0 and
    // inside 0.25.
    for (double& v : outside)
        if (v < 0.0)
            v = 0.0;

    // Inverting the coverage swaps glyph and background, so the same transform now measures from
    // inside the glyph to its edge.
    for (double& v : data)
        v = 1.0 - v;
    std::fill(gx.begin(), gx.end(), 0.0);
    std::fill(gy.begin(), gy.end(), 0.0);
    computegradient(data.data(), iw, ih, gx.data(), gy.data());
    edtaa3(data.data(), gx.data(), gy.data(), iw, ih, xdist.data(), ydist.data(), inside.data());
    for (double& v : inside)
        if (v < 0.0)
            v = 0.0;

    for (size_t i = 0; i < n; ++i) {
        // The edge maps to 128 and each pixel of distance to 16 steps, brighter inside. Three
        // pixels outside gives 80; eight outside reaches 0 and eight inside is capped at 255. The
        // limits also keep the conversion to a byte defined.
        double value = 128.0 - 16.0 * (outside[i] - inside[i]);
        if (value < 0.0)
            value = 0.0;
        if (value > 255.0)
            value = 255.0;
        out[i] = static_cast<unsigned char>(value);
    }
    return out;
}

} // namespace mica
