// The message texts, exactly as the program shows them (trailing spaces included): users and support
// match on them.
#include "engine/core/messages.h"

#include <iterator>

#include "platform/rtl/exceptions.h"

namespace tabulon {
namespace {

// The table never had a text for this code; a neutral one keeps every code printable.
constexpr std::u16string_view kCode53Text = u"Tabulon: Unspecified error.";

// Plain words rather than error sentences. None of them has a placeholder, so the text can be used
// as it is returned. The position in the array is the code: 2 gives "AM" and 3 gives "PM". The
// numbers in the margin are comments that the compiler ignores, so they have to be kept in step by
// hand. A row put in the middle would renumber the ones after it, which is why a new text belongs
// at the end, together with a new code and a higher kTbnMessageCount.
constexpr std::u16string_view kTbnMessageTexts[] = {
    /* 0 */ u"Custom",
    /* 1 */ u"Series",
    /* 2 */ u"AM",
    /* 3 */ u"PM",
};
// Code 0 is the success value here, unlike the two larger error tables, where 0 is an internal
// error. The rows run in groups: 1 and 2 for missing parts, 3 to 5 for rows, 6 to 8 for columns, 9
// for priority, 10 and 11 for icon sets, 12 and 13 for color scales. The two count rules differ:
// an icon set with 3 icons takes 2 values, while a color scale with 3 values takes 3 colors. None
// of the texts has a placeholder, so they do not say which range or rule is meant.
constexpr std::u16string_view kCondFmtErrorTexts[] = {
    /* 0 */ u"No error was found.",
    /* 1 */ u"There are no ranges.",
    /* 2 */ u"There are no rules.",
    /* 3 */ u"One range has a Top less than 0;",
    /* 4 */ u"One range has bottom bigger than the maximum rows allowed in a sheet.",
    /* 5 */ u"One range has the top bigger than the bottom.",
    /* 6 */ u"One range has a Left less than 0;",
    /* 7 */ u"One range has right bigger than the maximum columns allowed in a sheet.",
    /* 8 */ u"One range has the left bigger than the right.",
    /* 9 */ u"Priority must be bigger than 0.",
    /* 10 */
    u"An iconset must have a list of values with a count of the number of icons -1. So if the iconset has 3 "
    u"icons, the values must be 2.",
    /* 11 */ u"You can't specify an iconset of none. An iconset of none can only be used in custom icons.",
    /* 12 */ u"A color scale must have at least 2 values.",
    /* 13 */ u"The number of colors in the color scale must be the same as the number of values.",
};
// Many rows are templates with numbered placeholders, and the numbers are a contract with the code
// that supplies the arguments. The order is not uniform between similar rows: in 99 and 100 the
// sheet is {1} and the position {3}, while in 102 the position is {1} and the sheet {2}. Rewording
// a row may move a placeholder within the sentence, but must not renumber it. A suffix such as :X2
// asks for hexadecimal, so that argument has to be a number. Row 46 is a bare word, not an error
// sentence.
constexpr std::u16string_view kXlsErrTexts[] = {
    /* 0 */ u"Tabulon: Internal Error",
    /* 1 */ u"Too many entries for this kind of record ({0} out of a maximum of {1})",
    /* 2 */ u"Trying to add more than one CONTINUE record to the same record",
    /* 3 */ u"Record with ID 0x{0:X} is invalid",
    /* 4 */ u"Error reading Excel records. File invalid",
    /* 5 */ u"File \"{0}\" is password protected",
    /* 6 */ u"Feature not supported on Windows CE",
    /* 7 */ u"The file format is not xls 2 or up.",
    /* 8 */ u"Formula at Row {0}, column {1}  is not supported. Token Id: 0x{2:X2}",
    /* 9 */ u"Error in Worksheet name: \"{0}\". Token Id: 0x{1:X2}",
    /* 10 */ u"Error reading formula, Token Id: 0x{0:X2} is not supported",
    /* 11 */ u"Invalid type on collection: \"{0}\"",
    /* 12 */ u"Invalid OLE Stream operation on stream: \"{0}\"",
    /* 13 */ u"End of stream reached with {0} bytes left to read",
    /* 14 */ u"Error reading record",
    /* 15 */ u"Invalid String. Probably too long.",
    /* 16 */ u"File is saved on an old and unsupported Excel version.",
    /* 17 */ u"Duplicated ROW record",
    /* 18 */ u"Missing ROW Record for row {0}",
    /* 19 */ u"Escher record is not fully loaded",
    /* 20 */ u"Error loading Escher record",
    /* 21 */ u"Error loading Escher record. Duplicated BStore",
    /* 22 */ u"Error loading Escher record. Duplicated Dg",
    /* 23 */ u"Error loading Escher record. Duplicated Dgg",
    /* 24 */ u"Error loading Escher record. Duplicated Solver container",
    /* 25 */ u"Error processing Escher record",
    /* 26 */ u"This file has a not implemented kind of record: {0}",
    /* 27 */ u"Can't copy OLE objects embedded on a sheet",
    /* 28 */ u"Error in Chart formula. Token Id: 0x{0:X2}",
    /* 29 */ u"A section of the workbook is not loaded",
    /* 30 */ u"The file has an unsupported drawing record",
    /* 31 */ u"The index \"{0}\" of the property \"{1}\" is not in the range {2}-{3}",
    /* 32 */ u"Bad Conditional format. Token Id: 0x{0:X2}",
    /* 33 */ u"Invalid conditional format record.",
    /* 34 */ u"Sheet number \"{0}\" invalid. Must be between {1} and {2}",
    /* 35 */ u"Sheet name already exists: \"{0}\"",
    /* 36 */
    u"Too many manual Page breaks for this sheet. If you want to ignore this error, please set the "
    u"ErrorAction property to the right value.",
    /* 37 */ u"Invalid Row ({0})",
    /* 38 */ u"Invalid Column ({0})",
    /* 39 */ u"Number of ROW record is not the same that the cell count",
    /* 40 */ u"Can't find Shared Formula",
    /* 41 */ u"To save this file, you must select a visible sheet",
    /* 42 */ u"There are not visible sheets on the file",
    /* 43 */ u"Invalid number of rows. Verify you are not trying to insert more than {0} rows.",
    /* 44 */ u"Invalid number of columns. Verify you are not trying to insert more than {0} columns.",
    /* 45 */ u"Invalid arguments to call MoveRange",
    /* 46 */ u"Sheet",
    /* 47 */ u"Can't delete sheets on files containing macros.",
    /* 48 */ u"Can't rename a sheet code name on files containing macros.",
    /* 49 */ u"Too many rows ({0}): The maximum number of rows supported by this file format is {1}.",
    /* 50 */ u"Too many columns ({0}): The maximum number of columns supported by this file format is {1}.",
    /* 51 */ u"Too many sheets in the file ({0}): Maximum is {1}.",
    /* 52 */ u"Invalid password to open or create a file.",
    /* 53 */ u"Password is too long. It must be less than 16 characters.",
    /* 54 */ u"This encryption method is not currently supported by Tabulon.",
    /* 55 */
    u"The name \"{0}\" is not valid for a named range. It should have no more than 255 characters, must no "
    u"start with a number, and must not contain special characters.",
    /* 56 */ u"Can't find the ObjectPath \"{0}\". ",
    /* 57 */ u"The array contains an invalid element: \"{0}\". ",
    /* 58 */ u"The Pocket Excel file (pxl) is not on a format Tabulon can understand. ",
    /* 59 */
    u"The Pocket Excel file (pxl) is not on a format Tabulon can understand. Unknown Token: \"0x{0:X}\" ",
    /* 60 */ u"The string \"{0}\" is longer than the maximum allowed by Excel ({1} characters)",
    /* 61 */ u"The string in method \"{0}\" can't be null or empty",
    /* 62 */ u"The header or footer \"{0}\" is longer than the maximum allowed by Excel ({1} characters)",
    /* 63 */
    u"The file is not on any on the formats supported by Tabulon (Excel 2 or newer, pxl, text or xlsx).",
    /* 64 */ u"Pocket Excel does not have support for formulas that reference external files.",
    /* 65 */ u"Tabulon can't read the properties of this file.",
    /* 66 */ u"The file contains a chart that is invalid.",
    /* 67 */
    u"When TTbnInsertMode is not NoneDown or NoneRight, dest row and dest col cannot be inside the original "
    u"range.",
    /* 68 */ u"Cannot change part of a table.",
    /* 69 */ u"Cannot change part of an Array Formula.",
    /* 70 */ u"Cannot move a range outside the spreadsheet.",
    /* 71 */
    u"There are too many rules for a conditional format. The maximum number of rules you can have on one "
    u"cell for Excel 97-2000 is 4.",
    /* 72 */ u"There are too many cell formats in this file. ",
    /* 73 */ u"The first formula in the data validation has more than 255 characters: \"{0}\".",
    /* 74 */ u"The second formula in the data validation has more than 255 characters: \"{0}\".",
    /* 75 */ u"The first formula in the data validation cannot be null with the stated conditions.",
    /* 76 */ u"The second formula in the data validation cannot be null with the stated conditions.",
    /* 77 */ u"There is an invalid hyperlink in the file.",
    /* 78 */ u"The type of Hyperlink is invalid: \"{0}\".",
    /* 79 */ u"The format string is longer than 255 characters: \"{0}\".",
    /* 80 */ u"There are too many custom numeric formats in this file.",
    /* 81 */
    u"In order to save as xlsx, you need to specify a stream with FileAccess equal to FileAccess.ReadWrite.",
    /* 82 */ u"The file has zero bytes.",
    /* 83 */
    u"The stream you are trying to open is at the end, with no bytes left to read. Try setting "
    u"Stream.Position = 0 before opening the stream.",
    /* 84 */
    u"If you specify a Gradient pattern style, then you need to ensure Pattern.Gradient property is not "
    u"null.",
    /* 85 */
    u"This object doesn't support ranges spanning more than one sheet. Sheets {0} and {1} must be the same.",
    /* 86 */ u"The file \"{0}\" doesn't contain the part \"{1}\".",
    /* 87 */
    u"The file contains invalid XML. Excel can sometimes create those files (normally when there is a button "
    u"or object with a carriage return in its text), and the XmlReader in .NET 3.5 can't read them. You "
    u"should be able to read this file in .NET 4.0",
    /* 88 */ u"Sheet \"{0}\" has already been processed and can't be read again.",
    /* 89 */ u"The file has an invalid name.",
    /* 90 */ u"The file has an invalid formula.",
    /* 91 */ u"The file has an invalid format.",
    /* 92 */
    u"There is more than one custom property with the same id \"{0}\". Every custom property must have an "
    u"unique id.",
    /* 93 */ u"The id \"{0}\" for the custom property \"{1}\" is invalid. It must be bigger than 1.",
    /* 94 */
    u"The value at cell \"{0}\" must be a string. Table headers can't have formulas or numbers or be empty.",
    /* 95 */
    u"Cells used for table headers must be unique ignoring the case. The cells {0} and {1} have the same "
    u"value.",
    /* 96 */
    u"The name \"{0}\" is not valid for a table. Make sure the name starts with a letter or underscore, "
    u"contains only valid characters, and it doesn't conflict with existing names or cell references.",
    /* 97 */
    u"The number of columns for table \"{0}\" is different from the number of columns in the table range.",
    /* 98 */ u"Cannot change part of the pivot table \"{0}\" at cell {1}.",
    /* 99 */
    u"The table \"{0}\" at {3} on the sheet \"{1}\" is read as \"{2}\": another table or a defined name of "
    u"the file has its name.",
    /* 100 */
    u"The table \"{0}\" at {3} on the sheet \"{1}\" is read as \"{2}\": no table may have its name.",
    /* 101 */
    u"The formula of the column \"{0}\" of the table \"{1}\" on the sheet \"{2}\" cannot be read; the column "
    u"keeps the values of its cells. {3}",
    /* 102 */
    u"The table \"{0}\" at {1} on the sheet \"{2}\" is read with one column for each column of its range "
    u"({4}); its part lists {3}.",
};
// Placeholders need not appear in numeric order, and one may be used more than once: row 8 shows
// {1} before {0}, and row 37 names {0} and {1} twice. In row 21 the doubled brace is the
// composite-format escape for a single literal brace, so that text has to pass through the
// formatter to read properly. Row 53 takes its text from the constant above; the slot has to stay
// filled, because removing it would move the texts of 54 to 201 down by one code.
constexpr std::u16string_view kTbnErrTexts[] = {
    /* 0 */ u"Tabulon: Internal Error.",
    /* 1 */ u"Invalid cell value: \"{0}\"",
    /* 2 */ u"There is no open file.",
    /* 3 */ u"Invalid row index: \"{0}\"",
    /* 4 */ u"Invalid column index: \"{0}\"",
    /* 5 */ u"Invalid value for parameter \"{0}\": {1} is not on the range {2} - {3}",
    /* 6 */ u"Invalid value for parameter \"{0}\": {1} There are no elements in the list.",
    /* 7 */ u"Invalid value for parameter \"{0}\": {1} is not a valid value.",
    /* 8 */
    u"The named range \"{1}\" on the Excel template refers to DataTable \"{0}\" which is not defined. Verify "
    u"that you added the dataset with TabulonReport.AddTable method.",
    /* 9 */ u"Sheet does not exist: \"{0}\"",
    /* 10 */ u"Formula too long: \"{0}\"'",
    /* 11 */ u"String expected on formula: \"{0}\"",
    /* 12 */ u"Unterminated string on formula: \"{0}\"",
    /* 13 */ u"Unexpected Identifier: \"{0}\" on formula \"{1}\"",
    /* 14 */ u"Unexpected character \"{0}\" at pos {1} on formula: \"{2}\"",
    /* 15 */ u"Table \"{0}\" doesn't exist at pos {1} on formula: \"{2}\"",
    /* 16 */ u"Table \"{0}\" doesn't exist.",
    /* 17 */ u"Missing closing parentheses on formula: \"{0}\"",
    /* 18 */ u"Missing closing square bracket on formula: \"{0}\"",
    /* 19 */
    u"Invalid number of parameters to function \"{0}\": Expected between {1} and {2} parameters and found "
    u"{3}",
    /* 20 */ u"Unexpected end of formula: \"{0}\"",
    /* 21 */ u"Formula must start with \"=\" or \"{{=\": \"{0}\"'",
    /* 22 */ u"Formula can't be evaluated: \"{0}\"",
    /* 23 */ u"Filter can't be evaluated: \"{0}\"{1}",
    /* 24 */ u"Function not found: \"{0}\" on formula \"{1}\"",
    /* 25 */ u"The formula in cell \"{0}\" has a circular reference to itself.",
    /* 26 */ u"Invalid Cell: \"{0}\"",
    /* 27 */
    u"Invalid Cell: \"{0}\". If you are trying to set a named range linked to other file, make sure to "
    u"create a workspace including all the files first.",
    /* 28 */ u"Invalid range: \"{0}\". A valid range is for example A1:A2",
    /* 29 */
    u"The name defining band \"{0}\" has a negative number of rows or columns. Verify it has absolute "
    u"references ($A$1:$B$2) instead of relative ($A$1:B2).",
    /* 30 */ u"Missing Closing Tag on formula: \"{0}\"",
    /* 31 */ u"Missing Arguments on function \"{0}\" ",
    /* 32 */ u"Too much arguments on function: \"{0}\"",
    /* 33 */ u"The number of arguments on function: \"{0}\" must be a multiple of 2.",
    /* 34 */ u"Trying to read after the last record of the table.",
    /* 35 */ u"Trying to read before the first record of the table.",
    /* 36 */ u"Ranges \"{0}\" and \"{1}\" intersect.",
    /* 37 */
    u"Ranges \"{0}\" and \"{1}\" are the same, and Tabulon can't determine which one is the master and which "
    u"one the detail. If you want {0} to be the master, try to define \"{2}\". If you want {1} to be the "
    u"master, try to define \"{3}\". ",
    /* 38 */ u"Function with index {0} is not defined. Verify your localized copy of FunctionNames.resx",
    /* 39 */ u"Identifier \"{0}\" is not defined. Verify your localized copy of {1}",
    /* 40 */ u"Format \"{0}\" is not defined on the config sheet.",
    /* 41 */
    u"Format \"{0}\" was already defined the config sheet. You can't define a format twice in the same "
    u"config sheet.",
    /* 42 */ u"Expression \"{0}\" was already defined the config sheet.",
    /* 43 */ u"Column \"{0}\" does not exist on table \"{1}\"",
    /* 44 */ u"Report Variable \"{0}\" is not defined.",
    /* 45 */ u"Dataset \"{0}\" does not have a corresponding field.",
    /* 46 */ u"Dataset \"{0}\" is not inside any named range on the worksheet.",
    /* 47 */ u"Image is invalid.",
    /* 48 */
    u"Error trying to create an empty image of dimensions {0} x {1} and PixelFormat \"{2}\". Probably out of "
    u"memory.",
    /* 49 */ u"Error while processing <#include> report \"{0}\": {1}",
    /* 50 */ u"Too many nested <#includes>. Probably a file is including itself: \"{0}\"",
    /* 51 */ u"Can't find named range \"{0}\"",
    /* 52 */ u"Invalid range type on include: \"{1}\". It must be \"__\", \"_\", \"II_\" or \"I_\".",
    /* 53 */ kCode53Text,
    /* 54 */
    u"User defined function \"{0}\" is null. Verify that on the code \"SetUserFunction({0}, functionImp)\", "
    u"functionImp is not null.",
    /* 55 */
    u"User defined format \"{0}\" is null. Verify that on the code \"SetUserFormat({0}, formatImp)\", "
    u"formatImp is not null.",
    /* 56 */
    u"The config sheet, cell \"{1}\", on the Excel template refers to DataTable \"{0}\" which is not "
    u"defined. Verify that you added the dataset with TabulonReport.AddTable method.",
    /* 57 */
    u"The expression \"{1}\" on the Excel template refers to DataTable \"{0}\" which is not defined. Verify "
    u"that the cell with the expression is inside a \"__{0}__\" or similar named range.",
    /* 58 */ u"Property \"RecalcMode\" can only be changed before opening any file.",
    /* 59 */ u"\"Workbook\" parameter cannot be null for this method.",
    /* 60 */ u"Error with the compression engine",
    /* 61 */
    u"Invalid relationship on cell \"{0}\" on the config sheet. You must specify both tables and fields "
    u"related.",
    /* 62 */
    u"Invalid relationship on cell \"{0}\" on the config sheet. \"{1}\" needs to specify 2 and only 2 tables "
    u"for the relationship.",
    /* 63 */
    u"Invalid relationship on cell \"{0}\" on the config sheet. \"{1}\" is not a valid field relationship "
    u"definition.",
    /* 64 */
    u"Invalid relationship on cell \"{0}\" on the config sheet. Table \"{1}\" does not belong to a Dataset.",
    /* 65 */ u"Table \"{0}\" does not exist.",
    /* 66 */ u"Field count of master and detail key field must be the same.",
    /* 67 */
    u"Invalid relationship on cell \"{0}\" on the config sheet. Field relation \"{1}\" must relate 2 and "
    u"only 2 fields.",
    /* 68 */
    u"Direct SQL calls on the config sheet should have 2 parameters (Connection and SQL string). \"{0}\" is "
    u"not a valid parameter list.",
    /* 69 */
    u"SPLIT calls on the config sheet should have 2 parameters (Table and row count). \"{0}\" is not a valid "
    u"parameter list.",
    /* 70 */
    u"Second Parameter on SPLIT calls must be a number bigger than 0 specifying the row count that you want "
    u"to use to split the dataset. \"{0}\" is not a valid parameter.",
    /* 71 */
    u"TOP calls on the config sheet should have 2 parameters (Table and row count). \"{0}\" is not a valid "
    u"parameter list.",
    /* 72 */
    u"Second Parameter on TOP calls must be a number bigger than 0 specifying the maximum row count that you "
    u"want in the dataset. \"{0}\" is not a valid parameter.",
    /* 73 */
    u"ATLEAST calls on the config sheet should have 2 or 3 parameters (Table, row count and optionally a "
    u"default value). \"{0}\" is not a valid parameter list.",
    /* 74 */
    u"Second Parameter on ATLEAST calls must be a number bigger than 0 specifying the minimum row count that "
    u"you want in the dataset. \"{0}\" is not a valid parameter.",
    /* 75 */
    u"ROW calls on the config sheet should have 1 parameter (Table name). \"{0}\" is not a valid parameter "
    u"list.",
    /* 76 */
    u"Parameter on ROWS calls must be a number equal or bigger than 0 specifying the row count that you want "
    u"in the dataset. \"{0}\" is not a valid parameter.",
    /* 77 */
    u"COLUMN calls on the config sheet should have 1 parameter (Table name). \"{0}\" is not a valid "
    u"parameter list.",
    /* 78 */
    u"JOIN calls on the config sheet should have at least 2 parameters (Tables to join). \"{0}\" is not a "
    u"valid parameter list.",
    /* 79 */
    u"UNION calls on the config sheet should have at least 2 parameters (Tables to join). \"{0}\" is not a "
    u"valid parameter list.",
    /* 80 */ u"There is a missing closing parenthesis on DIRECT SQL: \"{0}\".",
    /* 81 */ u"There is a missing closing parenthesis on SPLIT command: \"{0}\".",
    /* 82 */ u"There is a missing closing parenthesis on TOP command: \"{0}\".",
    /* 83 */ u"There is a missing closing parenthesis on ATLEAST command: \"{0}\".",
    /* 84 */ u"There is a missing closing parenthesis on ROWS command: \"{0}\".",
    /* 85 */ u"There is a missing closing parenthesis on COLUMNS command: \"{0}\".",
    /* 86 */ u"There is a missing closing parenthesis on JOIN command: \"{0}\".",
    /* 87 */ u"There is a missing closing parenthesis on UNION command: \"{0}\".",
    /* 88 */ u"There is a missing closing parenthesis on USER TABLE command: \"{0}\".",
    /* 89 */
    u"The adapter \"{0}\" mentioned on a DIRECT SQL call cannot be found. Verify that you called "
    u"TabulonReport.AddConnection();",
    /* 90 */
    u"The adapter \"{0}\" has not Insert Command defined. Edit the adapter and add any SQL command to it.;",
    /* 91 */
    u"The SQL \"{0}\" is invalid. For security reasons, it cannot include special characters such as \";\" "
    u"and it must start with \"SELECT\". If you need to use this command anyway, set "
    u"TabulonReport.DisableSQLValidation = true before running the report.",
    /* 92 */ u"DataSet should not be null.",
    /* 93 */ u"Adapter should not be null.",
    /* 94 */ u"There is a missing closing parenthesis on Filter: \"{0}\".",
    /* 95 */ u"Error reading configuration sheet on row {0}: \"{1}\".",
    /* 96 */ u"DISTINCT filter needs a list of fields as parameters.",
    /* 97 */ u"SQL parameter cannot be NULL",
    /* 98 */
    u"Sql parameter \"{0}\" not found. To add an SQL parameter to a report, use "
    u"TabulonReport.AddSqlParameter().",
    /* 99 */ u"End of stream reached with {0} bytes left to read",
    /* 100 */ u"Error on formula \"{0}\" Arrays must have the same number of columns on each row.",
    /* 101 */ u"Invalid array column length: \"{0}\" Columns on an array must be between 1 and {1}.",
    /* 102 */ u"Invalid array row length: \"{0}\" Rows on an array must be between 1 and {1}.",
    /* 103 */ u"Invalid error code: \"{0}\".",
    /* 104 */ u"The folder \"{0}\" does not contain any file of type \"{1}\".",
    /* 105 */ u"The folder with truetype fonts: \"{0}\" does not exist.",
    /* 106 */ u"Cannot find the Tiff encoder.",
    /* 107 */ u"Invalid image format.",
    /* 108 */
    u"The value \"{0}\" is not a valid parameter for the <#HTML> tag: The allowed values are: "
    u"\"<#HTML({1})>\" y \"<#HTML({2})>\"",
    /* 109 */
    u"The value \"{0}\" is not a valid parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: The allowed "
    u"values are: \"{1}\", \"{2}\", \"{3}\" or a number indicating the row height or column width.",
    /* 110 */
    u"The value \"{0}\" is not a valid second parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: It "
    u"must be a number indicating the adjustment percent.",
    /* 111 */
    u"The value \"{0}\" is not a valid third parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> tags: It "
    u"must be a number indicating the absolute adjustment.",
    /* 112 */
    u"The value \"{0}\" is not a valid fourth or fifth parameter for the <#ROW HEIGHT> or <#COLUMN WIDTH> "
    u"tags: It must be \"{1}\", \"{2}\" or a number indicating the maximum or minimum width or height of the "
    u"column or row.",
    /* 113 */
    u"The value \"{0}\" is not a valid parameter for the <#REF> tag: When <#REF> is called with one or three "
    u"parameters, the first parameter should be a valid named range or a report expression that contains a "
    u"formula with a reference.",
    /* 114 */
    u"The value \"{0}\" is not a valid parameter for the <#REF> tag: When <#REF> is called with two "
    u"parameters, they should be numbers with the relative offsets from the current cell.",
    /* 115 */
    u"The value \"{0}\" is not a valid parameter for the <#REF> tag: When <#REF> is called with three "
    u"parameters, the second and third parameter should be \"{1}\" or \"{2}\".",
    /* 116 */
    u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be a number specifying "
    u"the adjustment. (use 100 for default).",
    /* 117 */
    u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be a number specifying "
    u"the adjustment. (use 0 for default).",
    /* 118 */
    u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be \"{1}\" or \"{2}\".",
    /* 119 */
    u"The value \"{0}\" is not a valid parameter on <#AUTOFIT SETTINGS> tag: it must be \"{1}\", \"{2}\", "
    u"\"{3}\" or \"{4}\".",
    /* 120 */
    u"The table \"{0}\" was created with a SPLIT tag, and so it needs to have a direct detail named \"{1}\". "
    u"Note that there can be only one detail, and it should be a direct child.",
    /* 121 */
    u"The table \"{0}\" has more than one SPLIT assigned (\"{1}\" and \"{2}\"). There can only be one SPLIT "
    u"tag per table.",
    /* 122 */ u"The template has USER TABLE tags, but the report doesn't have an UserTable event assigned.",
    /* 123 */ u"The table \"{0}\" does not support filtering on the config sheet.",
    /* 124 */
    u"The table \"{0}\" cannot be used with the tag \"{1}\". Table might not support accessing its records "
    u"in random order.",
    /* 125 */ u"The table \"{0}\" cannot be used with the tag \"{1}\" on the config sheet.",
    /* 126 */ u"The table \"{0}\" cannot be used in a master-detail relationship.",
    /* 127 */ u"The table \"{0}\" cannot be used as source in a Lookup tag.",
    /* 128 */
    u"Encoding \"{0}\" cannot be used to create a MIME file. Please use UTF-8, ASCII or any other compatible "
    u"encoding.",
    /* 129 */ u"Before exporting a sheet you need to call BeginExport.",
    /* 130 */ u"Before printing a sheet you need to call BeginPrint.",
    /* 131 */ u"A \"preprocess\" tag cannot be nested.",
    /* 132 */ u"The value \"{0}\" is not a valid parameter on <#DEFINED> tag: it must be \"{1}\" or \"{2}\".",
    /* 133 */
    u"The value \"{0}\" is not a valid parameter on <#DELETE ROW/COL> tag: it must be \"{1}\" or \"{2}\".",
    /* 134 */
    u"This operation requires UNMANAGED permissions, but Tabulon has been compiled with the \"FULLYMANAGED\" "
    u"variable enabled. In order to execute this command, recompile Tabulon without defining FULLYMANAGED.",
    /* 135 */
    u"The name \"{0}\" in the format definition \"{1}\" (config sheet) is not valid. It should be a valid "
    u"format identifier, like \"Border\" or \"Font\".",
    /* 136 */ u"Error in cell {0}: \"{1}\"",
    /* 137 */ u"ERROR: {0}",
    /* 138 */ u"ERROR: Parameter \"{0}\" is invalid in an include. Must be \"{1}\" or \"{2}\"",
    /* 139 */ u"ERROR: Parameter \"{0}\" is invalid in an include. Must be \"{1}\", \"{2} or {3}\"",
    /* 140 */
    u"The value \"{0}\" is not a valid parameter for tag <#AUTO PAGE BREAKS>: It must be a number between 0 "
    u"and 100 indicating the minimum percent of the page that must be used in order to add an automatic page "
    u"break.",
    /* 141 */
    u"The value \"{0}\" is not a valid parameter for tag <#AUTO PAGE BREAKS>: It must be a number between 50 "
    u"and 100 indicating the percent of the page that will be used as real size when calculating the page "
    u"breaks.",
    /* 142 */ u"Parameter \"{0}\" es invalid for tag <#IMGPOS>: Must be empty, \"{1}\", \"{2}\" or \"{3}\".",
    /* 143 */ u"Parameter \"{0}\" es invalid for tag <#IMGFIT>: Must be empty or \"{1}\".",
    /* 144 */
    u"Cannot add ExcelFile \"{0}\" to the Workspace, because the workspace already contains a reference to "
    u"it. ExcelFile references in a workspace must be unique.",
    /* 145 */
    u"First parameter for tag <#Aggregate> is invalid. It is \"{0}\" and should be \"Max\", \"Min\", \"Sum\" "
    u"or \"Avg\".",
    /* 146 */ u"Filter \"{0}\" in tag <#Aggregate> is invalid. It must return a boolean value.",
    /* 147 */ u"Filter \"{0}\" is invalid. It must return a boolean value.",
    /* 148 */ u"Can't find font \"{0}\". We will use font \"{1}\" as a substitute font.",
    /* 149 */
    u"Font \"{0}\" doesn't contain character \"{1}\" (\"{2}\") so it will display as an empty square. Try to "
    u"use other font to get the real character, or set a suitable \"FallbackFont\".",
    /* 150 */ u"Font \"{0}\" has been replaced by \"{1}\" in the characters it doesn't contain.",
    /* 151 */
    u"Font \"{0}\" doesn't contain an specific font definition for {1}. Tabulon will try to fake {1}, but it "
    u"will not look as good as a dedicated font, and it will not work with fonts embedded.",
    /* 152 */ u"The requested font (\"{0}\" size=\"{1}\" style=\"{2}\") cannot be created. Error is: \"{3}\"",
    /* 153 */ u"The name cannot be empty.",
    /* 154 */ u"The name cannot have more than {0} characters.",
    /* 155 */ u"Style \"{0}\" doesn't exist.",
    /* 156 */ u"Named style \"{0}\" already exists.",
    /* 157 */ u"Style \"{0}\" is a built-in style and can't be renamed.",
    /* 158 */ u"Style \"{0}\" is a built-in style and can't be deleted.",
    /* 159 */
    u"Style formats cannot be added with AddFormat. If you want to create a style, use SetStyle instead. If "
    u"you want to format a cell, set TTbnFormat.IsStyle = false  and TTbnFormat.Parent = \"This Style\" "
    u"before calling AddFormat.",
    /* 160 */
    u"You can't replace a style format by a cell format or viceversa. When changing XF formats, you need to "
    u"replace them with formats of the same type.",
    /* 161 */
    u"Cannot read property \"{0}\". The class contains a color of type \"{1}\" and the property \"{0}\" is "
    u"only valid when ColorType is of kind \"{2}\".",
    /* 162 */ u"The value \"{1}\" is invalid for TExcelColor.{0}. It must be between \"{2}\" and \"{3}\".",
    /* 163 */
    u"The value is invalid for TExcelColor.{0}. It must be a member of the enumeration, and not be \"None\".",
    /* 164 */ u"String constant \"{0}\" in formula \"{1}\" is too long. (max 255 chars)",
    /* 165 */
    u"A cell in this file has a border style defined, but not a border color. This would make Excel crash "
    u"when loading this file. If you are setting a border style with TTbnBorders.Style, make sure you set a "
    u"border color too with TTbnBorders.Color.",
    /* 166 */ u"You can't use a themed color to define a theme color.",
    /* 167 */ u"The parameter \"{0}\" cannot be null.",
    /* 168 */ u"The parameter \"{0}\" cannot be null or empty.",
    /* 169 */ u"The range name \"{0}\" already exists.",
    /* 170 */
    u"The range name \"{0}\" contains invalid characters. It must contain only letters, numbers and spaces "
    u"and must begin with a letter. It can't be a valid cell reference either.",
    /* 171 */ u"Enum is not defined.",
    /* 172 */ u"Error in detail table \"{0}\" Can't find the master.",
    /* 173 */ u"Error in table \"{0}\". Expression \"{1}\" is not a valid sort string.",
    /* 174 */ u"\"Lookup\" tag key names can't be empty.",
    /* 175 */ u"Error in Lookup tag. Key values and key names must have the same number of elements.",
    /* 176 */
    u"Table \"{0}\" doesn't support filters. To support them it must implement a \"Where(string)\" method.",
    /* 177 */
    u"The count of records in a table is different from the actual number of records on it. This means that "
    u"someone else has inserted or deleted records while this report was running. To avoid this issue, make "
    u"sure you run the report with isolation level = SNAPSHOT.",
    /* 178 */ u"Format on date \"{0}\" in filter \"{1}\" is invalid. Format must be \"{2}\".",
    /* 179 */ u"Invalid xlsx file.",
    /* 180 */ u"File doesn't have a valid content-type",
    /* 181 */ u"Invalid zip file.",
    /* 182 */ u"Compression mode not supported.",
    /* 183 */ u"Trying to read after the end of the stream.",
    /* 184 */ u"Invalid local header in the zip file.",
    /* 185 */ u"File name for the file inside zip is too long.",
    /* 186 */ u"Invalid Index.",
    /* 187 */ u"Can't read from a compression stream.",
    /* 188 */ u"Can't seek in a compression stream.",
    /* 189 */ u"You must specify a folder to compress.",
    /* 190 */ u"Incompatible Types: Value is of type {0} and should be of type {1}.",
    /* 191 */ u"There are no pages to print. Verify that the print range is valid.",
    /* 192 */ u"Error trying to embed font \"{0}\" in the document. Font licensing doesn't allow embedding.",
    /* 193 */ u"Conditional format can't be null.",
    /* 194 */ u"Value type is invalid for ShapeOption \"{0}\".",
    /* 195 */ u"The XML that defines a ShapeGeom must begin with \"shapeGeom\" and it starts with \"{0}\".",
    /* 196 */ u"The first element in a ShapeGeom must be \"prstGeom\" or \"custGeom\" and it is \"{0}\".",
    /* 197 */ u"The column \"{0}\" in formula \"{1}\" doesn't exist.",
    /* 198 */ u"A table style name cannot be empty.",
    /* 199 */ u"The table style name \"{0}\" does not exist in the workbook.",
    /* 200 */ u"The table style name \"{0}\" already not exist in the workbook.",
    /* 201 */
    u"Strict xlsx files don't support macros. You must save the file as xlsx (not xlsm), or set "
    u"ExcelFile.StrictXml = false.",
};

// The array is declared with empty brackets, so its size is the number of texts really written,
// here 202 for codes 0 to 201, and the comparison with the count means something. If the array
// were declared with kTbnErrCount as its size instead, forgotten rows at the end would compile and
// become empty views, and a user would see a blank message. As it stands, a code added without its
// text, or a text without its code, stops the build once the count is raised or the row is added.
static_assert(std::size(kTbnErrTexts) == kTbnErrCount);
// Checked by the compiler, so it costs nothing at run time. Without it, a table one row short
// would show up late: with 3 texts for 4 codes, codes 0 to 2 would work and code 3 would throw
// from Lookup the first time it was asked for. A table one row too long would be quieter still,
// since the extra text would simply have no code counted for it.
static_assert(std::size(kTbnMessageTexts) == kTbnMessageCount);
// This compares sizes and cannot see the order. Swapping rows 5 and 8 would still give 14 texts
// and would compile, yet a range with its top below its bottom would then be reported as a problem
// with left and right. After moving or editing rows, compare the texts with the order of the
// enumerators by eye.
static_assert(std::size(kCondFmtErrorTexts) == kCondFmtErrorCount);
// This also guards against a lost comma, which is easy to overlook because C++ joins neighbouring
// string literals and the long rows depend on that. Without the comma after row 45, the text would
// become "Invalid arguments to call MoveRangeSheet", the later rows would each move down by one
// code, and the size would be 102 instead of 103, so the build stops. The same joining adds no
// space between pieces, which is why the pieces of a long row carry their own space at the break.
static_assert(std::size(kXlsErrTexts) == kXlsErrCount);

// The one place where a code becomes an index, shared by the four MessageText overloads so that
// they have the same bounds check. The table is passed as a reference to an array, which lets the
// compiler deduce its length N; passed as a pointer, the length would be lost and would have to be
// given by hand. The tables have 4, 14, 103 and 202 rows, so each gets its own instance with its
// own limit. The code arrives as a plain integer because the enumerations are four different
// types.
template <std::size_t N>
std::u16string_view Lookup(const std::u16string_view (&table)[N], std::int32_t code) {
  // An enumeration can hold a number that has no named value, for example after a cast from an
  // integer, so the code is checked at run time even though the table sizes were checked at
  // compile time. The sign is tested before the cast to the unsigned type, so the second
  // comparison works on the same number that came in. In the table of 103 rows, 102 passes, while
  // 103 and -1 throw. There is no substitute text: a caller that is building an error message has
  // to expect ERangeError here.
  if (code < 0 || static_cast<std::size_t>(code) >= N) throw rtl::ERangeError(rtl::msg::kRangeError);
  // Returns a small view by value, with no allocation or copying of characters. It points at a
  // string literal, so it stays valid for the whole run and the caller has nothing to free. The
  // text comes back as written in the table, with its placeholders and trailing spaces; filling in
  // arguments is left to the caller. The tables are constant and initialized at compile time, so
  // this also works while other static objects are still being constructed, and from several
  // threads at once.
  return table[code];
}

}  // namespace

// The type of the argument picks the table, and its value picks the row, so the same number means
// different things in different overloads. Code 3 is an invalid row index here, "PM" for
// TbnMessage, a Top less than 0 for CondFmtError and an invalid record ID for XlsErr. A bare
// integer does not convert to an enumeration, so it matches none of these four overloads; a caller
// holding a number has to cast it to the right type, and the choice of type decides which text
// comes out.
std::u16string_view MessageText(TbnErr code) { return Lookup(kTbnErrTexts, static_cast<std::int32_t>(code)); }
// Serves the table of ready-made words, which go into other output rather than standing as a
// report of a failure. It has the same failure rule as the error overloads: a code outside the
// table throws and does not give an empty view. A result can therefore be used without a test for
// emptiness, as the four rows all contain text.
std::u16string_view MessageText(TbnMessage code) {
  // This is the shortest table, so a number that is fine elsewhere may be out of range here: 4
  // throws, while 4 as an XlsErr gives the text about reading Excel records. The cast is written
  // out because Lookup works on plain integers. It changes only the type, and the range is checked
  // afterwards, inside Lookup.
  return Lookup(kTbnMessageTexts, static_cast<std::int32_t>(code));
}
// Accepts the success code as well: 0 gives "No error was found." and does not throw or return an
// empty view. A caller that wants to know whether a check failed has to compare the code itself,
// because a text comes back in both cases. Testing the result for emptiness would treat a valid
// conditional format as a failure.
std::u16string_view MessageText(CondFmtError code) {
  // The valid codes run from 0 to 13; 13 gives the rule on the number of colors, and 14 throws. A
  // new check on conditional formats needs three changes that go together: the enumerator, the
  // text at the same position and kCondFmtErrorCount. If the count is raised without adding the
  // text, the assertion on the table size stops the build before this lookup can run.
  return Lookup(kCondFmtErrorTexts, static_cast<std::int32_t>(code));
}
// The text does not identify the code or its type: XlsErr 13 and TbnErr 99 have the same wording
// about the bytes left to read in a stream. The two internal-error texts at code 0 differ only in
// the final full stop. Code that has to tell errors apart should keep the enumeration value and
// treat the text as something to show. A row with placeholders, such as 5 with the file name as
// {0}, still has to be formatted before it is shown.
std::u16string_view MessageText(XlsErr code) { return Lookup(kXlsErrTexts, static_cast<std::int32_t>(code)); }

}  // namespace tabulon
