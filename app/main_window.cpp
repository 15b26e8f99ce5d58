#include "app/main_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <unordered_set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/csv_helper.h"
#include "app/desktop_helpers.h"
#include "app/excel_export.h"
#include "app/output_targets.h"
#include "app/parsed_transaction_view.h"
#include "app/settings_store.h"
#include "app/statement/date_helper.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_columns.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/parser_helper.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"
#include "platform/ui/application.h"

namespace {

constexpr char16_t kBaseVersion[] = u"3.2.8";
constexpr char16_t kAppName[] = u"Morvane";
constexpr int kGridWidthUnit = 13;

// The grid's own formats (the view set differs only in an unclosed quote that
// prints nothing).
const TViewFormats& GridFormats() {
  static const TViewFormats f{u"YYYY\"-\"MMM\"-\"DD", u",0.00;-,0.00", u",0.000000;-,0.000000",
                              u",0.000000;-,0.000000"};
  return f;
}

// Settings keys.
constexpr char16_t kKeyLoadPath[] = u"loadpath";
constexpr char16_t kKeySavePath[] = u"savepath";
constexpr char16_t kKeyFormLeft[] = u"formleft";
constexpr char16_t kKeyFormTop[] = u"formtop";
constexpr char16_t kKeyFormWidth[] = u"formwidth";
constexpr char16_t kKeyFormHeight[] = u"formheight";
constexpr char16_t kKeyMaximized[] = u"Maximized";
constexpr char16_t kKeyOpenAfterSave[] = u"OpenAfterSave";
constexpr char16_t kKeySwitchPayee[] = u"switchpayeedescription";
constexpr char16_t kKeyNoBodyDetection[] = u"nobodydetection";
constexpr char16_t kKeyCSVTarget[] = u"csvtarget";
constexpr char16_t kKeyOutputDateFormat[] = u"csvoutpudateformat";
constexpr char16_t kKeyOutputEncoding[] = u"csvencoding";

std::u16string& VersionCache() {
  static std::u16string version;
  return version;
}

bool ContainsText(std::u16string_view s, std::u16string_view sub) {
  return s.find(sub) != std::u16string_view::npos;
}

// A dialog's file name with its folder: start-up leaves only the name part in the dialog, and
// storing that alone would forget the folder after a session without browsing.
std::u16string DialogPath(const std::u16string& initialDir, const std::u16string& fileName) {
  if (fileName.empty() || initialDir.empty() || !rtl::ExtractFileDir(fileName).empty()) return fileName;
  return rtl::IncludeTrailingPathDelimiter(initialDir) + fileName;
}

// The allocator keeps what a large statement's records and lines took after they are freed; the
// window gives it back to the system once a list is cleared.
void ReturnFreedMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

// Where a piece of the text may end: UTF-8 between characters, a single-byte page anywhere; other
// pages are decoded whole.
std::size_t PieceEnd(std::string_view bytes, std::size_t start, int codePage) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::size_t end = start + kPiece;
  if (end >= bytes.size() || (codePage != rtl::kCpUtf8 && codePage != rtl::kCpAnsi)) return bytes.size();
  for (int back = 0;
       back < 3 && codePage == rtl::kCpUtf8 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
       ++back)
    --end;
  return end;
}

// The file's bytes, read a piece at a time so that permille tells how far (up to kReadShare); their
// room is not filled first (tens of megabytes of zeros take a while). A file that cannot be read so
// is left to the run-time layer, which raises what it raises for it.
constexpr int kReadShare = 200;
std::string ReadFileBytes(const std::u16string& fileName, std::atomic<int>& permille) {
  std::ifstream in(rtl::Utf16ToUtf8(fileName), std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) return rtl::LoadBytesFromFile(fileName);
  in.seekg(0);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  while (in) {
    in.read(piece.get(), static_cast<std::streamsize>(kPiece));
    bytes.append(piece.get(), static_cast<std::size_t>(in.gcount()));
    permille = static_cast<int>(std::min(bytes.size(), static_cast<std::size_t>(size)) * kReadShare /
                                std::max<std::size_t>(static_cast<std::size_t>(size), 1));
  }
  if (!in.eof()) return rtl::LoadBytesFromFile(fileName);
  return bytes;
}

// The file's lines as rtl::LoadTextLinesFromFile reads them (codePage 0: as its byte-order mark
// says, else UTF-8), read and decoded a piece at a time so that permille tells how far it is.
rtl::TTextLines ReadTextLines(const std::u16string& fileName, int codePage, std::atomic<int>& permille) {
  const std::string bytes = ReadFileBytes(fileName, permille);
  std::string_view body(bytes);
  if (codePage == 0) {
    std::size_t bomLength = 0;
    codePage = rtl::DetectBom(bytes, bomLength);
    if (codePage == 0) codePage = rtl::kCpUtf8;
    body.remove_prefix(bomLength);
  } else if (const std::string bom = rtl::BomBytes(codePage);
             !bom.empty() && body.substr(0, bom.size()) == bom) {
    body.remove_prefix(bom.size());
  }
  std::u16string text;
  // Its room at once (a UTF-8 or single-byte text has no more characters than bytes): growing a
  // text of tens of megabytes by doubling copies it and stalls on fresh pages each time.
  if (codePage == rtl::kCpUtf8 || codePage == rtl::kCpAnsi) text.reserve(body.size());
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = PieceEnd(body, at, codePage);
    text += rtl::DecodeBytes(body.substr(at, end - at), codePage);
    at = end;
    permille = kReadShare + static_cast<int>(at * (1000 - kReadShare) / body.size());
  }
  return rtl::TTextLines(std::move(text));
}

}  // namespace

