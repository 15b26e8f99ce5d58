// The quadtree index: its shape as items arrive, the visiting order of a rectangle query, and
// results equal to a plain scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/model/quadtree.h"

using namespace tabulon;

namespace {

using Items = std::vector<std::unique_ptr<TExcelRange>>;

// The order is top, left, bottom, right, so one comparison checks the whole box and a failure
// prints all four.
std::array<int, 4> QuadCorners(const TXlsCellRange& r) { return {r.Top, r.Left, r.Bottom, r.Right}; }

// Loop takes the upper left corner before the visitor and the lower right one after the flag. The
// ranges are returned in visiting order, which some tests compare directly.
std::vector<TExcelRange*> Query(const TQuadTree<TExcelRange>& tree, int r1, int c1, int r2, int c2,
                                bool inside) {
  std::vector<TExcelRange*> found;
  tree.Loop(
      r1, c1, [&](TExcelRange& r) { found.push_back(&r); }, inside, r2, c2);
  return found;
}

// Uses no index, only the range's own test on every item, so it gives the expected answer for any
// query, in order of insertion.
std::vector<TExcelRange*> Scan(const Items& items, int r1, int c1, int r2, int c2, bool inside) {
  std::vector<TExcelRange*> found;
  for (const auto& r : items)
    if (r->IntersectsOrContainedIn(r1, c1, r2, c2, inside)) found.push_back(r.get());
  return found;
}

void ExpectSameAsScan(const Items& items, const TQuadTree<TExcelRange>& tree, std::mt19937& rng, int rows,
                      int cols) {
  for (int q = 0; q < 200; ++q) {
    int r1 = static_cast<int>(rng() % rows), r2 = static_cast<int>(rng() % rows);
    int c1 = static_cast<int>(rng() % cols), c2 = static_cast<int>(rng() % cols);
    // Random corners come in any order, while a query needs its first row and column not to be
    // past its last.
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    for (bool inside : {false, true}) {
      auto got = Query(tree, r1, c1, r2, c2, inside);
      auto want = Scan(items, r1, c1, r2, c2, inside);
      // An item reached through two quadrants would be reported twice; the set drops repeats, so
      // the sizes would differ.
      EXPECT_EQ(got.size(), std::set<TExcelRange*>(got.begin(), got.end()).size()) << "visited twice";
      // The tree and the scan visit in different orders, so both results are sorted by address
      // before they are compared.
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(got, want) << r1 << "," << c1 << ":" << r2 << "," << c2 << " inside " << inside;
    }
  }
}

}  // namespace

TEST(QuadTree, NineItemsMakeALeafAndTheTenthSplitsIntoAnAlignedSquare) {
  Items items;
  // With false the tree is given plain pointers and the ranges stay owned by the caller; the cell
  // query test passes true and hands over unique pointers.
  TQuadTree<TExcelRange> tree(false);
  for (int i = 0; i < 9; ++i) {
    items.push_back(std::make_unique<TExcelRange>(3 + i, 5, 3 + i, 6));
    tree.Add(items.back().get());
  }
  EXPECT_TRUE(tree.RootIsLeaf());
  // A leaf's box is just the union of its items: rows 3 to 11 and columns 5 to 6.
  EXPECT_EQ(QuadCorners(tree.RootBox()), (std::array<int, 4>{3, 5, 11, 6}));
  items.push_back(std::make_unique<TExcelRange>(12, 2, 12, 2));
  tree.Add(items.back().get());
  EXPECT_FALSE(tree.RootIsLeaf());
  // Rows 2-12 and columns 2-6 need 16 rows: the square 0-15.
  EXPECT_EQ(QuadCorners(tree.RootBox()), (std::array<int, 4>{0, 0, 15, 15}));

  // Outside the inner root: a new root above it with that item as its only straddler.
  TExcelRange far(40, 40, 41, 41);
  tree.Add(&far);
  // The side doubles until the new range fits: 0-31 still misses rows 40 and 41, so the root
  // becomes 0-63.
  EXPECT_EQ(QuadCorners(tree.RootBox()), (std::array<int, 4>{0, 0, 63, 63}));
  EXPECT_EQ(tree.RootStraddlerCount(), 1);
}

TEST(QuadTree, TenItemsOnOneCellAllStraddleAOneCellRoot) {
  Items items;
  TQuadTree<TExcelRange> tree(false);
  for (int i = 0; i < 10; ++i) {
    items.push_back(std::make_unique<TExcelRange>(7, 7, 7, 7));
    tree.Add(items.back().get());
  }
  // Identical one-cell ranges cannot be told apart by splitting. The box ends at a side of one
  // cell, and all ten stay at the root instead of being divided forever.
  EXPECT_EQ(QuadCorners(tree.RootBox()), (std::array<int, 4>{7, 7, 7, 7}));
  EXPECT_EQ(tree.RootStraddlerCount(), 10);
  EXPECT_EQ(Query(tree, 7, 7, 7, 7, true).size(), 10u);
}

