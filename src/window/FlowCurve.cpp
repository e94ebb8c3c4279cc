#include "FlowCurve.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace tessaro {

namespace {

// Line points per pixel column from which the line is drawn as a band of whole-pixel bars:
// at a point or more a column, smoothing adds nothing the eye can see, and a band costs a
// fraction of the line's pieces.
constexpr double kDenseLine = 1.0;

// Appended points are folded by runs of this many into their lowest and highest point, a
// batch at a time (so that the curve is copied once an hour, not at every point).
constexpr int kFoldRun = 16;
constexpr int kFoldBatch = 3600;
static_assert(kFoldBatch % kFoldRun == 0);
// The points each level keeps before its oldest are folded into the next: six hours of
// points as they came, then two days in runs of 16; beyond, runs of 128, kept for good.
constexpr int kLevelKeeps[] = {21'600, 21'600};

// The runs of the coarser copies, and the points per pixel column a copy must still have to
// be drawn instead of a finer one (two per run: it then holds two runs per column).
constexpr int kCoarseSpans[] = {8, 32, 128, 512, 2048, 8192};
constexpr double kCoarsePointsPerPixel = 4;

bool SameLook(const QCPScatterStyle& a, const QCPScatterStyle& b) {
    return a.shape() == b.shape() && a.size() == b.size() && a.pen() == b.pen() && a.brush() == b.brush();
}

// The lowest and the highest point of each run of kFoldRun, in time order, appended to `out`.
void FoldRuns(QCPGraphDataContainer::const_iterator from, QCPGraphDataContainer::const_iterator to,
              QVector<QCPGraphData>& out) {
    while (from != to) {
        const auto end = from + std::min<std::ptrdiff_t>(kFoldRun, to - from);
        const auto [lowest, highest] = std::minmax_element(
            from, end, [](const QCPGraphData& a, const QCPGraphData& b) { return a.value < b.value; });
        if (lowest == highest) {
            out.append(*lowest);
        } else {
            out.append(lowest < highest ? *lowest : *highest);
            out.append(lowest < highest ? *highest : *lowest);
        }
        from = end;
    }
}

}  // namespace