std::u16string VersionForExecutableFolder(const std::u16string& exeFolder) {
  std::u16string version = kBaseVersion;
  std::u16string origin;
  try {
    const std::u16string path = exeFolder + u"../Resources/origin.txt";
    if (rtl::FileExists(path)) {
      const rtl::TStringVector lines = rtl::LoadLinesFromFile(path);
      if (!lines.empty()) origin = rtl::Trim(rtl::Copy(lines.front(), 1, 50));
    }
  } catch (const std::exception&) {
    // A version text is decoration: an unreadable file leaves the plain number.
    origin.clear();
  }
  if (!origin.empty()) version += u"-" + origin;
  return version;
}

std::u16string GetVersion() {
  std::u16string& cache = VersionCache();
  if (cache.empty()) cache = VersionForExecutableFolder(rtl::ExecutableFolder());
  return cache;
}

std::u16string ProposedOutputName(std::u16string_view statementFile, std::u16string_view extension) {
  const std::u16string base = rtl::ChangeFileExt(rtl::ExtractFileName(statementFile), u"");
  const std::u16string suffix =
      rtl::UpperCase(rtl::ExtractFileExt(statementFile)) == rtl::UpperCase(extension) ? u"-new" : u"";
  return rtl::ChangeFileExt(base + suffix, extension);
}

std::u16string HelpPagePath() { return rtl::ExecutableFolder() + u"help/index.html"; }

