/*
 * Animates a node's grid tile by tile. The effects share one scheme: update visits the cells,
 * works out new corners from the original tile rather than from the last frame's, and writes them
 * back, so displacements do not add up. Shuffled and turned-off tiles also fix a random order in
 * startWithTarget, which must therefore run before update can show anything. Both number their
 * cells column by column, as column * height + row, and decode that number with the same height.
 */
#include "actions/ActionTiledGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numeric>
#include <utility>

#include "actions/Grid.h"
#include "actions/detail/GridEffects.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "scene/NodeGrid.h"

namespace mica {

namespace {

constexpr float kPi = detail::kGridPi;
// As a seed, this value leaves the running std::rand sequence alone instead of restarting it. It
// is what -1 becomes when converted to a 32-bit unsigned int.
constexpr unsigned int kContinueSequence = 4294967295u;

using detail::forEachGridTile;

// The draws of the shaky and shattered tiles, corner by corner: all x, then all y, then all z.
void shakeTile(Quad3& coords, int range, bool shakeZ)
{
    Vec3* corners[4] = {&coords.bl, &coords.br, &coords.tl, &coords.tr};
    for (Vec3* c : corners)
        c->x += detail::shakeOffset(range);
    for (Vec3* c : corners)
        c->y += detail::shakeOffset(range);
    // Without z no third round is drawn, so the flag also changes which random numbers the
    // following tiles get.
    if (shakeZ) {
        for (Vec3* c : corners)
            c->z += detail::shakeOffset(range);
    }
}

// Shuffles in place from the back: each entry is swapped with one at or before it, itself
// included. The last round, with i at 0, swaps nothing but still draws a number, so a call uses
// exactly len draws; ending the loop earlier would shift whatever is drawn afterwards. A length of
// 0 starts at -1 and draws nothing.
void shuffleOrder(unsigned int* array, unsigned int len)
{
    for (int i = static_cast<int>(len) - 1; i >= 0; --i) {
        const unsigned int j = static_cast<unsigned int>(std::rand()) % static_cast<unsigned int>(i + 1);
        std::swap(array[i], array[j]);
    }
}

// The grid's step, or a zero vector when there is no node or no grid; offsets multiplied by it
// then vanish and the tile keeps its original corners.
Vec2 stepOf(NodeGrid* node)
{
    GridBase* grid = node ? node->getGrid() : nullptr;
    return grid ? grid->getStep() : Vec2();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ShakyTiles3D and ShatteredTiles3D

ShakyTiles3D* ShakyTiles3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    auto* ret = new (std::nothrow) ShakyTiles3D();
    // If the allocation gave null, the && skips the init and false is handed on with the null
    // pointer. The other create functions rely on the same pattern.
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, range, shakeZ));
}

bool ShakyTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!initWithRange(duration, gridSize, range))
        return false;
    m_shakeZ = shakeZ;
    return true;
}

ShakyTiles3D* ShakyTiles3D::clone() const
{
    return create(m_duration, m_gridSize, m_randrange, m_shakeZ);
}

// Progress plays no part: every update draws fresh offsets. They are added to the original tile,
// so the shaking stays around the home position instead of drifting away.
void ShakyTiles3D::update(float /*time*/)
{
    forEachGridTile(m_gridSize, [&](int i, int j) {
        const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
        Quad3 coords = getOriginalTile(pos);
        shakeTile(coords, m_randrange, m_shakeZ);
        setTile(pos, coords);
    });
}

ShatteredTiles3D* ShatteredTiles3D::create(float duration, const Size& gridSize, int range, bool shatterZ)
{
    auto* ret = new (std::nothrow) ShatteredTiles3D();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, range, shatterZ));
}

bool ShatteredTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ)
{
    if (!initWithRange(duration, gridSize, range))
        return false;
    m_once = false;
    m_shatterZ = shatterZ;
    return true;
}

ShatteredTiles3D* ShatteredTiles3D::clone() const
{
    return create(m_duration, m_gridSize, m_randrange, m_shatterZ);
}

void ShatteredTiles3D::update(float /*time*/)
{
    // The tiles are displaced by the first update only. Later ones return here, so the pieces hold
    // still instead of shaking.
    if (m_once)
        return;
    forEachGridTile(m_gridSize, [&](int i, int j) {
        const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
        Quad3 coords = getOriginalTile(pos);
        shakeTile(coords, m_randrange, m_shatterZ);
        setTile(pos, coords);
    });
    m_once = true;
}