TFlowCurve::TFlowCurve(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPGraph(keyAxis, valueAxis), folded_(std::size(kLevelKeeps), 0) {
    setAdaptiveSampling(true);
    for (const int span : kCoarseSpans) {
        TCoarseCopy& copy = coarse_.emplace_back();
        copy.Span = span;
        copy.Points.reset(new QCPGraphDataContainer);
    }
}

int TFlowCurve::LevelStart(size_t level) const {
    int start = 0;
    for (size_t older = level; older < folded_.size(); ++older) start += folded_[older];
    return start;
}

// Level 0 is the points as they came, level n + 1 is folded_[n]; a point that went in out of
// order or behind the curve's back counts as one that came last.
void TFlowCurve::FoldAgedPoints(size_t level) {
    for (; level < std::size(kLevelKeeps); ++level) {
        const int held = level == 0 ? mDataContainer->size() - LevelStart(0) : folded_[level - 1];
        if (held < kLevelKeeps[level] + kFoldBatch) return;
        FoldOldestBatch(level);
    }
}

void TFlowCurve::FoldOldestBatch(size_t level) {
    const QCPGraphDataContainer& data = *mDataContainer;
    const auto from = data.constBegin() + LevelStart(level);
    const auto to = from + kFoldBatch;
    QVector<QCPGraphData> kept;
    // Room for the appends until the next fold, so that they need no new block.
    kept.reserve(data.size() + kFoldBatch);
    std::copy(data.constBegin(), from, std::back_inserter(kept));
    const qsizetype before = kept.size();
    FoldRuns(from, to, kept);
    const int folded = static_cast<int>(kept.size() - before);
    std::copy(to, data.constEnd(), std::back_inserter(kept));
    mDataContainer->set(kept, true);
    folded_[level] += folded;
    if (level > 0) folded_[level - 1] -= kFoldBatch;
    coarseCurrent_ = false;
}

std::size_t TFlowCurve::PointBytes() const {
    auto bytes = [](const QCPGraphDataContainer& points) {
        return static_cast<std::size_t>(points.size()) * sizeof(QCPGraphData);
    };
    std::size_t total = bytes(*mDataContainer);
    for (const TCoarseCopy& copy : coarse_) total += bytes(*copy.Points);
    return total;
}

void TFlowCurve::AddToCoarseCopies(const QCPGraphData& point) {
    for (TCoarseCopy& copy : coarse_) {
        QCPGraphDataContainer& points = *copy.Points;
        if (copy.InLastRun == copy.Span || points.isEmpty()) {
            copy.InLastRun = 0;
            copy.Lowest = copy.Highest = point;
            points.add(point);
            points.add(point);
        } else {
            if (point.value < copy.Lowest.value) copy.Lowest = point;
            if (point.value > copy.Highest.value) copy.Highest = point;
            const bool lowestFirst = copy.Lowest.key <= copy.Highest.key;
            auto last = points.end() - 1;
            *(last - 1) = lowestFirst ? copy.Lowest : copy.Highest;
            *last = lowestFirst ? copy.Highest : copy.Lowest;
        }
        ++copy.InLastRun;
    }
}

void TFlowCurve::RebuildCoarseCopies() {
    for (TCoarseCopy& copy : coarse_) {
        copy.Points->clear();
        copy.InLastRun = 0;
    }
    for (auto point = mDataContainer->constBegin(); point != mDataContainer->constEnd(); ++point)
        AddToCoarseCopies(*point);
    coarseCurrent_ = true;
}

int TFlowCurve::PointsWithin(const QCPGraphDataContainer& points, const QCPRange& keys) {
    return static_cast<int>(points.findEnd(keys.upper) - points.findBegin(keys.lower));
}

const TFlowCurve::TCoarseCopy* TFlowCurve::CopyToDraw() const {
    if (!coarseCurrent_ || keyAxis() == nullptr || keyAxis()->axisRect() == nullptr) return nullptr;
    const QCPRange keys = keyAxis()->range();
    if (mDataContainer->isEmpty()) return nullptr;
    // The columns the curve's own time covers in the view: a young run on a long time axis
    // is drawn across a part of its width only.
    const double from = std::max(keys.lower, mDataContainer->constBegin()->key);
    const double to = std::min(keys.upper, (mDataContainer->constEnd() - 1)->key);
    const double columns =
        from < to ? std::max(1.0, std::abs(keyAxis()->coordToPixel(to) - keyAxis()->coordToPixel(from))) : 1.0;
    const TCoarseCopy* chosen = nullptr;
    for (const TCoarseCopy& copy : coarse_)
        if (PointsWithin(*copy.Points, keys) >= kCoarsePointsPerPixel * columns) chosen = &copy;
    return chosen;
}

int TFlowCurve::PointsDrawn() const {
    const TCoarseCopy* copy = CopyToDraw();
    const QCPRange keys = keyAxis() ? keyAxis()->range() : QCPRange();
    return PointsWithin(copy ? *copy->Points : *mDataContainer, keys);
}

void TFlowCurve::draw(QCPPainter* painter) {
    // Copies out of date (after a fold, once an hour, or a point that went in before the last
    // one) are made again once.
    if (!coarseCurrent_) RebuildCoarseCopies();
    const TCoarseCopy* copy = CopyToDraw();
    if (copy == nullptr) return QCPGraph::draw(painter);
    // The copy takes the points' place for this drawing; the symbols keep their spacing.
    const QSharedPointer<QCPGraphDataContainer> all = mDataContainer;
    const int skip = mScatterSkip;
    const QCPRange keys = keyAxis()->range();
    const double kept = static_cast<double>(std::max(1, PointsWithin(*copy->Points, keys)));
    const double within = static_cast<double>(std::max(1, PointsWithin(*all, keys)));
    mScatterSkip = std::max(0, static_cast<int>(std::lround((skip + 1) * kept / within)) - 1);
    mDataContainer = copy->Points;
    QCPGraph::draw(painter);
    mDataContainer = all;
    mScatterSkip = skip;
}

void TFlowCurve::Include(double value) {
    if (std::isnan(value)) return;
    lowest_ = anyValue_ ? std::min(lowest_, value) : value;
    highest_ = anyValue_ ? std::max(highest_, value) : value;
    anyValue_ = true;
}

void TFlowCurve::AppendPoint(double key, double value) {
    const bool counted = counted_ == mDataContainer->size();
    if (!mDataContainer->isEmpty() && key < (mDataContainer->constEnd() - 1)->key) coarseCurrent_ = false;
    addData(key, value);
    if (coarseCurrent_) AddToCoarseCopies(QCPGraphData(key, value));
    FoldAgedPoints(0);
    if (!counted) return;
    Include(value);
    counted_ = mDataContainer->size();
}

void TFlowCurve::SetPoints(const QVector<double>& keys, const QVector<double>& values) {
    setData(keys, values, true);
    std::fill(folded_.begin(), folded_.end(), 0);
    RebuildCoarseCopies();
    anyValue_ = false;
    for (const double value : values) Include(value);
    counted_ = mDataContainer->size();
}

void TFlowCurve::ClearPoints() {
    mDataContainer->clear();
    std::fill(folded_.begin(), folded_.end(), 0);
    RebuildCoarseCopies();
    anyValue_ = false;
    counted_ = 0;
}

void TFlowCurve::ScaleKeys(double factor) {
    if (!(factor > 0)) return;
    for (auto point = mDataContainer->begin(); point != mDataContainer->end(); ++point) point->key *= factor;
    for (TCoarseCopy& copy : coarse_) {
        for (auto point = copy.Points->begin(); point != copy.Points->end(); ++point) point->key *= factor;
        copy.Lowest.key *= factor;
        copy.Highest.key *= factor;
    }
}

void TFlowCurve::BringToFront() {
    if (layer() != nullptr) moveToLayer(layer(), false);
}

void TFlowCurve::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    applyDefaultAntialiasingHint(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
    if (scatterStyle().isNone()) return;
    QCPScatterStyle symbol = scatterStyle();
    symbol.setSize(std::min(symbol.size(), rect.height()));
    applyScattersAntialiasingHint(painter);
    symbol.applyTo(painter, pen());
    symbol.drawShape(painter, rect.center());
}

QCPRange TFlowCurve::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain, const QCPRange& inKeyRange) const {
    if (inSignDomain != QCP::sdBoth || inKeyRange != QCPRange() || counted_ != mDataContainer->size())
        return QCPGraph::getValueRange(foundRange, inSignDomain, inKeyRange);
    foundRange = anyValue_;
    return anyValue_ ? QCPRange(lowest_, highest_) : QCPRange();
}

void TFlowCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    const bool horizontal = keyAxis() && keyAxis()->orientation() == Qt::Horizontal;
    const double span_px = lines.size() < 2 ? 0 : std::abs(lines.last().x() - lines.first().x());
    const bool dense = horizontal && span_px >= 1 && static_cast<double>(lines.size()) >= kDenseLine * span_px;
    if (painter->modes().testFlag(QCPPainter::pmVectorized) || painter->pen().style() != Qt::SolidLine)
        return QCPGraph::drawLinePlot(painter, lines);
    if (dense) return DrawBand(painter, lines);
    DrawSegments(painter, lines);
}

// The rasterizer has a fast way for a single smoothed line of any width, but strokes a
// polyline of a wide pen as one outline over its whole extent: a planned ramp across the
// chart cost a third of a millisecond that way. The pen's square caps cover the corners
// where two pieces meet.
void TFlowCurve::DrawSegments(QCPPainter* painter, const QVector<QPointF>& lines) const {
    QVector<QLineF> pieces;
    pieces.reserve(lines.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QPointF& from = lines[i - 1];
        const QPointF& to = lines[i];
        if (std::isnan(from.x()) || std::isnan(from.y()) || std::isnan(to.x()) || std::isnan(to.y())) continue;
        pieces.append(QLineF(from, to));
    }
    if (pieces.isEmpty()) return QCPGraph::drawLinePlot(painter, lines);
    applyDefaultAntialiasingHint(painter);
    painter->drawLines(pieces);
}

