/*
 * Keeps the one installed drawing source in a file-local pointer that installing overwrites and
 * lookups return, null at first.
 */
#include "engine/xlsx/xlsx_drawing_objects.h"

namespace tabulon {

namespace {
IDrawingObjectsSource* gDrawingObjectsSource = nullptr;
}  // namespace

IDrawingObjectsSource* IDrawingObjectsSource::Installed() { return gDrawingObjectsSource; }

void InstallDrawingObjectsSource(IDrawingObjectsSource* source) { gDrawingObjectsSource = source; }

}  // namespace tabulon
