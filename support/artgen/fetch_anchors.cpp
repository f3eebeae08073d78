#include "artgen/fetch_anchors.h"

namespace pebbo::artgen {

namespace {

// Rows: walk frames, every other frame, then frames 80 to 85.
constexpr double kPebboAnchors[8][2] = {
    {0.824067164179, 0.569078341014}, {0.528294117647, 0.515845559846}, {0.797787958115, 0.479365079365},
    {0.8178, 0.639542857143},         {0.785811688312, 0.800968360499}, {0.802883333333, 0.903847402597},
    {0.800466666667, 0.90674512987},  {0.799983333333, 0.908676948052},
};
constexpr double kDustoAnchors[8][2] = {
    {0.847092760181, 0.551817857143}, {0.517033898305, 0.55779896574},  {0.73815, 0.533175287532},
    {0.772324324324, 0.644631598212}, {0.748815789474, 0.778370675882}, {0.772542857143, 0.876771693981},
    {0.77775974026, 0.910779257971},  {0.798242424242, 0.907468648855},
};
constexpr double kPebboWalk[16][2] = {
    {0.846, 0.563}, {0.848, 0.557}, {0.849, 0.551}, {0.85, 0.557},  {0.856, 0.564}, {0.855, 0.557},
    {0.854, 0.552}, {0.85, 0.556},  {0.846, 0.562}, {0.848, 0.569}, {0.849, 0.574}, {0.85, 0.569},
    {0.852, 0.562}, {0.85, 0.557},  {0.848, 0.552}, {0.846, 0.557},
};
constexpr int kDustoWalk[16][2] = {
    {0, 0},   {2, 0},   {6, 0},   {0, 0},   {0, -7},  {-1, -6}, {0, -5},  {-2, -5},
    {-1, -8}, {0, -7},  {-1, -6}, {-3, -6}, {-1, -8}, {-1, -8}, {-1, -8}, {-3, -7},
};

int anchorRow(int frame)
{
    if (frame >= 24 && frame <= 39)
        return 0;
    if (frame >= 80 && frame <= 85)
        return frame - 78;
    return 1;
}

} // namespace

QPointF FetchAnchors::walkOffset(FetchPet pet, int frame)
{
    if (frame < 24 || frame > 39)
        return {};
    const int i = frame - 24;
    if (pet == FetchPet::Pebbo)
        return QPointF(kPebboWalk[i][0] - 0.846, kPebboWalk[i][1] - 0.563);
    return QPointF(kDustoWalk[i][0] / 384.0, kDustoWalk[i][1] / 384.0);
}

QPointF FetchAnchors::mouth(FetchPet pet, int frame)
{
    const auto &row = (pet == FetchPet::Pebbo ? kPebboAnchors : kDustoAnchors)[anchorRow(frame)];
    return QPointF(row[0], row[1]) + walkOffset(pet, frame);
}

} // namespace pebbo::artgen