TfmMain::TfmMain(ui::Application& app) : ui::Form(app, u"fmMain") {
  BuildComponents();
  OnCreate = [this](ui::Form& sender) { FormCreate(sender); };
  OnCloseQuery = [this](ui::Form& sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  OnDestroy = [this](ui::Form& sender) { FormDestroy(sender); };
  // An opener fails long after the save or help request that started it.
  TDeskUI::SetLateOpenerNoticeHandler([this](const std::u16string& target) { ShowOpenerNotice(target); });
}

TfmMain::~TfmMain() {
  TDeskUI::SetLateOpenerNoticeHandler(nullptr);
  App().OnIdle = nullptr;
  FreeTransactions();
}

// The window as designed: every component the logic addresses, by its name.
void TfmMain::BuildComponents() {
  SetCaption(u"Converter");
  SetBounds(0, 0, 1100, 700);

  auto& menu = Add<ui::MainMenu>(u"MainMenu1");
  auto& miFile = Add<ui::MenuItem>(u"miFile", &menu);
  miFile.SetText(u"File");
  auto& miBrowse = Add<ui::MenuItem>(u"MenuItem5", &miFile);
  miBrowse.SetText(u"Browse");
  miBrowse.OnClick = [this](ui::Component&) { btBrowseClick(Get<ui::Button>(u"btBrowse")); };
  auto& miSave = Add<ui::MenuItem>(u"MenuItem6", &miFile);
  miSave.SetText(u"Save");
  miSave.OnClick = [this](ui::Component&) { btSaveClick(Get<ui::Button>(u"btSave")); };
  auto& miExcelToIIF = Add<ui::MenuItem>(u"miExcelToIIF", &miFile);
  miExcelToIIF.SetText(u"Convert Excel with IIF layout to IIF format...");
  miExcelToIIF.OnClick = [this](ui::Component& s) { miExcelToIIFClick(s); };
  auto& miHelp = Add<ui::MenuItem>(u"miHelp", &menu);
  miHelp.SetText(u"Help");
  auto& miOnlineHelp = Add<ui::MenuItem>(u"MenuItem2", &miHelp);
  miOnlineHelp.SetText(u"Online Help");
  miOnlineHelp.OnClick = [this](ui::Component& s) { MenuItem2Click(s); };

  auto& panel1 = Add<ui::Panel>(u"Panel1");
  panel1.SetAlign(ui::Align::Top);
  auto& btBrowse = Add<ui::Button>(u"btBrowse", &panel1);
  btBrowse.SetText(u"Browse");
  btBrowse.SetAlign(ui::Align::Right);
  btBrowse.OnClick = [this](ui::Component& s) { btBrowseClick(s); };
  Add<ui::Edit>(u"edFileName", &panel1).SetAlign(ui::Align::Client);

  auto& bottom = Add<ui::Panel>(u"paBottomButtons");
  bottom.SetAlign(ui::Align::Bottom);
  auto& btSign = Add<ui::Button>(u"btChangeAmountSign", &bottom);
  btSign.SetText(u"Change amount sign");
  btSign.SetAlign(ui::Align::Left);
  btSign.OnClick = [this](ui::Component& s) { btChangeAmountSignClick(s); };
  auto& progress = Add<ui::Label>(u"laProgress", &bottom);
  progress.SetText(u"    ");
  progress.SetAlign(ui::Align::Client);
  auto& btSave = Add<ui::Button>(u"btSave", &bottom);
  btSave.SetText(u"Convert");
  btSave.SetDefault(true);
  btSave.SetAlign(ui::Align::Right);
  btSave.OnClick = [this](ui::Component& s) { btSaveClick(s); };

  // Left-hand input options (hidden in this configuration).
  auto& scroll = Add<ui::ScrollBox>(u"Scrollbox1");
  scroll.SetAlign(ui::Align::Left);
  auto& dates = Add<ui::Panel>(u"paSourceCSVPDFDates", &scroll);
  Add<ui::Label>(u"laInputDateFormat", &dates).SetText(u"Dates are:");
  auto& cbInput = Add<ui::ComboBox>(u"cbInputDateFormat", &dates);
  cbInput.SetItems({u"M/D/Y", u"D/M/Y", u"Y/M/D"});
  cbInput.OnChange = [this](ui::Component& s) { cbInputDateFormatChange(s); };
  Add<ui::CheckBox>(u"ckProcessAsIs", &dates).SetText(u"Process as is");
  Add<ui::Label>(u"laYear", &dates).SetText(u"Year is:");
  auto& edYear = Add<ui::SpinBox>(u"edYear", &dates);
  edYear.SetDecimalDigits(0);
  edYear.OnChange = [](ui::Component&) {};
  auto& encoding = Add<ui::Panel>(u"paEncoding", &scroll);
  Add<ui::Label>(u"laEncoding", &encoding).SetText(u"Input Encoding:");
  auto& cbEncoding = Add<ui::ComboBox>(u"cbEncoding", &encoding);
  cbEncoding.SetItems({u"Western (ANSI)", u"UTF8", u"Unicode", u"Polish", u"Hebrew", u"Japanese"});
  auto& pdf = Add<ui::Panel>(u"paPDFLibrary", &scroll);
  Add<ui::Label>(u"laPDFLibrary", &pdf).SetText(u"PDF Library:");
  Add<ui::ComboBox>(u"cbPDFLibrary", &pdf).SetItems({u"M/D/Y", u"D/M/Y", u"Y/M/D"});
  Add<ui::Splitter>(u"Splitter1").SetAlign(ui::Align::Left);

  // Right-hand output options.
  auto& out = Add<ui::Panel>(u"paOUT");
  out.SetAlign(ui::Align::Right);
  auto& ckOpen = Add<ui::CheckBox>(u"ckOpenAfterSave", &out);
  ckOpen.SetText(u"Open after save");
  ckOpen.SetChecked(true);
  Add<ui::Label>(u"laOutputDates", &out).SetText(u"Output Dates:");
  auto& cbOutDates = Add<ui::ComboBox>(u"cbOutputCSVDateFormat", &out);
  cbOutDates.SetItems({u"YYYY-MM-DD", u"MM/DD/YYYY", u"DD/MM/YYYY", u"YYYY/MM/DD"});
  cbOutDates.SetItemIndex(0);
  Add<ui::Label>(u"laOFXEncoding", &out).SetText(u"Encoding:");
  auto& cbOFXEncoding = Add<ui::ComboBox>(u"cbOFXEncoding", &out);
  cbOFXEncoding.SetItems({u"Western (ANSI)", u"UTF8", u"Polish", u"Hebrew", u"Japanese"});
  // The encoding of the files Convert writes, read at each save. Reading a statement does not
  // consult it, so changing it leaves the loaded list (and changes made to it) as it is.
  cbOFXEncoding.SetItemIndex(0);
  Add<ui::RadioGroup>(u"rgCSVTarget", &out);

  auto addPanel = [this, &out](const char16_t* name, const char16_t* label) -> ui::Panel& {
    auto& p = Add<ui::Panel>(name, &out);
    if (label) Add<ui::Label>(std::u16string(u"la") + (name + 2), &p).SetText(label);
    return p;
  };
  auto& swap = addPanel(u"paSwitchPayeeMemo", nullptr);
  auto& ckSwap = Add<ui::CheckBox>(u"ckSwitchPayeeMemo", &swap);
  ckSwap.SetText(u"Switch Payee and Memo");
  ckSwap.OnChange = [this](ui::Component&) { ViewUpdate(); };
  auto& det = addPanel(u"paDeterministicReferences", nullptr);
  auto& ckDet = Add<ui::CheckBox>(u"ckDeterministicReferences", &det);
  ckDet.SetText(u"Deterministic references");
  ckDet.OnChange = [this](ui::Component&) { ViewUpdate(); };
  Add<ui::ComboBox>(u"cbQIFOutputDateFormat", &addPanel(u"paQIFOutputDates", u"Date format:"))
      .SetItems({u"MM/DD'YYYY", u"MM/DD/YYYY", u"DD/MM/YYYY", u"YYYY/MM/DD", u"DD/MMM/YYYY", u"YYYY-MM-DD"});
  auto& cbQIFTarget = Add<ui::ComboBox>(u"cbQIFTarget", &addPanel(u"paQIFTarget", u"QIF target:"));
  cbQIFTarget.SetItems({u"Quicken 2015 for PC", u"Quicken 2014 or earlier", u"Quicken 2007 for Mac",
                        u"MS Money or other", u"Cashbook", u"old MS Money non US", u"Quicken French 2015",
                        u"Quicken French before 2015", u"NetSuite", u"YNAB"});
  cbQIFTarget.OnChange = [](ui::Component&) {};
  Add<ui::ComboBox>(u"cbOFXVersion", &addPanel(u"paOFXVersion", u"OFX target:"))
      .SetItems({u"Regular OFX", u"QB Online", u"YNAB", u"iBank"});
  Add<ui::Edit>(u"edOFXBankID", &addPanel(u"paOFXBankID", u"Bank ID:"));
  auto& intu = addPanel(u"paINTUBID", u"INTU.BID:");
  Add<ui::Edit>(u"edINTUBID", &intu).SetText(u"3000");
  auto& btUS = Add<ui::Button>(u"btINTUBIDUS", &intu);
  btUS.SetText(u"US");
  auto& btCanada = Add<ui::Button>(u"btINTUBIDCanada", &intu);
  btCanada.SetText(u"Canada");
  Add<ui::Edit>(u"edOFXBalance", &addPanel(u"paOFXBalance", u"Balance:")).SetText(u"0.00");
  auto& ckDup = Add<ui::CheckBox>(u"ckOFXDuplicatePayeeMemo", &addPanel(u"paOFXDuplicatePayeeMemo", nullptr));
  ckDup.SetText(u"Copy missing payee/memo");
  ckDup.SetChecked(true);
  ckDup.OnChange = [this](ui::Component&) { ViewUpdate(); };
  auto& ckRegen = Add<ui::CheckBox>(u"ckRegenerateReferences", &addPanel(u"paRegenerateReferences", nullptr));
  ckRegen.SetText(u"Regenerate References");
  ckRegen.SetChecked(true);
  Add<ui::ComboBox>(u"cbCurrency", &addPanel(u"paCurrency", u"Currency:"));
  auto selectCurrency = [this](const char16_t* bid, const char16_t* currency) {
    Get<ui::Edit>(u"edINTUBID").SetText(bid);
    auto& cb = Get<ui::ComboBox>(u"cbCurrency");
    const int i = cb.IndexOf(currency);
    if (i >= 0) cb.SetItemIndex(i);
  };
  btUS.OnClick = [selectCurrency](ui::Component&) { selectCurrency(u"3000", u"USD"); };
  btCanada.OnClick = [selectCurrency](ui::Component&) { selectCurrency(u"2", u"CAD"); };
  auto& splitter2 = Add<ui::Splitter>(u"Splitter2");
  splitter2.SetAlign(ui::Align::Right);
  splitter2.SetMinSize(20);

  // Designed outside the right-hand panel; start-up moves it in.
  auto& qifDates = Add<ui::Panel>(u"paQIFDateFormat");
  Add<ui::Label>(u"laQIFDateFormat", &qifDates).SetText(u"QIF Dates:");
  auto& cbQIFDates = Add<ui::ComboBox>(u"cbQIFDateFormat", &qifDates);
  cbQIFDates.SetItems({u"M/D/Y", u"D/M/Y", u"Y/M/D"});
  cbQIFDates.SetItemIndex(0);

  auto& tabs = Add<ui::TabControl>(u"tcMain");
  tabs.SetAlign(ui::Align::Client);
  tabs.SetTabHeight(20);
  auto& tsTransactions = Add<ui::TabPage>(u"tsTransactions", &tabs);
  tsTransactions.SetText(u"Transactions");
  auto& tsSource = Add<ui::TabPage>(u"tsSource", &tabs);
  tsSource.SetText(u"Source");
  auto& tsIssues = Add<ui::TabPage>(u"tsIssues", &tabs);
  tsIssues.SetText(u"Issues");
  tabs.SetActiveIndex(0);
  auto& grid = Add<ui::Grid>(u"grTransactions", &tsTransactions);
  grid.SetAlign(ui::Align::Client);
  grid.SetRowHeight(21);
  grid.SetOptions(ui::Grid::AlternatingRowBackground | ui::Grid::ColumnResize | ui::Grid::ColLines |
                  ui::Grid::RowLines | ui::Grid::RowSelect | ui::Grid::Tabs | ui::Grid::Header |
                  ui::Grid::HeaderClick);
  grid.OnGetValue = [this](int col, int row) { return grTransactionsGetValue(col, row); };
  auto& meSource = Add<ui::Memo>(u"meSource", &tsSource);
  meSource.SetAlign(ui::Align::Client);
  meSource.SetFontFamily(u"Courier New");
  meSource.SetWordWrap(true);
  auto& meIssues = Add<ui::Memo>(u"meIssues", &tsIssues);
  meIssues.SetAlign(ui::Align::Client);
  meIssues.SetFontFamily(u"Courier New");

  auto& open = Add<ui::OpenDialog>(u"OpenDialog1");
  open.Title = u"Please select a bank file to convert";
  open.MultiSelect = true;
  auto& save = Add<ui::SaveDialog>(u"SaveDialog1");
  save.Title = u"Please select folder and filename to save";
  save.OverwritePrompt = true;
}

void TfmMain::FormCreate(ui::Form&) {
  FFirstTime = false;
  auto& edYear = Get<ui::SpinBox>(u"edYear");
  ui::NotifyEvent yearChange = std::move(edYear.OnChange);
  edYear.OnChange = nullptr;

  const int year = rtl::CurrentYear();
  edYear.SetMax(year);
  edYear.SetMin(year - 20);
  DefaultYearToUse = year;
  edYear.SetValue(year);

  FColumnNames.clear();
  PopulateColumnsAndMappings();
  PopulateGridColumns();

  InitStorage(kAppName);
  TStorage& storage = Storage();

  SetCaption(std::u16string(kAppName) + u" (" + GetVersion() + u")");

  for (const char16_t* name : {u"paPDFLibrary", u"tsIssues", u"miExcelToIIF", u"Scrollbox1", u"Splitter1"}) {
    Get(name).SetVisible(false);
  }
  Get(u"paQIFDateFormat").SetParent(&Get(u"paOUT"));

  auto& rgCSVTarget = Get<ui::RadioGroup>(u"rgCSVTarget");
  std::vector<std::u16string> targets;
  TCSVHelper::FillCSVTargets(&targets);
  rgCSVTarget.SetItems(targets);
  rgCSVTarget.SetHeight(20 * static_cast<int>(rgCSVTarget.Items().size()) + 10);

  const int targetIndex = rgCSVTarget.IndexOf(storage.ReadString(kKeyCSVTarget, u""));
  rgCSVTarget.SetItemIndex(targetIndex >= 0 ? targetIndex : 0);
  auto& cbOutDates = Get<ui::ComboBox>(u"cbOutputCSVDateFormat");
  const int dateIndex = cbOutDates.IndexOf(storage.ReadString(kKeyOutputDateFormat, u""));
  cbOutDates.SetItemIndex(dateIndex >= 0 ? dateIndex : 0);
  auto& cbEncoding = Get<ui::ComboBox>(u"cbOFXEncoding");
  const int encodingIndex = cbEncoding.IndexOf(storage.ReadString(kKeyOutputEncoding, u""));
  cbEncoding.SetItemIndex(encodingIndex >= 0 ? encodingIndex : 0);

  for (const char16_t* name :
       {u"paQIFDateFormat", u"paSwitchPayeeMemo", u"paOFXBalance", u"paOFXDuplicatePayeeMemo",
        u"paRegenerateReferences", u"paDeterministicReferences"}) {
    Get(name).SetVisible(false);
  }

  ClearListView();

  auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  open.Filter = u"(QFX files)|*.qfx|(All Files) *.*|*.*";
  open.FilterIndex = 0;

  for (const char16_t* name :
       {u"paSourceCSVPDFDates", u"paQIFTarget", u"paQIFDateFormat", u"paQIFOutputDates", u"paOFXVersion",
        u"paOFXBankID", u"paINTUBID", u"paCurrency", u"Scrollbox1", u"Splitter1"}) {
    Get(name).SetVisible(false);
  }

  const std::u16string loadPath = storage.ReadString(kKeyLoadPath, u"");
  if (loadPath.empty()) {
    open.InitialDir = GetDownloadsFolder();
  } else {
    open.InitialDir = rtl::ExtractFileDir(loadPath);
    open.FileName = rtl::ExtractFileName(loadPath);
  }
  const std::u16string savePath = storage.ReadString(kKeySavePath, u"");
  auto& save = Get<ui::SaveDialog>(u"SaveDialog1");
  save.InitialDir = rtl::ExtractFileDir(savePath);
  save.FileName = rtl::ExtractFileName(savePath);

  auto readBox = [&storage, this](const char16_t* box, const char16_t* key) {
    auto& ck = Get<ui::CheckBox>(box);
    ck.SetChecked(storage.ReadBoolean(key, ck.Checked()));
  };
  readBox(u"ckOpenAfterSave", kKeyOpenAfterSave);
  readBox(u"ckProcessAsIs", kKeyNoBodyDetection);
  readBox(u"ckSwitchPayeeMemo", kKeySwitchPayee);

  Get(u"paEncoding").SetVisible(false);

  const int width = storage.ReadInteger(kKeyFormWidth, 0);
  if (width == 0) {
    CentreOnScreen();
  } else {
    const int height = storage.ReadInteger(kKeyFormHeight, Height());
    const int left = storage.ReadInteger(kKeyFormLeft, Left());
    const int top = storage.ReadInteger(kKeyFormTop, Top());
    SetBounds(left, top, width, height);
  }
  if (storage.ReadBoolean(kKeyMaximized, State() == ui::WindowState::Maximized)) {
    SetState(ui::WindowState::Maximized);
  }

  FFirstTime = true;
  edYear.OnChange = std::move(yearChange);
  App().OnIdle = [this] { AppIdle(); };
}

void TfmMain::ShowStorageProblem() {
  const std::u16string notice = Storage().TakeProblemNotice();
  if (!notice.empty()) TDeskUI::ShowMessage(notice);
}

void TfmMain::AppIdle() {
  if (!FFirstTime) return;
  FFirstTime = false;
  ShowStorageProblem();
  btBrowseClick(Get<ui::Button>(u"btBrowse"));
}

void TfmMain::FormCloseQuery(ui::Form&, bool& CanClose) {
  TStorage& storage = Storage();
  const auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  storage.WriteString(kKeyLoadPath, DialogPath(open.InitialDir, open.FileName));
  const auto& save = Get<ui::SaveDialog>(u"SaveDialog1");
  storage.WriteString(kKeySavePath, DialogPath(save.InitialDir, save.FileName));
  storage.WriteInteger(kKeyFormLeft, Left());
  storage.WriteInteger(kKeyFormTop, Top());
  storage.WriteInteger(kKeyFormWidth, Width());
  storage.WriteInteger(kKeyFormHeight, Height());
  storage.WriteBoolean(kKeyMaximized, State() == ui::WindowState::Maximized);
  storage.WriteBoolean(kKeyOpenAfterSave, Get<ui::CheckBox>(u"ckOpenAfterSave").Checked());
  storage.WriteBoolean(kKeySwitchPayee, Get<ui::CheckBox>(u"ckSwitchPayeeMemo").Checked());
  storage.WriteBoolean(kKeyNoBodyDetection, Get<ui::CheckBox>(u"ckProcessAsIs").Checked());
  const auto& rgCSVTarget = Get<ui::RadioGroup>(u"rgCSVTarget");
  if (rgCSVTarget.ItemIndex() >= 0) storage.WriteString(kKeyCSVTarget, rgCSVTarget.Selected());
  const auto& cbOutDates = Get<ui::ComboBox>(u"cbOutputCSVDateFormat");
  if (cbOutDates.ItemIndex() >= 0) storage.WriteString(kKeyOutputDateFormat, cbOutDates.Selected());
  const auto& cbEncoding = Get<ui::ComboBox>(u"cbOFXEncoding");
  if (cbEncoding.ItemIndex() >= 0) storage.WriteString(kKeyOutputEncoding, cbEncoding.Selected());
  storage.Flush();
  // A folder that became unwritable while running is told once, here.
  ShowStorageProblem();
  CanClose = true;
}

void TfmMain::FormDestroy(ui::Form&) {
  FreeTransactions();
  mappedAccounts.clear();
  FColumnNames.clear();
}

// Frees the listed transactions with their split parts, then the accounts this leaves without any
// transaction, so that nothing of a load outlives the list.
void TfmMain::FreeTransactions() {
  std::vector<TParsedTransaction*> list;
  list.swap(transactions);
  FreeTransactionList(list);
}

void TfmMain::FreeTransactionList(std::vector<TParsedTransaction*>& list) {
  const std::unordered_set<const TParsedTransaction*> listed(list.begin(), list.end());
  std::vector<TParsedAccount*> accounts;
  std::unordered_set<const TParsedAccount*> seen;
  // Last-first: each account then gives up its last entries (a transaction's split parts follow it),
  // so freeing stays linear.
  auto release = [&](TParsedTransaction* T) {
    if (TParsedAccount* a = T->Account(); a && seen.insert(a).second) accounts.push_back(a);
    TParsedTransaction::Destroy(T);
  };
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    TParsedTransaction* T = *it;
    if (T->SplitParent()) {
      const std::vector<TParsedTransaction*> parts = T->Split();
      T->Split().clear();
      for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
        if (*p != T && !listed.count(*p)) release(*p);
      }
    }
    release(T);
  }
  for (TParsedAccount* a : accounts) {
    if (!a->HasTransactions()) TParsedAccount::Destroy(a);
  }
}

