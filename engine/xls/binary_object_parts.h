#pragma once
// ActiveX controls and embedded objects of a binary file keep their data outside the workbook
// stream: the controls in the "Ctls" stream (or a storage of their own), the objects in "MBD"
// storages. After a binary file is read, that data becomes the objects' package parts, so that a
// package save writes the objects whole; the binary save still writes them as read.
#include <cstdint>
#include <span>

namespace tabulon {

class TWorkbook;

// compoundFile: the file's streams and storages beside the workbook stream. Objects whose data
// it does not hold stay as they are.
void AttachBinaryObjectParts(TWorkbook& workbook, std::span<const std::uint8_t> compoundFile);

}  // namespace tabulon