// ---------------------------------------------------------------------------------------------
// ShuffleTiles

ShuffleTiles* ShuffleTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    auto* ret = new (std::nothrow) ShuffleTiles();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, seed));
}

bool ShuffleTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    m_seed = seed;
    // Order and tiles are filled at the start, not here. While the order is empty, getDelta
    // answers zero for any cell.
    m_tilesOrder.clear();
    m_tiles.clear();
    return true;
}

ShuffleTiles* ShuffleTiles::clone() const
{
    return create(m_duration, m_gridSize, m_seed);
}

void ShuffleTiles::shuffle(unsigned int* array, unsigned int len)
{
    shuffleOrder(array, len);
}

// How many cells the tile at this position has to travel. With a height of 3, cell (1, 2) has
// index 5; if the shuffled order holds 9 there, the destination is column 9 / 3 = 3 and row 9 % 3
// = 0, so the delta is (2, -2).
Size ShuffleTiles::getDelta(const Size& pos) const
{
    const auto h = static_cast<unsigned int>(m_gridSize.height);
    const auto index = static_cast<unsigned int>(pos.width * m_gridSize.height + pos.height);
    // A zero height would divide by zero below, and an index past the order would read outside it;
    // both give a tile that stays put.
    if (h == 0 || index >= m_tilesOrder.size())
        return Size();
    const unsigned int n = m_tilesOrder[index];
    const float destinationX = static_cast<float>(n / h);
    const float destinationY = static_cast<float>(n % h);
    return Size(static_cast<float>(static_cast<int>(destinationX - pos.width)),
                static_cast<float>(static_cast<int>(destinationY - pos.height)));
}

// Here the tile's position is its current offset in cells, not a cell of the grid. An offset of
// 1.5 cells with a step of 32 moves the corners by 48.
void ShuffleTiles::placeTile(const Vec2& pos, Tile* tile)
{
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = stepOf(gridNode());
    // Whole pixels, so that tiles that arrive meet edge to edge; a time that is no number (or
    // infinite, times a zero delta) moves no tile.
    const auto dx = static_cast<float>(saturatedInt(tile->position.x * step.x));
    const auto dy = static_cast<float>(saturatedInt(tile->position.y * step.y));
    for (Vec3* c : {&coords.bl, &coords.br, &coords.tl, &coords.tr}) {
        c->x += dx;
        c->y += dy;
    }
    setTile(pos, coords);
}

void ShuffleTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);

    // Seeding at every start makes a rerun shuffle the same way. std::srand is global, so this
    // also restarts the sequence for other users of std::rand.
    if (m_seed != kContinueSequence)
        std::srand(m_seed);

    // A negative product is raised to 0 first, because converting a negative float to unsigned is
    // undefined.
    m_tilesCount = static_cast<unsigned int>(std::max(0.0f, m_gridSize.width * m_gridSize.height));
    m_tilesOrder.assign(m_tilesCount, 0);
    // Starting from 0, 1, 2 and so on, the shuffle only rearranges the numbers. Each destination
    // is thus taken exactly once, and the arrived tiles leave neither gaps nor overlaps.
    std::iota(m_tilesOrder.begin(), m_tilesOrder.end(), 0u);
    shuffle(m_tilesOrder.data(), m_tilesCount);

    m_tiles.assign(m_tilesCount, Tile());
    // Tiles are stored in the order in which the cells are visited. update counts through them in
    // the same way, so the two loops must keep visiting alike.
    size_t index = 0;
    forEachGridTile(m_gridSize, [&](int i, int j) {
        if (index >= m_tiles.size())
            return;
        Tile& tile = m_tiles[index++];
        tile.position = Vec2(static_cast<float>(i), static_cast<float>(j));
        tile.startPosition = tile.position;
        // Needs the shuffled order from above; computed earlier, the delta would be wrong or zero.
        tile.delta = getDelta(Size(static_cast<float>(i), static_cast<float>(j)));
    });
}

void ShuffleTiles::update(float time)
{
    size_t index = 0;
    forEachGridTile(m_gridSize, [&](int i, int j) {
        if (index >= m_tiles.size())
            return;
        Tile& tile = m_tiles[index++];
        // Taken from the whole delta each time, so progress 0 is home, 1 is the destination, and a
        // falling progress moves the tile back.
        tile.position = Vec2(tile.delta.width, tile.delta.height) * time;
        placeTile(Vec2(static_cast<float>(i), static_cast<float>(j)), &tile);
    });
}

// ---------------------------------------------------------------------------------------------
// Fade-out tiles