// --- load road ---

void TfmMain::SetStatusBar(std::u16string_view text) {
  FStatus = text;
  FStatusIsNotice = false;
  Get<ui::Label>(u"laProgress").SetText(FStatus);
}

void TfmMain::btBrowseClick(ui::Component&) {
  auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  if (!open.Execute()) return;
  ui::BusyScope busy(App());
  SetStatusBar(u"Loading file...");
  ClearListView();
  const std::vector<std::u16string> files = open.Files;
  for (const std::u16string& f : files) {
    Get<ui::Edit>(u"edFileName").SetText(f);
    LoadFile(f);
  }
  // The text of a large file the "Source" page showed before is gone now too.
  ReturnFreedMemory();
}

void TfmMain::LoadSelectedFile(const std::u16string& aFileName) { LoadFile(aFileName); }

// Work that touches nothing of the window runs on a second thread, while this one keeps the window
// painted, showing how far it is every little while.
template <class T>
T TfmMain::WhileRepainting(const std::function<T()>& work, const std::function<void()>& show) {
  std::future<T> result = std::async(std::launch::async, work);
  while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (App().RepaintDue()) {
      show();
      App().ProcessMessages();
    }
  }
  // However quick the work, its last word (the count reached) is shown before what follows replaces it.
  T value = result.get();
  show();
  App().ProcessMessages();
  return value;
}

