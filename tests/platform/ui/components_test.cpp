/*
 * Tests the user interface model without a display: components are added to a form by name, and a
 * headless back end stands in for the real one. Changes travel outwards in two ways, through event
 * handlers set on a component and through the observer attached to the form. The tests count both
 * kinds of call, because a repeated or missing notification matters as much as the final value.
 * The filter parser for file dialogs is checked separately, without a form.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/components.h"
#include "platform/ui/form.h"
#include "platform/ui/headless_backend.h"

namespace {

// Records what a back end would be told.
struct Recorder : ui::FormObserver {
  // Kept in the order of the calls, so a test can check the sequence as well as the content.
  std::vector<std::pair<std::u16string, ui::Property>> changes;
  std::vector<std::u16string> added;
  std::vector<ui::Property> form;
  void ComponentAdded(ui::Component& c) override { added.push_back(c.Name()); }
  void ComponentChanged(ui::Component& c, ui::Property p) override { changes.emplace_back(c.Name(), p); }
  void FormChanged(ui::Property p) override { form.push_back(p); }
};

class UiModel : public ::testing::Test {
 protected:
  // The order of these members matters: the application is built on the back end and the form on
  // the application, and they are destroyed in reverse.
  ui::HeadlessBackend backend;
  ui::Application app{backend};
  ui::Form form{app, u"fmMain"};
};

TEST_F(UiModel, ComponentsAreFoundByNameAndClass) {
  auto& panel = form.Add<ui::Panel>(u"Panel1");
  auto& bt = form.Add<ui::Button>(u"btBrowse", &panel);
  EXPECT_EQ(&form.Get<ui::Button>(u"btBrowse"), &bt);
  // Find reports an unknown name with a null pointer, whereas Get throws for an unknown name and
  // also for a component of another class.
  EXPECT_EQ(form.Find(u"nope"), nullptr);
  EXPECT_THROW(form.Get<ui::CheckBox>(u"btBrowse"), rtl::EArgumentException);
  EXPECT_THROW(form.Get(u"nope"), rtl::EArgumentException);
  // Names are unique across the whole form, even between different classes and different parents.
  EXPECT_THROW(form.Add<ui::Label>(u"btBrowse"), rtl::EArgumentException);
  EXPECT_EQ(bt.Parent(), &panel);
  EXPECT_EQ(form.TopLevel(), std::vector<ui::Component*>{&panel});
}

TEST_F(UiModel, MovingIntoAnotherContainerKeepsTheTreeConsistent) {
  auto& out = form.Add<ui::Panel>(u"paOUT");
  auto& qif = form.Add<ui::Panel>(u"paQIFDateFormat");
  auto& combo = form.Add<ui::ComboBox>(u"cbQIFDateFormat", &qif);
  // The panel had no parent before, so the move must take it off the top-level list as well as add
  // it to the children of paOUT.
  qif.SetParent(&out);
  EXPECT_EQ(qif.Parent(), &out);
  EXPECT_EQ(out.Children(), std::vector<ui::Component*>{&qif});
  EXPECT_EQ(form.TopLevel(), std::vector<ui::Component*>{&out});
  // The combo box sits two levels below paOUT, so the check has to walk the whole chain of
  // parents; comparing the direct parent alone would miss this loop.
  EXPECT_THROW(out.SetParent(&combo), rtl::EArgumentException);  // would be inside itself
}

TEST_F(UiModel, ValueChangesFireOnChangeOnlyWhenTheValueMoves) {
  auto& ck = form.Add<ui::CheckBox>(u"ckOpenAfterSave");
  auto& cb = form.Add<ui::ComboBox>(u"cbOFXEncoding");
  auto& year = form.Add<ui::SpinBox>(u"edYear");
  auto& ed = form.Add<ui::Edit>(u"edFileName");
  int fired = 0;
  // All four controls share one counter, so the total also shows calls that nobody expected.
  ck.OnChange = cb.OnChange = year.OnChange = ed.OnChange = [&](ui::Component&) { ++fired; };

  ck.SetChecked(true);
  ck.SetChecked(true);
  cb.SetItems({u"Western (ANSI)", u"UTF8"});
  cb.SetItemIndex(1);
  cb.SetItemIndex(1);
  ed.SetText(u"/a/b.qfx");
  ed.SetText(u"/a/b.qfx");
  // One call each for the check box, the combo box and the edit. Filling the item list and setting
  // the same value again add nothing.
  EXPECT_EQ(fired, 3);

  cb.SetItemIndex(5);  // outside: nothing selected
  EXPECT_EQ(cb.ItemIndex(), -1);
  EXPECT_EQ(cb.Selected(), u"");
  EXPECT_EQ(cb.IndexOf(u"UTF8"), 1);
  EXPECT_EQ(cb.IndexOf(u"utf8"), -1);

  // The year box: raising the minimum clamps the value, and that is a change.
  fired = 0;
  // Lowering or raising the maximum does not move the value here; the single call counted below
  // comes from SetMin, which lifts the value to 2005.
  year.SetMax(2025);
  year.SetMin(2005);
  EXPECT_EQ(year.Value(), 2005);
  EXPECT_EQ(fired, 1);
  year.SetValue(3000);
  EXPECT_EQ(year.Value(), 2025);
}

TEST_F(UiModel, GridPullsEveryCellThroughItsEvent) {
  auto& grid = form.Add<ui::Grid>(u"grTransactions");
  grid.AddColumn({u"Row #", 65, ui::TextAlign::Trailing});
  grid.AddColumn({u"Date", 91, ui::TextAlign::Leading});
  int asked = 0;
  // The text encodes the position, so swapped arguments would show: column 1, row 0 gives "b0".
  grid.OnGetValue = [&](int col, int row) {
    ++asked;
    return std::u16string(1, static_cast<char16_t>(u'a' + col)) + std::u16string(1, u'0' + row);
  };
  EXPECT_EQ(grid.CellText(0, 0), u"");  // no rows yet: not asked
  EXPECT_EQ(asked, 0);
  grid.SetRowCount(2);
  EXPECT_EQ(ui::HeadlessBackend::GridTexts(grid),
            (std::vector<std::vector<std::u16string>>{{u"a0", u"b0"}, {u"a1", u"b1"}}));
  EXPECT_EQ(grid.CellText(2, 0), u"");
  EXPECT_EQ(grid.CellText(0, -1), u"");
  // Reading the 2 by 2 grid took four calls; the cells outside it returned empty text without
  // asking the handler.
  EXPECT_EQ(asked, 4);
  grid.SetRowCount(-3);
  EXPECT_EQ(grid.RowCount(), 0);
}

TEST_F(UiModel, ObserverHearsChangesAndOneRepaintPerUpdateBracket) {
  auto& grid = form.Add<ui::Grid>(u"grTransactions");
  Recorder rec;
  // Attached after the grid was added, so only the label appears among the added names.
  form.SetObserver(&rec);
  form.Add<ui::Label>(u"laProgress");
  // Brackets nest: the content repaint is reported once, when the outermost one closes. The
  // surplus EndUpdate must not produce a second report or push the depth below zero.
  grid.BeginUpdate();
  grid.BeginUpdate();
  grid.SetRowCount(3);
  grid.EndUpdate();
  grid.EndUpdate();
  grid.EndUpdate();  // unbalanced: ignored
  form.SetCaption(u"Morvane (3.2.8)");
  EXPECT_EQ(rec.added, std::vector<std::u16string>{u"laProgress"});
  using P = ui::Property;
  EXPECT_EQ(rec.changes, (std::vector<std::pair<std::u16string, P>>{{u"grTransactions", P::RowCount},
                                                                    {u"grTransactions", P::Content}}));
  EXPECT_EQ(rec.form, std::vector<P>{P::Text});
}

TEST_F(UiModel, TabPagesAndMenus) {
  auto& tc = form.Add<ui::TabControl>(u"tcMain");
  auto& t1 = form.Add<ui::TabPage>(u"tsTransactions", &tc);
  form.Add<ui::TabPage>(u"tsSource", &tc);
  // The memo is a child of the first page and not of the tab control, so the page count stays at
  // two.
  form.Add<ui::Memo>(u"meSource", &t1);  // not a page
  EXPECT_EQ(tc.Pages().size(), 2u);
  tc.SetActiveIndex(1);
  EXPECT_EQ(tc.ActiveIndex(), 1);
  // With two pages the valid indexes are 0 and 1, so 2 leaves no page active.
  tc.SetActiveIndex(2);
  EXPECT_EQ(tc.ActiveIndex(), -1);

  auto& menu = form.Add<ui::MainMenu>(u"MainMenu1");
  auto& file = form.Add<ui::MenuItem>(u"miFile", &menu);
  auto& browse = form.Add<ui::MenuItem>(u"MenuItem5", &file);
  browse.SetText(u"Browse");
  int clicks = 0;
  browse.OnClick = [&](ui::Component& s) {
    EXPECT_EQ(&s, &browse);
    ++clicks;
  };
  backend.Click(form, u"MenuItem5");
  EXPECT_EQ(clicks, 1);
  EXPECT_THROW(backend.Click(form, u"tcMain"), rtl::EArgumentException);
}

TEST(UiFilter, SplitsDescriptionsAndPatterns) {
  // Descriptions and patterns alternate between the bars, and a semicolon separates patterns
  // within one entry. The "*.*" inside the second description is plain text and adds no pattern.
  const auto f = ui::ParseFilter(u"(QFX files)|*.qfx|(All Files) *.*|*.*;*");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].description, u"(QFX files)");
  EXPECT_EQ(f[0].patterns, std::vector<std::u16string>{u"*.qfx"});
  EXPECT_EQ(f[1].patterns, (std::vector<std::u16string>{u"*.*", u"*"}));
  EXPECT_TRUE(ui::ParseFilter(u"").empty());
  EXPECT_EQ(ui::ParseFilter(u"(*.CSV)|*.CSV").size(), 1u);
  // A description with no pattern after it is dropped, not returned as an entry without patterns.
  EXPECT_TRUE(ui::ParseFilter(u"dangling").empty());
}

}  // namespace
