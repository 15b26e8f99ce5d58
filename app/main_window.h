#pragma once
// The converter's one window: pick statement files, see their transactions, convert them to the
// chosen target. Its components are addressed by name through the UI layer, so the logic runs the
// same under the desktop back end and the headless one of the tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/csv_helper.h"
#include "platform/ui/form.h"

class TParsedTransaction;
namespace rtl {
class TTextLines;
}
class TParsedAccount;

namespace ui {
class Application;
}

// "3.2.8", extended by "-" and the first line of ../Resources/origin.txt beside the executable (cut
// to 50 characters, trimmed) when that gives text; computed once.
std::u16string GetVersion();
// The same from a given executable folder (with its trailing separator), without the cache.
std::u16string VersionForExecutableFolder(const std::u16string& exeFolder);
// The output name the save dialog proposes for a statement file: its name without extension, with
// "-new" when the statement already has the output extension (any letter case), then the output
// extension in place of whatever is left from the last dot.
std::u16string ProposedOutputName(std::u16string_view statementFile, std::u16string_view extension);
// Where "Online Help" looks for the page that ships with the program.
std::u16string HelpPagePath();

// The status line when Convert finds no transactions.
inline constexpr char16_t kStatusNothingToConvert[] =
    u"There is nothing to convert: no transactions are loaded. Browse for a statement file first.";

class TfmMain : public ui::Form {
 public:
  explicit TfmMain(ui::Application& app);
  ~TfmMain() override;

  // Events.
  void FormCreate(ui::Form& Sender);
  void FormCloseQuery(ui::Form& Sender, bool& CanClose);
  void FormDestroy(ui::Form& Sender);
  void AppIdle();

  // Commands.
  void btBrowseClick(ui::Component& Sender);
  void btSaveClick(ui::Component& Sender);
  void btChangeAmountSignClick(ui::Component& Sender);
  void MenuItem2Click(ui::Component& Sender);
  void miExcelToIIFClick(ui::Component& Sender);
  void cbInputDateFormatChange(ui::Component& Sender);

  // The load road.
  void LoadFile(const std::u16string& aFileName);
  void LoadSelectedFile(const std::u16string& aFileName);
  void ClearListView();
  bool LoadingProgress(std::int32_t mode, std::int32_t progress);
  // Virtual so that a test can stand in for a reader that fails half-way.
  virtual void AddTransactionCallback(TParsedTransaction* T);
  void ChangeDateFormat();

  // The grid.
  void PopulateColumnsAndMappings();
  void PopulateGridColumns();
  std::u16string grTransactionsGetValue(int Col, int Row) const;
  std::u16string GetTransactionValue(int N, const TParsedTransaction& T, std::u16string_view AFormat) const;
  void ViewUpdate();

  // Every loaded transaction, in load order, without taking them over.
  std::vector<TParsedTransaction*> PrepareTransactionList() const;

  const std::vector<std::u16string>& ColumnNames() const { return FColumnNames; }
  const std::vector<TParsedTransaction*>& Transactions() const { return transactions; }
  bool FirstTime() const { return FFirstTime; }
  // What the window last reported as its status.
  const std::u16string& StatusText() const { return FStatus; }

 private:
  void BuildComponents();
  void SetStatusBar(std::u16string_view text);
  void FreeTransactions();
  void FreeTransactionList(std::vector<TParsedTransaction*>& list);
  void ShowStorageProblem();
  void ShowOpenerNotice(std::u16string_view target);
  void ExportWithProgress(const std::function<void(const TExportProgress&)>& exportCall);
  template <class T>
  T WhileRepainting(const std::function<T()>& work, const std::function<void()>& show);
  void TakeArrived();

  std::vector<std::u16string> FColumnNames;
  bool FFirstTime = false;
  // Owning in effect: each entry is freed (taken out of its account) when the list is emptied.
  std::vector<TParsedTransaction*> transactions;
  std::vector<TParsedAccount*> mappedAccounts;
  std::u16string FStatus;
  // The status line holds a notice, which the next load or save takes away.
  bool FStatusIsNotice = false;
  // The transaction count the load's status line shows.
  std::int32_t FShownProgress = 0;
  // The count the reader has reached, and what it has handed over, while it runs on its own thread.
  std::atomic<std::int32_t> FReadProgress{0};
  // How far the reader has looked the text over before reading it (thousandths; -1: not begun).
  std::atomic<std::int32_t> FCheckProgress{-1};
  std::vector<TParsedTransaction*> FArrived;
};