void TfmMain::LoadFile(const std::u16string& aFileName) {
  // Clicks made while a statement loads are dropped, not run once it is loaded.
  ui::BusyScope busy(App());
  rtl::TTextLines lines;
  SetStatusBar(u"Loading file...");
  FShownProgress = 0;
  // Shown before the reading starts: the window repaints where the file dialog was.
  App().ProcessMessages();
  if (!rtl::FileExists(aFileName)) {
    TDeskUI::ShowMessage(u"Please rename the file, so it does not have accented characters.");
  }
  std::atomic<int> permille{0};
  const auto readShare = [&] {
    SetStatusBar(u"Loading file... " + rtl::IntToStr(permille / 10) + u"% of the text read");
  };
  try {
    lines =
        WhileRepainting<rtl::TTextLines>([&] { return ReadTextLines(aFileName, 0, permille); }, readShare);
  } catch (const rtl::Exception& e) {
    if (ContainsText(rtl::LowerCase(rtl::Utf8ToUtf16(e.ClassName())), u"encoding")) {
      try {
        permille = 0;
        lines = WhileRepainting<rtl::TTextLines>(
            [&] { return ReadTextLines(aFileName, rtl::kCpAnsi, permille); }, readShare);
      } catch (const std::exception&) {
        SetStatusBar(u"");
        TDeskUI::ShowMessage(u"Could not load file " + aFileName);
        return;
      }
    }
  }

  // The page keeps the lines and the reader reads them there: a large statement's lines are held once.
  auto& meSource = Get<ui::Memo>(u"meSource");
  meSource.SetTextLines(std::move(lines));

  auto& grid = Get<ui::Grid>(u"grTransactions");
  int count = 0;
  // The reader runs on a second thread: it touches nothing of the window (the transactions it hands
  // over wait in their own list, its progress in a counter) while this one keeps the window painted
  // and the status line counting.
  const std::u16string dateFormat =
      TDateHelper::GetDateFormatByIndex(Get<ui::ComboBox>(u"cbQIFDateFormat").ItemIndex());
  FReadProgress = 0;
  FCheckProgress = -1;
  try {
    count = WhileRepainting<int>(
        [&] {
          return TParserHelper::GetImportTransactions(
              meSource.Lines(), aFileName,
              [this](std::int32_t mode, std::int32_t progress) { return LoadingProgress(mode, progress); },
              [this](TParsedTransaction* T) { AddTransactionCallback(T); }, nullptr, nullptr,
              [this] { ChangeDateFormat(); }, dateFormat, u"");
        },
        [this] {
          FShownProgress = FReadProgress;
          const std::int32_t checked = FCheckProgress;
          if (FShownProgress == 0 && checked >= 0 && checked < 1000) {
            SetStatusBar(u"Loading file... " + rtl::IntToStr(checked / 10) + u"% of the dates checked");
          } else {
            SetStatusBar(u"Loading file... " + rtl::IntToStr(FShownProgress) + u" transactions read");
          }
        });
  } catch (...) {
    // Whatever the reader handed over before failing stays listed; show it.
    TakeArrived();
    grid.SetRowCount(static_cast<int>(transactions.size()));
    SetStatusBar(u"");
    throw;
  }
  TakeArrived();

  for (TParsedTransaction* T : transactions) {
    if ((!T->SecurityName().empty() || !T->SecurityID().empty()) && T->Ticker().empty())
      T->PopulateSecurityByName();
  }

  if (count > 0) {
    grid.SetRowCount(static_cast<int>(transactions.size()));
    SetStatusBar(u"The file is loaded and " + rtl::IntToStr(count) +
                 u" bank and credit card transactions are found.");
  } else {
    SetStatusBar(
        u"The file is loaded, but no bank or credit card transactions "
        u"are found.");
  }
}

