/*
 * Checks theme fonts: the default scheme with its typefaces by script, the test for whether a
 * scheme is still the standard one, equality, and the names such as "+mn-lt" that point into a
 * theme. A font keeps its scripts in insertion order, yet equality and hashing ignore that order.
 * Resolving a typeface name goes from its prefix to the major or minor font of the workbook, here
 * a fake that owns one of each.
 */
#include "engine/shapes/theme_fonts.h"

#include <gtest/gtest.h>

#include "platform/rtl/ustring.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

// Lends raw pointers to fonts it owns, so they are valid only while the workbook lives. Schemes
// other than minor and major give null.
class TFontWorkbook : public testing::TFakeExcelFile {
 public:
  const TThemeFont* GetThemeFont(TFontScheme scheme) override {
    if (scheme == TFontScheme::Minor) return minor.get();
    if (scheme == TFontScheme::Major) return major.get();
    return nullptr;
  }
  std::unique_ptr<TThemeFont> major = TThemeFontScheme::DefaultMajorFont();
  std::unique_ptr<TThemeFont> minor = TThemeFontScheme::DefaultMinorFont();
};

TEST(TThemeFontScheme, DefaultScheme) {
  const TThemeFontSchemePtr scheme = TThemeFontScheme_Create();
  EXPECT_TRUE(scheme->IsStandard());
  EXPECT_EQ(U8(scheme->Name()), "Office");
  EXPECT_EQ(U8(scheme->MinorFont()->Latin().Typeface), "Calibri");
  EXPECT_EQ(U8(scheme->MajorFont()->Latin().Typeface), "Cambria");
  EXPECT_EQ(scheme->MajorFont()->Latin().CharSet, 1);
  // Major and minor fonts hold separate script tables; Khmr is one of the scripts on which they
  // differ.
  EXPECT_EQ(U8(scheme->MajorFont()->GetFont(u"Khmr")), "MoolBoran");
  EXPECT_EQ(U8(scheme->MinorFont()->GetFont(u"Khmr")), "DaunPenh");
  EXPECT_EQ(U8(scheme->MinorFont()->GetFont(u"Jpan")),
            "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");
  // A script missing from the table gives an empty name, not an error.
  EXPECT_EQ(U8(scheme->MinorFont()->GetFont(u"Xxxx")), "");

  // The order is part of the contract: GetFontScripts must return the scripts in this sequence for
  // both fonts.
  const char* const order[30] = {"Jpan", "Hang", "Hans", "Hant", "Arab", "Hebr", "Thai", "Ethi",
                                 "Beng", "Gujr", "Khmr", "Knda", "Guru", "Cans", "Cher", "Yiii",
                                 "Tibt", "Thaa", "Deva", "Telu", "Taml", "Syrc", "Orya", "Mlym",
                                 "Laoo", "Sinh", "Mong", "Viet", "Uigh", "Geor"};
  for (const TThemeFont* font : {scheme->MajorFont(), scheme->MinorFont()}) {
    const auto scripts = font->GetFontScripts();
    ASSERT_EQ(scripts.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(U8(scripts[i]), order[i]);
  }
  EXPECT_EQ(U8(scheme->MajorFont()->GetFont(u"Viet")), "Times New Roman");
  EXPECT_EQ(U8(scheme->MinorFont()->GetFont(u"Viet")), "Arial");
}

TEST(TThemeFontScheme, AddFontAndStandardCheck) {
  const TThemeFontSchemePtr scheme = TThemeFontScheme_Create();
  TThemeFont* minor = scheme->MinorFont();
  // An empty typeface removes a script that is present. The 30 entries become 29 and the others
  // close up, so Hang moves to the front and Geor to index 28.
  minor->AddFont(u"Jpan", u"");
  auto scripts = minor->GetFontScripts();
  ASSERT_EQ(scripts.size(), 29u);
  EXPECT_EQ(U8(scripts[0]), "Hang");
  EXPECT_EQ(U8(scripts[28]), "Geor");
  // Lacking a script of the table still passes.
  EXPECT_TRUE(scheme->IsStandard());

  const TThemeFontSchemePtr fresh = TThemeFontScheme_Create();
  // Replacing the typeface of a known script keeps its place, index 4, and adds no second entry.
  // Unlike a missing script, a different typeface makes the scheme nonstandard.
  fresh->MinorFont()->AddFont(u"Arab", u"Tahoma");
  scripts = fresh->MinorFont()->GetFontScripts();
  ASSERT_EQ(scripts.size(), 30u);
  EXPECT_EQ(U8(scripts[4]), "Arab");
  EXPECT_EQ(U8(fresh->MinorFont()->GetFont(u"Arab")), "Tahoma");
  EXPECT_FALSE(fresh->IsStandard());

  // An empty typeface for a script that is not there is stored.
  TThemeFont empty;
  empty.AddFont(u"Zzzz", u"");
  EXPECT_EQ(empty.GetFontScripts().size(), 1u);

  // Null fonts are filled in with the defaults, so the name alone makes this scheme nonstandard.
  const TThemeFontSchemePtr renamed = TThemeFontScheme_Create(u"Other", nullptr, nullptr);
  EXPECT_FALSE(renamed->IsStandard());
  EXPECT_EQ(U8(renamed->MajorFont()->Latin().Typeface), "Cambria");

  const TThemeFontSchemePtr latin = TThemeFontScheme_Create();
  latin->SetMajorFont(std::make_unique<TThemeFont>(TThemeTextFont::Create(u"Cambria", u"020F", 0, 1),
                                                   TThemeTextFont::Create(u"", u"", 0, 1),
                                                   TThemeTextFont::Create(u"", u"", 0, 1)));
  EXPECT_FALSE(latin->IsStandard());  // panose is not empty
  // Setting null discards the changed major font and makes the scheme standard again.
  latin->SetMajorFont(nullptr);
  EXPECT_TRUE(latin->IsStandard());
}

TEST(TThemeFontScheme, EqualityIgnoresScriptOrder) {
  const TThemeTextFont lt = TThemeTextFont::Create(u"A", u"", 0, 1);
  TThemeFont a(lt, lt, lt);
  TThemeFont b(lt, lt, lt);
  // Both fonts receive the same two pairs in opposite order, so a comparison by position would
  // fail here.
  a.AddFont(u"Jpan", u"X");
  a.AddFont(u"Arab", u"Y");
  b.AddFont(u"Arab", u"Y");
  b.AddFont(u"Jpan", u"X");
  EXPECT_TRUE(a.Equals(&b));
  // The hash has to ignore the order too, or equal fonts could land in different buckets.
  EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
  b.AddFont(u"Jpan", u"Z");
  EXPECT_FALSE(a.Equals(&b));

  const auto clone = a.Clone();
  EXPECT_TRUE(clone->Equals(&a));
  // Equality would not notice reordered scripts, so the clone's insertion order is checked
  // separately.
  EXPECT_EQ(clone->GetFontScripts(), a.GetFontScripts());

  const TThemeFontSchemePtr scheme = TThemeFontScheme_Create();
  const TThemeFontSchemePtr copy = scheme->Clone();
  copy->MinorFont()->AddFont(u"Thai", u"Other");
  EXPECT_EQ(U8(scheme->MinorFont()->GetFont(u"Thai")), "Tahoma");
}

TEST(TThemeTextFont, SchemeAndTypefaceNames) {
  struct Case {
    const char16_t* typeface;
    TFontScheme scheme;
    const char* shown;
  };
  TFontWorkbook wb;
  // The prefix "+mn-" or "+mj-" selects the scheme, case sensitively, and the suffix selects the
  // typeface. An entry that is found but empty shows as empty, as for "+mn-ea", while the unknown
  // suffix in "+mj-xx" keeps the scheme and shows the raw name.
  const Case cases[] = {
      {u"+mn-lt", TFontScheme::Minor, "Calibri"}, {u"+mj-lt", TFontScheme::Major, "Cambria"},
      {u"+mn-ea", TFontScheme::Minor, ""},  // the minor east-asian typeface is empty
      {u"+mj-xx", TFontScheme::Major, "+mj-xx"},  {u"+MN-lt", TFontScheme::None, "+MN-lt"},
      {u"Arial", TFontScheme::None, "Arial"},     {u"", TFontScheme::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.typeface));
    const TThemeTextFont f = TThemeTextFont::Create(c.typeface, u"", 0, 1);
    EXPECT_EQ(f.Get_Scheme(), c.scheme);
    EXPECT_EQ(U8(TypefaceName(f, &wb)), c.shown);
  }
  // Without a workbook a theme name cannot be resolved and is shown unchanged.
  EXPECT_EQ(U8(TypefaceName(TThemeTextFont::Create(u"+mn-lt", u"", 0, 1), nullptr)), "+mn-lt");
  // A prefix without a suffix names no typeface, even when a font is supplied.
  EXPECT_FALSE(GetThemeFontFromTypeFace(TThemeTextFont::Create(u"+mn", u"", 0, 1), wb.minor.get()).has_value);
  EXPECT_FALSE(GetThemeFontFromTypeFace(TThemeTextFont::Create(u"+mn-lt", u"", 0, 1), nullptr).has_value);
}