TEST(QuadTree, RectangleQueryVisitsStraddlersThenQuadrantsInOrder) {
  // Square 0-7 after the split, midlines after row 3 and column 3.
  TExcelRange a(0, 0, 0, 0), b(0, 7, 0, 7), c(7, 0, 7, 0), d(7, 7, 7, 7), e(3, 3, 4, 4);
  TExcelRange f(1, 1, 1, 1), g(1, 6, 1, 6), h(6, 1, 6, 1), i(6, 6, 6, 6), j(2, 2, 2, 2);
  TQuadTree<TExcelRange> tree(false);
  // The corners are added in reverse, so the expected result cannot come from insertion order
  // alone. Quadrants are visited upper left, upper right, lower left, lower right, and within each
  // one the items come as added: a, f, j.
  for (TExcelRange* r : {&d, &c, &b, &a, &e, &f, &g, &h, &i, &j}) tree.Add(r);
  EXPECT_EQ(Query(tree, 0, 0, 7, 7, false),
            (std::vector<TExcelRange*>{&e, &a, &f, &j, &b, &g, &c, &h, &d, &i}));
  // Touching counts without mustBeInside; crossing the edge does not count inside.
  EXPECT_EQ(Query(tree, 4, 4, 5, 5, false), (std::vector<TExcelRange*>{&e}));
  EXPECT_TRUE(Query(tree, 4, 4, 5, 5, true).empty());
}

TEST(QuadTree, LoopEqualsAPlainScan) {
  // A fixed seed gives the same ranges and queries on every run, so a failure can be repeated.
  std::mt19937 rng(1237);
  Items items;
  TQuadTree<TExcelRange> tree(false);
  for (int k = 0; k < 10000; ++k) {
    const int r = static_cast<int>(rng() % 5000), c = static_cast<int>(rng() % 300);
    // About one range in four may be up to 400 rows high, so many cross a midline and are held
    // above the leaves.
    const int h = static_cast<int>(rng() % 4 == 0 ? rng() % 400 : rng() % 5);
    const int w = static_cast<int>(rng() % 5);
    items.push_back(std::make_unique<TExcelRange>(r, c, r + h, c + w));
    tree.Add(items.back().get());
  }
  // The limits reach a little past the data, which ends by row 5398 and column 303, so some
  // queries touch empty space.
  ExpectSameAsScan(items, tree, rng, 5500, 320);

  // Ranges read inverted, rows 9..2 and columns 5..1, are indexed by their ordered bounds.
  Items inverted;
  TQuadTree<TExcelRange> small(false);
  for (int k = 0; k < 10; ++k) {
    inverted.push_back(std::make_unique<TExcelRange>(9 + k, 5 + k, 2 + k, 1 + k));
    small.Add(inverted.back().get());
  }
  ExpectSameAsScan(inverted, small, rng, 30, 30);
}

TEST(QuadTree, CellQuery) {
  Items items;
  TQuadTree<TExcelRange> tree(true);
  std::vector<TExcelRange*> result;
  TXlsCellRange box;
  EXPECT_FALSE(tree.Find(0, 0, result, box));
  // Twelve ranges on the diagonal are more than a leaf's nine, so the search has to go down
  // through a split tree.
  for (int k = 0; k < 12; ++k) tree.Add(std::make_unique<TExcelRange>(k, k, k, k));
  EXPECT_FALSE(tree.Find(100, 100, result, box));
  EXPECT_TRUE(result.empty());
  ASSERT_TRUE(tree.Find(9, 9, result, box));
  // Find returns candidates, not exact hits: some may not hold the cell, so a caller has to test
  // each with Contains.
  EXPECT_TRUE(std::any_of(result.begin(), result.end(), [](TExcelRange* r) { return r->Contains(9, 9); }));
  EXPECT_TRUE(box.Contains(9, 9));
  // Every candidate that holds a cell inside the box is found for any cell of it.
  for (int r = box.Top; r <= box.Bottom; ++r)
    for (int c = box.Left; c <= box.Right; ++c) {
      // The box is the area in which the answer stays the same. A caller can keep the result and
      // skip the search while its cells stay inside, which is why even the order of the candidates
      // is compared.
      std::vector<TExcelRange*> again;
      TXlsCellRange other;
      tree.Find(r, c, again, other);
      EXPECT_EQ(again, result);
    }
}