FadeOutTRTiles* FadeOutTRTiles::create(float duration, const Size& gridSize)
{
    auto* ret = new (std::nothrow) FadeOutTRTiles();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize));
}

FadeOutTRTiles* FadeOutTRTiles::clone() const
{
    return create(m_duration, m_gridSize);
}

// How much of a tile is left: 0 is gone, below 1 is shrunken, 1 or more is whole. Cells with a
// small column plus row go first. On a 16 by 12 grid at time 0.5 the divisor is 8 + 6 = 14, so
// cell (3, 4) gives 0.5 to the sixth, about 0.016, while cell (7, 7) gives 1. The high power keeps
// the band of visibly shrinking tiles narrow.
float FadeOutTRTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(m_gridSize.width, m_gridSize.height) * time;
    // At time 0 the divisor is 0; answering 1 keeps every tile whole.
    if ((n.x + n.y) == 0.0f)
        return 1.0f;
    return std::pow((pos.width + pos.height) / (n.x + n.y), 6.0f);
}

void FadeOutTRTiles::turnOnTile(const Vec2& pos)
{
    setTile(pos, getOriginalTile(pos));
}

void FadeOutTRTiles::turnOffTile(const Vec2& pos)
{
    // The corners of a default quad coincide, which leaves the tile no area to show.
    setTile(pos, Quad3());
}

// Pulls all four corners towards the middle, so that the tile keeps the given fraction of its
// width and height. At 0.25 with a step of 32, each side moves in by 0.75 * 16 = 12 and 8 remain.
void FadeOutTRTiles::transformTile(const Vec2& pos, float distance)
{
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = stepOf(gridNode());
    const float dx = (1 - distance) * (step.x * 0.5f);
    const float dy = (1 - distance) * (step.y * 0.5f);
    coords.bl.x += dx;
    coords.bl.y += dy;
    coords.br.x -= dx;
    coords.br.y += dy;
    coords.tl.x += dx;
    coords.tl.y -= dy;
    coords.tr.x -= dx;
    coords.tr.y -= dy;
    setTile(pos, coords);
}

void FadeOutTRTiles::update(float time)
{
    // Every tile is written at every update, whole ones too, so tiles come back when progress runs
    // backwards.
    forEachGridTile(m_gridSize, [&](int i, int j) {
        const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
        const float distance = testFunc(Size(pos.x, pos.y), time);
        if (distance == 0)
            turnOffTile(pos);
        else if (distance < 1)
            transformTile(pos, distance);
        else
            turnOnTile(pos);
    });
}

FadeOutBLTiles* FadeOutBLTiles::create(float duration, const Size& gridSize)
{
    auto* ret = new (std::nothrow) FadeOutBLTiles();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize));
}

FadeOutBLTiles* FadeOutBLTiles::clone() const
{
    return create(m_duration, m_gridSize);
}

// The fraction of the top-right test turned over: the divisor is the cell's own column plus row,
// and the dividend shrinks with time, so the cells farthest from the bottom left go first. On a 16
// by 12 grid at time 0.5, cell (15, 11) gives 14 / 26 to the sixth, about 0.024.
float FadeOutBLTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(m_gridSize.width, m_gridSize.height) * (1.0f - time);
    // Cell (0, 0) would divide by zero, so it counts as whole at any time.
    if ((pos.width + pos.height) == 0)
        return 1.0f;
    return std::pow((n.x + n.y) / (pos.width + pos.height), 6.0f);
}

FadeOutUpTiles* FadeOutUpTiles::create(float duration, const Size& gridSize)
{
    auto* ret = new (std::nothrow) FadeOutUpTiles();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize));
}

FadeOutUpTiles* FadeOutUpTiles::clone() const
{
    return create(m_duration, m_gridSize);
}

// Only the row counts, so a whole row shrinks together, the lowest first. With 12 rows at time
// 0.5, row 3 gives 3 / 6 to the sixth, about 0.016, and row 6 is still whole.
float FadeOutUpTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(m_gridSize.width, m_gridSize.height) * time;
    if (n.y == 0.0f)
        return 1.0f;
    return std::pow(pos.height / n.y, 6.0f);
}

// Only y changes: the tile closes to a flat strip at its middle height and keeps its full width.
void FadeOutUpTiles::transformTile(const Vec2& pos, float distance)
{
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = stepOf(gridNode());
    const float dy = (1 - distance) * (step.y * 0.5f);
    coords.bl.y += dy;
    coords.br.y += dy;
    coords.tl.y -= dy;
    coords.tr.y -= dy;
    setTile(pos, coords);
}

