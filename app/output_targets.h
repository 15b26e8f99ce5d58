#pragma once
// The eight output targets of the converter, by position: the radio group lists them, the convert
// command passes the selected position on, the settings keep the selected name.
#include <string>
#include <vector>

enum class TCSVLayout { Regular, QBOnline, Xero, Mint, POSH };
enum class TOutputKind { File, Workbook, Clipboard };

struct TOutputTarget {
  const char16_t* Name;
  TCSVLayout Layout;
  char16_t Separator;  // 0 for the workbook targets, which write cells
  TOutputKind Output;
  const char16_t* Extension;  // empty for the clipboard
};

// The exporter's class; the writers add their operations here.
class TCSVHelper {
 public:
  // Builds the target list on the first call; when list is given, its content becomes the eight names.
  static void FillCSVTargets(std::vector<std::u16string>* list = nullptr);
  static int TargetCount();
  // The target at a position; ERangeError outside 0..7.
  static const TOutputTarget& Target(int position);

  // Positions of the targets; -1 until the list is built.
  static inline int TargetRegularCSV = -1;
  static inline int TargetXLSX = -1;
  static inline int TargetXLS = -1;
  static inline int TargetQBOnline = -1;
  static inline int TargetXero = -1;
  static inline int TargetMint = -1;
  static inline int TargetPOSH = -1;
  static inline int TargetClipboard = -1;
};