// The reader calls this for every line, on the reading thread: the status line shows the count.
bool TfmMain::LoadingProgress(std::int32_t mode, std::int32_t progress) {
  if (mode == lmStep) FReadProgress = progress;
  if (mode == lmCheck) FCheckProgress = progress;
  return true;
}

// Joins what the reader handed over to the list the grid shows.
void TfmMain::TakeArrived() {
  transactions.insert(transactions.end(), FArrived.begin(), FArrived.end());
  FArrived.clear();
}

// Called on the reading thread: the grid may be painting the list meanwhile, so the new ones wait
// in a list of their own until the reader is done.
void TfmMain::AddTransactionCallback(TParsedTransaction* T) {
  if (T) FArrived.push_back(T);
}

void TfmMain::ChangeDateFormat() {
  auto& cb = Get<ui::ComboBox>(u"cbQIFDateFormat");
  int i = cb.ItemIndex() + 1;
  if (i >= static_cast<int>(cb.Items().size())) i = 0;
  cb.SetItemIndex(i);
  ClearListView();
}

void TfmMain::ClearListView() {
  // The grid lets go of them first: it may be painted while they are freed.
  Get<ui::Grid>(u"grTransactions").SetRowCount(0);
  mappedAccounts.clear();
  std::vector<TParsedTransaction*> list;
  list.swap(transactions);
  constexpr std::size_t kFreedAside = 10000;
  if (!App().Busy() || list.size() < kFreedAside) {
    FreeTransactionList(list);
    ReturnFreedMemory();
    return;
  }
  // A large statement's records take a while to free: beside the window, which stays painted.
  WhileRepainting<int>(
      [&] {
        FreeTransactionList(list);
        ReturnFreedMemory();
        return 0;
      },
      [] {});
}
void TfmMain::cbInputDateFormatChange(ui::Component& Sender) {
  const auto& cb = static_cast<ui::ComboBox&>(Sender);
  if (cb.ItemIndex() >= 0) TDateHelper::SetPreferredDateFormat(cb.Selected());
}