void TFlowCurve::DrawBand(QCPPainter* painter, const QVector<QPointF>& lines) const {
    const double left = std::floor(std::min(lines.first().x(), lines.last().x()));
    const double right = std::floor(std::max(lines.first().x(), lines.last().x()));
    const auto columns = static_cast<size_t>(right - left) + 1;
    TColumns band(columns);
    for (const QPointF& point : lines) {
        if (std::isnan(point.y()) || std::isnan(point.x())) continue;
        const double column = std::floor(point.x()) - left;
        if (column < 0 || column >= static_cast<double>(columns)) continue;
        const auto c = static_cast<size_t>(column);
        if (band.Top[c] > band.Bottom[c]) band.First[c] = point.y();
        band.Last[c] = point.y();
        band.Top[c] = std::min(band.Top[c], point.y());
        band.Bottom[c] = std::max(band.Bottom[c], point.y());
    }
    BridgeEmptyColumns(band);
    const std::vector<double>& top = band.Top;
    const std::vector<double>& bottom = band.Bottom;

    // One upright bar per column, reaching the neighbour on its left so that the line stays
    // unbroken where it jumps, widened by the pen, in whole pixels and only as far as the
    // plot shows.
    const double halfWidth = std::max(1.0, painter->pen().widthF()) / 2;
    const QRect plotArea = valueAxis() && valueAxis()->axisRect() ? valueAxis()->axisRect()->rect() : QRect();
    const int shownTop = plotArea.isValid() ? plotArea.top() - 1 : std::numeric_limits<int>::min() / 2;
    const int shownBottom = plotArea.isValid() ? plotArea.bottom() + 2 : std::numeric_limits<int>::max() / 2;
    std::vector<TPixelRows> bars(columns);
    double previousTop = 0, previousBottom = 0;
    bool previous = false;
    for (size_t c = 0; c < columns; ++c) {
        if (top[c] > bottom[c]) {
            previous = false;
            continue;
        }
        double upper = top[c], lower = bottom[c];
        if (previous) {
            upper = std::min(upper, previousBottom);
            lower = std::max(lower, previousTop);
        }
        previousTop = top[c];
        previousBottom = bottom[c];
        previous = true;
        const int from = std::clamp(static_cast<int>(std::lround(upper - halfWidth)), shownTop, shownBottom);
        const int to = std::clamp(static_cast<int>(std::lround(lower + halfWidth)), shownTop, shownBottom);
        bars[c] = {from, std::max(to, from + 1)};
    }
    const QVector<QRect> runs = RowRuns(bars, static_cast<int>(left));
    if (runs.isEmpty()) return QCPGraph::drawLinePlot(painter, lines);

    const QColor color = painter->pen().color();
    painter->save();
    // The band's edges run along pixel columns already; smoothing them would cost more than
    // the rest of the redraw together.
    painter->setAntialiasing(false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRects(runs);
    painter->restore();
}

TFlowCurve::TColumns::TColumns(size_t columns)
    : Top(columns, std::numeric_limits<double>::infinity()),
      Bottom(columns, -std::numeric_limits<double>::infinity()),
      First(columns, 0),
      Last(columns, 0) {}

// A column without a point between two with points (the points of a coarse copy do not
// fall into every column) is given the line from the last point before it to the first
// after it, as a line drawn point to point would cross it.
void TFlowCurve::BridgeEmptyColumns(TColumns& band) {
    std::optional<size_t> lastFilled;
    for (size_t c = 0; c < band.Top.size(); ++c) {
        if (band.Top[c] > band.Bottom[c]) continue;
        if (lastFilled && c > *lastFilled + 1) {
            const size_t a = *lastFilled;
            const double fromY = band.Last[a], toY = band.First[c];
            for (size_t gap = a + 1; gap < c; ++gap) {
                const double along = static_cast<double>(gap - a) / static_cast<double>(c - a);
                band.Top[gap] = band.Bottom[gap] = fromY + (toY - fromY) * along;
            }
        }
        lastFilled = c;
    }
}

// The bars as the rasterizer fills them fastest: it fills a rectangle row by row, so each
// pixel row of the band becomes one rectangle per unbroken run of columns, and rows whose
// runs begin and end together become one rectangle.
QVector<QRect> TFlowCurve::RowRuns(const std::vector<TPixelRows>& bars, int left) {
    QVector<QRect> runs;
    int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();
    for (const TPixelRows& bar : bars)
        if (bar.To > bar.From) {
            lowest = std::min(lowest, bar.From);
            highest = std::max(highest, bar.To);
        }
    if (lowest >= highest) return runs;
    // The column each row's open run began in, or -1.
    std::vector<int> openedAt(static_cast<size_t>(highest - lowest), -1);
    auto open = [&](int from, int to, int column) {
        for (int y = from; y < to; ++y) openedAt[static_cast<size_t>(y - lowest)] = column;
    };
    auto close = [&](int from, int to, int column) {
        for (int y = from; y < to;) {
            const int began = openedAt[static_cast<size_t>(y - lowest)];
            int end = y + 1;
            while (end < to && openedAt[static_cast<size_t>(end - lowest)] == began) ++end;
            runs.append(QRect(left + began, y, column - began, end - y));
            open(y, end, -1);
            y = end;
        }
    };
    TPixelRows previous;
    for (size_t c = 0; c <= bars.size(); ++c) {
        const TPixelRows current = c < bars.size() ? bars[c] : TPixelRows{};
        const int column = static_cast<int>(c);
        if (previous.To <= previous.From) {
            open(current.From, current.To, column);
        } else if (current.To <= current.From) {
            close(previous.From, previous.To, column);
        } else {
            close(previous.From, std::min(previous.To, current.From), column);
            close(std::max(previous.From, current.To), previous.To, column);
            open(current.From, std::min(current.To, previous.From), column);
            open(std::max(current.From, previous.To), current.To, column);
        }
        previous = current;
    }
    return runs;
}

void TFlowCurve::drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                                 const QCPScatterStyle& style) const {
    if (painter->modes().testFlag(QCPPainter::pmVectorized) || style.isNone() ||
        style.shape() == QCPScatterStyle::ssPixmap || style.shape() == QCPScatterStyle::ssCustom)
        return QCPGraph::drawScatterPlot(painter, scatters, style);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap& symbol = SymbolImage(style, ratio);
    const QSizeF size = QSizeF(symbol.size()) / ratio;
    for (const QPointF& point : scatters)
        if (!std::isnan(point.x()) && !std::isnan(point.y()))
            painter->drawPixmap(QPointF(point.x() - size.width() / 2, point.y() - size.height() / 2), symbol);
}

const QPixmap& TFlowCurve::SymbolImage(const QCPScatterStyle& style, qreal pixelRatio) const {
    if (!symbol_.isNull() && symbolRatio_ == pixelRatio && SameLook(symbolStyle_, style)) return symbol_;
    const int side = static_cast<int>(std::ceil(style.size() + 2 * style.pen().widthF())) + 2;
    symbol_ = QPixmap(QSize(side, side) * pixelRatio);
    symbol_.setDevicePixelRatio(pixelRatio);
    symbol_.fill(Qt::transparent);
    QCPPainter painter(&symbol_);
    painter.setRenderHint(QPainter::Antialiasing, antialiasedScatters());
    style.applyTo(&painter, pen());
    style.drawShape(&painter, QPointF(side / 2.0, side / 2.0));
    painter.end();
    symbolStyle_ = style;
    symbolRatio_ = pixelRatio;
    return symbol_;
}

}  // namespace tessaro