FadeOutDownTiles* FadeOutDownTiles::create(float duration, const Size& gridSize)
{
    auto* ret = new (std::nothrow) FadeOutDownTiles();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize));
}

FadeOutDownTiles* FadeOutDownTiles::clone() const
{
    return create(m_duration, m_gridSize);
}

// Rows go from the top down. With 12 rows at time 0.5, row 8 gives 6 / 8 to the sixth, about 0.18,
// and row 6 is whole. Row 0 would divide by zero and counts as whole.
float FadeOutDownTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(m_gridSize.width, m_gridSize.height) * (1.0f - time);
    if (pos.height == 0)
        return 1.0f;
    return std::pow(n.y / pos.height, 6.0f);
}

// ---------------------------------------------------------------------------------------------
// TurnOffTiles

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize)
{
    // 0 is a seed like any other, not the value that continues the sequence, so actions made this
    // way repeat the same order at every start.
    return create(duration, gridSize, 0);
}

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    auto* ret = new (std::nothrow) TurnOffTiles();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, seed));
}

bool TurnOffTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    m_seed = seed;
    m_tilesOrder.clear();
    return true;
}

TurnOffTiles* TurnOffTiles::clone() const
{
    return create(m_duration, m_gridSize, m_seed);
}

void TurnOffTiles::shuffle(unsigned int* array, unsigned int len)
{
    shuffleOrder(array, len);
}

void TurnOffTiles::turnOnTile(const Vec2& pos)
{
    setTile(pos, getOriginalTile(pos));
}

void TurnOffTiles::turnOffTile(const Vec2& pos)
{
    setTile(pos, Quad3());
}

void TurnOffTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);

    // Reseeding at each start makes the tiles vanish in the same order every time, unless the seed
    // asks to continue the running sequence.
    if (m_seed != kContinueSequence)
        std::srand(m_seed);

    m_tilesCount = static_cast<unsigned int>(std::max(0.0f, m_gridSize.width * m_gridSize.height));
    m_tilesOrder.assign(m_tilesCount, 0);
    std::iota(m_tilesOrder.begin(), m_tilesOrder.end(), 0u);
    shuffle(m_tilesOrder.data(), m_tilesCount);
}

void TurnOffTiles::update(float time)
{
    const auto h = static_cast<unsigned int>(m_gridSize.height);
    // The row is found with a remainder by h, which must not be 0.
    if (h == 0)
        return;
    // Eases that overshoot hand in times below 0: no tile is off yet.
    const float off = static_cast<float>(m_tilesCount) * time;
    // The fraction is cut off: 12 tiles at time 0.3 give 3.6, so 3 are off. A time above 1 may
    // give more than there are tiles; the loop's own bounds hold it.
    const auto limit = off > 0 ? static_cast<unsigned int>(off) : 0u;
    for (unsigned int k = 0; k < m_tilesCount && k < m_tilesOrder.size(); ++k) {
        const unsigned int n = m_tilesOrder[k];
        // Turns the number back into a cell: with a height of 3, tile 7 is column 2, row 1.
        const Vec2 cell(static_cast<float>(static_cast<unsigned int>(static_cast<float>(n) / m_gridSize.height)),
                        static_cast<float>(n % h));
        // The first entries of the shuffled order are off and the rest are redrawn whole, so
        // lowering the time switches tiles on again in reverse order.
        if (k < limit)
            turnOffTile(cell);
        else
            turnOnTile(cell);
    }
}

// ---------------------------------------------------------------------------------------------
// WavesTiles3D and JumpTiles3D

WavesTiles3D* WavesTiles3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* ret = new (std::nothrow) WavesTiles3D();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, gridSize, waves, amplitude));
}

bool WavesTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_waves = waves;
    return true;
}

WavesTiles3D* WavesTiles3D::clone() const
{
    return create(m_duration, m_gridSize, m_waves, m_amplitude);
}

void WavesTiles3D::update(float time)
{
    forEachGridTile(m_gridSize, [&](int i, int j) {
        const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
        Quad3 coords = getOriginalTile(pos);
        // The first term runs through m_waves full cycles over the action; the second shifts the
        // phase by the tile's place, so the wave travels diagonally across the grid. All four
        // corners get the same z, which keeps each tile flat.
        const float z = std::sin(kPi * time * static_cast<float>(m_waves) * 2 + (coords.bl.y + coords.bl.x) * 0.01f) *
                        m_amplitude * m_amplitudeRate;
        coords.bl.z = z;
        coords.br.z = z;
        coords.tl.z = z;
        coords.tr.z = z;
        setTile(pos, coords);
    });
}