// --- grid ---

void TfmMain::PopulateColumnsAndMappings() {
  for (const std::u16string& name : TransactionColumnList()) {
    SetColumnPosition(name, static_cast<std::uint8_t>(FColumnNames.size()));
    FColumnNames.push_back(name);
  }
}

void TfmMain::PopulateGridColumns() {
  auto& grid = Get<ui::Grid>(u"grTransactions");
  grid.ClearColumns();
  // One record for all names: a name without attributes keeps those of the
  // column before it.
  TParsedColumnAttributes attributes;
  for (const std::u16string& name : FColumnNames) {
    GetParsedColumnAttributes(name, attributes);
    grid.AddColumn({name, attributes.Width * kGridWidthUnit,
                    attributes.Alignment == 1 ? ui::TextAlign::Trailing : ui::TextAlign::Leading});
  }
}

std::u16string TfmMain::grTransactionsGetValue(int Col, int Row) const {
  if (Row < 0 || Row >= static_cast<int>(transactions.size())) return {};
  return GetTransactionValue(Col, *transactions[static_cast<size_t>(Row)], u"");
}

std::u16string TfmMain::GetTransactionValue(int N, const TParsedTransaction& T,
                                            std::u16string_view AFormat) const {
  if (AFormat.empty()) return TransactionColumnText(N, T, GridFormats(), false);
  const TViewFormats formats{std::u16string(AFormat), u"0.00;-0.00", u"0.000000;-0.000000",
                             u"0.000000;-0.000000"};
  return TransactionColumnText(N, T, formats, false);
}

void TfmMain::ViewUpdate() {
  auto& grid = Get<ui::Grid>(u"grTransactions");
  grid.BeginUpdate();
  grid.EndUpdate();
}

// --- convert road ---

std::vector<TParsedTransaction*> TfmMain::PrepareTransactionList() const { return transactions; }

void TfmMain::btSaveClick(ui::Component&) {
  const auto& cbOutDates = Get<ui::ComboBox>(u"cbOutputCSVDateFormat");
  if (cbOutDates.ItemIndex() >= 0) {
    TParsedTransactionView::SetOutputDateFormat(TDateHelper::NormalizeDateFormat(cbOutDates.Selected()));
  }
  const int index = Get<ui::RadioGroup>(u"rgCSVTarget").ItemIndex();
  if (index < 0) return;
  TCSVHelper::FillCSVTargets();
  const auto target = static_cast<std::uint8_t>(index);
  const TOutputTarget& info = TCSVHelper::Target(index);
  const std::vector<TParsedTransaction*> list = PrepareTransactionList();

  // A header-only file named after no statement helps nobody.
  if (list.empty()) {
    SetStatusBar(kStatusNothingToConvert);
    return;
  }
  // Known before a name is asked for: the user can pick another target at once.
  if (const std::u16string problem = TCSVWriter::CapacityProblem(target, list.size()); !problem.empty()) {
    SetStatusBar(u"");
    TDeskUI::ShowMessage(problem);
    return;
  }

  if (info.Output == TOutputKind::Clipboard) {
    if (FStatusIsNotice) SetStatusBar(u"");
    ExportWithProgress([&](const TExportProgress& progress) {
      TCSVWriter::SaveCSV(target, list, u"", false, rtl::kCpAnsi, progress);
    });
    return;
  }
  const std::u16string extension = info.Extension;
  const std::u16string statement = Get<ui::Edit>(u"edFileName").Text();
  auto& save = Get<ui::SaveDialog>(u"SaveDialog1");
  save.InitialDir = rtl::ExtractFileDir(statement);
  save.FileName = ProposedOutputName(statement, extension);
  save.Filter = u"(*" + extension + u")|*" + extension;
  save.DefaultExt = extension.substr(1);
  if (!save.Execute()) return;

  // The dialog asked about the name as typed; the file written carries the
  // target's extension, so that name is settled and, when it differs and
  // exists, asked about too.
  const std::u16string fileName = rtl::ChangeFileExt(save.FileName, extension);
  if (fileName != save.FileName && rtl::FileExists(fileName) &&
      !MesBoxYN(u"File " + fileName + u" exists. Overwrite?")) {
    return;
  }
  const auto& cbEncoding = Get<ui::ComboBox>(u"cbOFXEncoding");
  const int codePage = cbEncoding.ItemIndex() >= 0 ? OutputCodePage(cbEncoding.Selected()) : rtl::kCpAnsi;
  if (FStatusIsNotice) SetStatusBar(u"");
  const bool openAfterSave = Get<ui::CheckBox>(u"ckOpenAfterSave").Checked();
  ExportWithProgress([&](const TExportProgress& progress) {
    TCSVWriter::SaveCSV(target, list, fileName, openAfterSave, codePage, progress);
  });
  ShowOpenerNotice(fileName);
}