TEST(TThemeTextFont, Ordering) {
  const TThemeTextFont base = TThemeTextFont::Create(u"B", u"p", 1, 1);
  struct Case {
    TThemeTextFont other;
    int want;
  };
  // Fields are compared in argument order and the first difference decides. "B" sorts before "a",
  // so letters compare by code, not alphabetically. In the third row "p" before "q" gives -1
  // although both later numbers are larger in the base; in the fourth, 1 against 0 gives 1
  // although 1 against 9 would say otherwise.
  const Case cases[] = {
      {TThemeTextFont::Create(u"B", u"p", 1, 1), 0},  {TThemeTextFont::Create(u"a", u"p", 1, 1), -1},
      {TThemeTextFont::Create(u"B", u"q", 0, 0), -1}, {TThemeTextFont::Create(u"B", u"p", 0, 9), 1},
      {TThemeTextFont::Create(u"B", u"p", 1, 0), 1},
  };
  // CompareTo must return exactly -1, 0 or 1, since the sign alone would not satisfy this check.
  for (const Case& c : cases) EXPECT_EQ(base.CompareTo(c.other), c.want);
  EXPECT_EQ(base.GetHashCode(), TThemeTextFont::Create(u"B", u"p", 1, 1).GetHashCode());
  EXPECT_TRUE(TThemeTextFont::Create(u"Calibri", u"", 0, 1).IsStandard(u"Calibri"));
  EXPECT_FALSE(TThemeTextFont::Create(u"calibri", u"", 0, 1).IsStandard(u"Calibri"));
  // The name alone is not enough: the last argument must be 1 as well.
  EXPECT_FALSE(TThemeTextFont::Create(u"Calibri", u"", 0, 0).IsStandard(u"Calibri"));
}

}  // namespace
}  // namespace tabulon
