#pragma once
// Package-level parts the engine keeps without modelling: unknown relationships of the package
// written back whole, the user customization and web add-in task panes kept and, until their
// writers exist, left out of saves with a report. Thumbnails are dropped on reading.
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

// Unknown tree j under package relationship id 10000 + written task panes + j (none are written
// yet, so 10000 + j).
void WriteUnknownParts(TOpenXmlWriter& writer, const TKeptPackageParts& kept);
// The user customization and the task panes, which no writer saves yet: reported, left out.
void ReportLeftOutPackageParts(const TKeptPackageParts& kept, TXlsxLeftOutReporter& reporter);

}  // namespace tabulon
