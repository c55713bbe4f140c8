#pragma once

#include <vector>

#include "actions/ActionGrid.h"

namespace mica {

/// One tile of a shuffle: its cell, where it is now (in cells) and how far it goes.
struct Tile {
    Vec2 position;
    Vec2 startPosition;
    Size delta;
};

/**
 * @brief Shakes every tile's corners by new random offsets in [−range, range) each frame, from
 * the process-wide C random generator. Creation fails (null) for a range below 1.
 */
class ShakyTiles3D : public ShakingGridAction<TiledGrid3DAction> {
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    /// False for a range below 1.
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

    ShakyTiles3D* clone() const override;
    void update(float time) override;

protected:
    ShakyTiles3D() = default;

    bool m_shakeZ{false};
};

/// Throws the tiles apart once, at the first update, and leaves them there. Null for a range below 1.
class ShatteredTiles3D : public ShakingGridAction<TiledGrid3DAction> {
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);
    /// False for a range below 1.
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);

    ShatteredTiles3D* clone() const override;
    void update(float time) override;

protected:
    ShatteredTiles3D() = default;

    bool m_once{false};
    bool m_shatterZ{false};
};

/**
 * @brief Slides every tile to another cell, the cells forming a random permutation. Each start
 * seeds the C random generator with the seed, unless it is 4294967295 (then the generator's
 * current sequence goes on), so one seed gives one order.
 */
class ShuffleTiles : public TiledGrid3DAction {
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

    /// Fisher-Yates with rand(), from the last element down.
    void shuffle(unsigned int* array, unsigned int len);
    /// The offset in whole cells from a cell to its destination.
    Size getDelta(const Size& pos) const;
    void placeTile(const Vec2& pos, Tile* tile);

    ShuffleTiles* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ShuffleTiles() = default;

    unsigned int m_seed{0};
    unsigned int m_tilesCount{0};
    std::vector<unsigned int> m_tilesOrder;
    std::vector<Tile> m_tiles;
};

/// Shrinks the tiles away from the bottom-left towards the top-right corner.
class FadeOutTRTiles : public TiledGrid3DAction {
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);

    /// 0 switches the tile off, below 1 shrinks it, 1 or more shows it whole.
    virtual float testFunc(const Size& pos, float time);
    virtual void transformTile(const Vec2& pos, float distance);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);

    FadeOutTRTiles* clone() const override;
    void update(float time) override;

protected:
    FadeOutTRTiles() = default;
};

/// Shrinks the tiles away from the top-right towards the bottom-left corner.
class FadeOutBLTiles : public FadeOutTRTiles {
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    FadeOutBLTiles* clone() const override;

protected:
    FadeOutBLTiles() = default;
};

/// Flattens the rows of tiles from the bottom up.
class FadeOutUpTiles : public FadeOutTRTiles {
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;
    FadeOutUpTiles* clone() const override;

protected:
    FadeOutUpTiles() = default;
};

/// Flattens the rows of tiles from the top down.
class FadeOutDownTiles : public FadeOutUpTiles {
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    FadeOutDownTiles* clone() const override;

protected:
    FadeOutDownTiles() = default;
};

/// Switches the tiles off one by one in a random order (seeded as `ShuffleTiles` is).
class TurnOffTiles : public TiledGrid3DAction {
public:
    /// Seed 0.
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

    void shuffle(unsigned int* array, unsigned int len);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);

    TurnOffTiles* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    TurnOffTiles() = default;

    unsigned int m_seed{0};
    unsigned int m_tilesCount{0};
    std::vector<unsigned int> m_tilesOrder;
};

/// Lifts and lowers the tiles in waves, each tile staying flat.
class WavesTiles3D : public AmplitudeGridAction<TiledGrid3DAction> {
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    WavesTiles3D* clone() const override;
    void update(float time) override;

protected:
    WavesTiles3D() = default;

    unsigned int m_waves{0};
};

/// Makes the tiles jump in a checkerboard, neighbours in opposite phase.
class JumpTiles3D : public AmplitudeGridAction<TiledGrid3DAction> {
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);

    JumpTiles3D* clone() const override;
    void update(float time) override;

protected:
    JumpTiles3D() = default;

    unsigned int m_jumps{0};
};

/// Slides alternate rows out of the window to the left and to the right.
class SplitRows : public TiledGrid3DAction {
public:
    static SplitRows* create(float duration, unsigned int rows);
    bool initWithDuration(float duration, unsigned int rows);

    SplitRows* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    SplitRows() = default;

    unsigned int m_rows{0};
    Size m_winSize;
};

/// Slides alternate columns out of the window downwards and upwards.
class SplitCols : public TiledGrid3DAction {
public:
    static SplitCols* create(float duration, unsigned int cols);
    bool initWithDuration(float duration, unsigned int cols);

    SplitCols* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    SplitCols() = default;

    unsigned int m_cols{0};
    Size m_winSize;
};

} // namespace mica
