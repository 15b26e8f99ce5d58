#pragma once
// Package-level parts the engine keeps without modelling: the user customization, the web add-in
// task panes and unknown relationships of the package, written back whole under fixed ids by a
// package save and reported by a binary one. Thumbnails are dropped on reading.
#include <cstdint>

namespace tabulon {

class TKeptPackageParts;
class TOpenXmlReader;
class TOpenXmlWriter;
class TXlsxLeftOutReporter;

void ReadUserCustomization(TOpenXmlReader& reader, TKeptPackageParts& kept);
// Replaces the kept task panes with those of the package.
void ReadWebAddinTaskPanes(TOpenXmlReader& reader, TKeptPackageParts& kept);
// Every package relationship of a kind no reader handles, with the tree of parts it reaches;
// replaces what was kept.
void ReadUnknownParts(TOpenXmlReader& reader, TKeptPackageParts& kept);

// The customization part under package relationship id 5; nothing when none is kept.
void WriteUserCustomization(TOpenXmlWriter& writer, const TKeptPackageParts& kept);
// Task-pane tree i under package relationship id 5000 + i.
void WriteWebAddinTaskPanes(TOpenXmlWriter& writer, const TKeptPackageParts& kept);
// Unknown tree j under package relationship id 10000 + the number of task-pane trees + j.
void WriteUnknownParts(TOpenXmlWriter& writer, const TKeptPackageParts& kept);
// The workbook's persons part, which its threaded comments name, under workbook relationship id
// relationshipNumber; nothing when none is kept.
void WritePersons(TOpenXmlWriter& writer, const TKeptPackageParts& kept, std::int32_t relationshipNumber);
// The user customization and the task panes, which a binary file cannot hold: reported.
void ReportLeftOutPackageParts(const TKeptPackageParts& kept, TXlsxLeftOutReporter& reporter);

}  // namespace tabulon
