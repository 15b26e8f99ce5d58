#pragma once
// How the converter reaches the desktop: opening files and addresses, modal message boxes, the
// Downloads folder and the user's language.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ui {
class ComboBox;
}

// Opens a web address in the default browser. False when the desktop's opener program could not
// be started, or is known to have found no program for the address; TDeskUI::TakeOpenerNotice then
// holds what to tell the user. An opener that fails later is told to the late-notice handler.
bool BrowseURL(std::u16string_view url);

class TDeskUI {
 public:
  // Opens the file in its default application; false as for BrowseURL.
  static bool OpenFile(std::u16string_view FileName);
  // The text about the last target the opener could not be started for, handed out once; empty
  // when there is none.
  static std::u16string TakeOpenerNotice();
  // Told (on the window's thread, as an event) when an opener that started ends with a failure, once
  // its notice is ready to be taken; target is what it was to open. Empty: the notice waits.
  static void SetLateOpenerNoticeHandler(std::function<void(const std::u16string& target)> handler);
  // Modal box with the text and OK.
  static void ShowMessage(std::u16string_view s);
  // Selects the entry equal to value, else the first entry when there is one.
  static void SetComboBox(ui::ComboBox& ComboBox, std::u16string_view value);
};

// Classic message-box flags and results, as the callers pass and compare them.
inline constexpr std::uint16_t MB_OK = 0x00;
inline constexpr std::uint16_t MB_YESNO = 0x04;
inline constexpr std::uint16_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint16_t MB_ICONINFORMATION = 0x40;
inline constexpr std::int32_t IDOK = 1;
inline constexpr std::int32_t IDYES = 6;
inline constexpr std::int32_t IDNO = 7;

// Modal box: Yes and No when flags has MB_YESNO set, else OK; answers the pressed button's result.
// The caption is accepted but not shown.
std::int32_t MesBox(std::u16string_view text, std::uint16_t flags, std::u16string_view caption);
// True when Yes was pressed.
bool MesBoxYN(std::u16string_view text);

// The user's Downloads folder, without a trailing separator.
std::u16string GetDownloadsFolder();
// The user's most preferred language ("en-US"); "en" when none is known.
std::u16string GetOSLangID();