// The export runs busy: the status line follows it, repainted every little while, and clicks made
// meanwhile are dropped. The status line is cleared before the exporter's closing messages.
void TfmMain::ExportWithProgress(const std::function<void(const TExportProgress&)>& exportCall) {
  ui::BusyScope busy(App());
  SetStatusBar(u"Converting...");
  App().ProcessMessages();
  // A step into the next stage (rows, the file) is shown at once, within one every little while, and
  // the last word held back meanwhile (the file's whole size) before the line clears.
  int shownStage = 0;
  std::u16string heldBack;
  exportCall([this, &shownStage, &heldBack](std::size_t done, std::size_t total, std::uint64_t written) {
    std::u16string text;
    if (done < total) {
      text = u"Converting... " + rtl::IntToStr(static_cast<std::int64_t>(done)) + u" of " +
             rtl::IntToStr(static_cast<std::int64_t>(total)) + u" transactions written";
    } else if (written > 0) {
      // Tenths of a megabyte: the text moves on while the file grows.
      const auto tenths = static_cast<std::int64_t>(written * 10 / (1024 * 1024));
      text = u"Converting... writing the file, " + rtl::IntToStr(tenths / 10) + u"." +
             rtl::IntToStr(tenths % 10) + u" MB written";
    } else {
      text = u"Converting... writing the file";
    }
    const int stage = done < total ? 1 : 2;
    if (stage == shownStage && !App().RepaintDue()) {
      heldBack = std::move(text);
      return;
    }
    shownStage = stage;
    heldBack.clear();
    SetStatusBar(text);
    App().ProcessMessages();
  });
  if (!heldBack.empty()) {
    SetStatusBar(heldBack);
    App().ProcessMessages();
  }
  if (!FStatusIsNotice) SetStatusBar(u"");
}

void TfmMain::btChangeAmountSignClick(ui::Component&) {
  auto& grid = Get<ui::Grid>(u"grTransactions");
  grid.BeginUpdate();
  for (TParsedTransaction* T : transactions) {
    const double in = T->AmountIn();
    const double out = T->AmountOut();
    T->SetAmountIn(out);
    T->SetAmountOut(in);
    for (TParsedTransaction* part : T->Split()) part->SetSplitAmount(-part->GetSplitAmount());
  }
  grid.EndUpdate();
  grid.Realign();
}

void TfmMain::MenuItem2Click(ui::Component&) {
  const std::u16string page = HelpPagePath();
  if (!rtl::FileExists(page)) {
    TDeskUI::ShowMessage(u"The help page was not installed with the program: " + page);
    return;
  }
  BrowseURL(page);
  ShowOpenerNotice(page);
}

// A spreadsheet the user laid out as IIF, saved as tab-separated text beside it.
void TfmMain::miExcelToIIFClick(ui::Component&) {
  auto& open = Get<ui::OpenDialog>(u"OpenDialog1");
  const std::u16string typed = rtl::Trim(Get<ui::Edit>(u"edFileName").Text());
  if (!typed.empty()) {
    if (open.InitialDir.empty()) {
      const std::u16string folder = rtl::ExtractFileDir(typed);
      open.InitialDir = !folder.empty() && rtl::DirectoryExists(folder) ? folder : GetDownloadsFolder();
    }
    open.FileName = rtl::ExtractFileName(typed);
  } else if (open.InitialDir.empty()) {
    open.InitialDir = GetDownloadsFolder();
  }
  if (!open.Execute()) return;
  const std::u16string spreadsheet = open.FileName;
  try {
    TIIFSpreadsheet source(spreadsheet);
    const std::u16string target = rtl::ChangeFileExt(spreadsheet, u".IIF");
    if (rtl::FileExists(target) &&
        MesBox(u"File " + target + u" exists. Overwrite?", MB_YESNO | MB_ICONQUESTION, u"") != IDYES) {
      return;
    }
    // Saved beside the target and renamed over it: a failed save leaves an existing file as it was.
    source.SaveAsIIF(target);
    MesBox(target + u" is created.", MB_OK, u"");
  } catch (const std::exception&) {
    MesBox(kMsgCannotOpenExcel, MB_OK, u"");
  }
}

// Without an opener program nothing would seem to happen; the status line says why, until the next
// load or save. The target's name is the part that may be shortened, so that a long path leaves
// the sentence readable.
void TfmMain::ShowOpenerNotice(std::u16string_view target) {
  const std::u16string notice = TDeskUI::TakeOpenerNotice();
  if (notice.empty()) return;
  SetStatusBar(notice);
  FStatusIsNotice = true;
  const std::size_t at = target.empty() ? std::u16string::npos : notice.find(target);
  if (at != std::u16string::npos) Get<ui::Label>(u"laProgress").SetText(notice, at, target.size());
}