JumpTiles3D* JumpTiles3D::create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude)
{
    auto* ret = new (std::nothrow) JumpTiles3D();
    return autoreleaseIfInit(
        ret, ret && ret->initWithDuration(duration, gridSize, numberOfJumps, amplitude));
}

bool JumpTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps,
                                   float amplitude)
{
    if (!initWithAmplitude(duration, gridSize, amplitude))
        return false;
    m_jumps = numberOfJumps;
    return true;
}

JumpTiles3D* JumpTiles3D::clone() const
{
    return create(m_duration, m_gridSize, m_jumps, m_amplitude);
}

void JumpTiles3D::update(float time)
{
    const float jumps = static_cast<float>(m_jumps);
    const float sinz = std::sin(kPi * time * jumps * 2) * m_amplitude * m_amplitudeRate;
    // Half a cycle ahead of sinz, and so its opposite. With one jump, an amplitude of 20 and a
    // rate of 1, time 0.25 gives 20 for sinz and -20 here.
    const float sinz2 = std::sin(kPi * (jumps * time * 2 + 1)) * m_amplitude * m_amplitudeRate;
    forEachGridTile(m_gridSize, [&](int i, int j) {
        const Vec2 pos(static_cast<float>(i), static_cast<float>(j));
        Quad3 coords = getOriginalTile(pos);
        // Even and odd cells alternate like a chessboard, so side-by-side neighbours move in
        // opposite directions.
        const float lift = ((i + j) % 2 == 0) ? sinz : sinz2;
        coords.bl.z += lift;
        coords.br.z += lift;
        coords.tl.z += lift;
        coords.tr.z += lift;
        setTile(pos, coords);
    });
}

// ---------------------------------------------------------------------------------------------
// SplitRows and SplitCols

SplitRows* SplitRows::create(float duration, unsigned int rows)
{
    auto* ret = new (std::nothrow) SplitRows();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, rows));
}

bool SplitRows::initWithDuration(float duration, unsigned int rows)
{
    // Kept beside the grid size so that clone can pass the count on; the grid itself is a single
    // column with one tile per row.
    m_rows = rows;
    return GridAction::initWithDuration(duration, Size(1, static_cast<float>(rows)));
}

SplitRows* SplitRows::clone() const
{
    return create(m_duration, m_rows);
}

void SplitRows::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // Read once per start, so the distance stays the same for the whole run.
    m_winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitRows::update(float time)
{
    for (unsigned int j = 0; j < static_cast<unsigned int>(m_gridSize.height); ++j) {
        const Vec2 pos(0, static_cast<float>(j));
        Quad3 coords = getOriginalTile(pos);
        // Even rows slide left and odd rows right, each by a full window width at time 1. With a
        // width of 800, time 0.25 puts row 0 at -200 and row 1 at +200.
        const float direction = (j % 2 == 0) ? -1.0f : 1.0f;
        const float dx = direction * m_winSize.width * time;
        coords.bl.x += dx;
        coords.br.x += dx;
        coords.tl.x += dx;
        coords.tr.x += dx;
        setTile(pos, coords);
    }
}

SplitCols* SplitCols::create(float duration, unsigned int cols)
{
    auto* ret = new (std::nothrow) SplitCols();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, cols));
}

bool SplitCols::initWithDuration(float duration, unsigned int cols)
{
    m_cols = cols;
    // The grid is one row high, so each tile is a whole column.
    return GridAction::initWithDuration(duration, Size(static_cast<float>(cols), 1));
}

SplitCols* SplitCols::clone() const
{
    return create(m_duration, m_cols);
}

void SplitCols::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    m_winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitCols::update(float time)
{
    for (unsigned int i = 0; i < static_cast<unsigned int>(m_gridSize.width); ++i) {
        const Vec2 pos(static_cast<float>(i), 0);
        Quad3 coords = getOriginalTile(pos);
        // Even columns slide down and odd columns up, by a full window height at time 1.
        const float direction = (i % 2 == 0) ? -1.0f : 1.0f;
        const float dy = direction * m_winSize.height * time;
        coords.bl.y += dy;
        coords.br.y += dy;
        coords.tl.y += dy;
        coords.tr.y += dy;
        setTile(pos, coords);
    }
}

} // namespace mica
